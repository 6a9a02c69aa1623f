// How the shop and the costumes look, computed from the colours the scene uses and the pictures
// it draws: prices readable on their pill, colour thumbnails showing the colour itself, and a
// painted ant that keeps its own eyes and antennae.
#include <cmath>
#include <regex>
#include <set>
#include <string>

#include "ant/AntLook.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "shop/Catalogo.h"
#include "shop/DisfracesAnt.h"
#include "shop/Juego_tienda.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {
// Relative luminance and contrast ratio as the WCAG define them.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(const Colour& c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }
double Contrast(const Colour& a, const Colour& b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string Svg(const std::string& picture) {
  return Files::ReadAll(std::string(ZORVIK_ASSET_DIR) + "/" + picture + ".svg", 1 << 20).value_or("");
}
// Every colour a picture paints with (fills and strokes), as "#rrggbb".
std::set<std::string> ColoursIn(const std::string& svg) {
  std::set<std::string> out;
  static const std::regex re(R"re((?:fill|stroke)="(#[0-9a-fA-F]{6})")re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), re), end; it != end; ++it) out.insert((*it)[1].str());
  return out;
}
Colour FromHex(const std::string& h) {
  auto canal = [&](int i) { return static_cast<float>(std::stoi(h.substr(1 + 2 * i, 2), nullptr, 16)) / 255.0f; };
  return {canal(0), canal(1), canal(2), 1};
}
bool Grey(const Colour& c) { return c.r == c.g && c.g == c.b; }
// The colour of the antenna tips: the small circles at the antennae's ends.
std::set<std::string> AntennaTips(const std::string& svg) {
  std::set<std::string> out;
  static const std::regex re(R"re(<circle[^>]* r="(?:9|10)" fill="(#[0-9a-fA-F]{6})")re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), re), end; it != end; ++it) out.insert((*it)[1].str());
  return out;
}
const char* const kLooks[] = {"ant_side_1", "ant_side_2", "ant_up_1", "ant_up_2", "ant_sad", "ant_die"};
}  // namespace

class ShopLookTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    engine->RegisterScene("prep", [](Engine& e) { build::Singletons(e); });
    engine->RegisterScene("escena_tienda", BuildShop);
    engine->LoadSceneNow("prep");
    Frames();
    P()->SetGuardoABaseDeDatos(false);
  }
  Parametros* P() { return Parametros::parametros; }
  void OpenWith(int puntos) {
    P()->roster.numeroDeUsuariosMasivos = 1;
    P()->roster.vectorNamesMasivo[0] = "Ana";
    P()->roster.vectorIdsMasivo[0] = 7;
    P()->roster.vectorScoresMasivo[0] = puntos;
    P()->ActualizarGuardarUsuarioActual(0);
    engine->LoadScene("escena_tienda");
    Frames(2);
  }
  SceneObject* Obj(const std::string& n) { return engine->FindByName(n); }
};

// The ant's own features stand above the painted body; the enemy's are another colour.
TEST_F(ShopLookTest, EveryLookHasFeaturesInTheAntsOwnColoursAndALightBodyToPaint) {
  const std::set<std::string> puntasRoja = AntennaTips(Svg("red_ant"));
  ASSERT_FALSE(puntasRoja.empty());
  for (const char* look : kLooks) {
    SCOPED_TRACE(look);
    const std::string propias = Svg(look);
    const std::string rasgos = Svg(AntLook::Features(look));
    ASSERT_FALSE(rasgos.empty());
    // Antenna tips in the blue ant's own colour, never the red ant's.
    EXPECT_EQ(AntennaTips(rasgos), AntennaTips(propias));
    for (const std::string& c : AntennaTips(rasgos)) {
      EXPECT_FALSE(Grey(FromHex(c))) << c;
      EXPECT_EQ(puntasRoja.count(c), 0u) << c;
    }
    // White eyes that no colour reaches.
    EXPECT_TRUE(ColoursIn(rasgos).count("#ffffff"));
    // The painted body has no colour of its own: only greys, so it shows the paint's colour.
    for (const std::string& c : ColoursIn(Svg(AntLook::Tinted(look, Colour::Red()))))
      EXPECT_TRUE(c == "#2b2540" || Grey(FromHex(c))) << c;
  }
}

TEST_F(ShopLookTest, ColourThumbnailsShowTheCatalogueColourOnAnAntWithItsOwnFeatures) {
  OpenWith(0);
  TapObject(Obj("botonColours"));
  int vistos = 0;
  for (const Articulo* a : catalogo::DelTipo(TipoArticulo::colour)) {
    if (a->precio == 0) continue;
    SCOPED_TRACE(a->nombre);
    SceneObject* pulgar = Obj("panelColour_" + std::to_string(a->id) + "_hormiga");
    ASSERT_NE(pulgar, nullptr);
    auto* image = pulgar->GetComponent<Image>();
    EXPECT_EQ(image->colour, a->color);
    // What reaches the screen: the catalogue colour times the picture's lightest grey.
    std::set<std::string> colores = ColoursIn(Svg(image->picture));
    ASSERT_FALSE(colores.empty());
    float claro = 0;
    for (const std::string& c : colores) {
      Colour g = FromHex(c);
      EXPECT_TRUE(c == "#2b2540" || Grey(g)) << image->picture << " paints " << c;
      claro = std::max(claro, g.r);
    }
    Colour visto{a->color.r * claro, a->color.g * claro, a->color.b * claro, 1};
    for (float d : {visto.r - a->color.r, visto.g - a->color.g, visto.b - a->color.b}) EXPECT_LE(std::fabs(d), 0.05f);
    // Its eyes and antennae drawn on top, unpainted.
    SceneObject* rasgos = Obj(pulgar->name + "_rasgos");
    ASSERT_NE(rasgos, nullptr);
    EXPECT_TRUE(rasgos->ActiveInHierarchy());
    EXPECT_EQ(rasgos->GetComponent<Image>()->colour, Colour::White());
    EXPECT_EQ(rasgos->GetComponent<Image>()->picture, AntLook::Features(image->picture));
    ++vistos;
  }
  EXPECT_EQ(vistos, 5);
}

// Each price in every colour it takes (white, red when the points do not reach) reads at 4.5:1
// on its pill; the red one is reached by a tap, as a child would.
TEST_F(ShopLookTest, PricesReadOnTheirPillInEveryState) {
  OpenWith(0);
  struct Shelf {
    const char* button;
    const char* panel;
  };
  for (const Shelf& s : {Shelf{"botonAccesorios", "panelAccesorios"}, Shelf{"botonColours", "panelColour"},
                         Shelf{"botonSizes", "panelSize"}}) {
    TapObject(Obj(s.button));
    for (const auto& item : Obj(s.panel)->Children()) {
      SCOPED_TRACE(item->name);
      SceneObject* precio = Obj(item->name + "_precio");
      ASSERT_NE(precio, nullptr);
      auto* pildora = precio->GetComponent<Panel>();
      ASSERT_NE(pildora, nullptr);
      EXPECT_EQ(pildora->colour.a, 1.0f);  // opaque: nothing behind changes it
      auto* label = precio->GetComponent<Label>();
      EXPECT_GE(Contrast(label->colour, pildora->colour), 4.5);
      TapObject(item.get());  // 0 points: the price turns red
      EXPECT_EQ(label->colour, Juego_tienda::ColorSinPuntos());
      EXPECT_GE(Contrast(label->colour, pildora->colour), 4.5);
      EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf());
    }
  }
  EXPECT_GE(Contrast(Juego_tienda::ColorPrecio(), Obj("panelColour_0_precio")->GetComponent<Panel>()->colour), 4.5);
}

// The catalogue fits the roster file as it is: each id has its row in the kind's ownership grid
// and its costume flag, and each accessory its picture.
TEST_F(ShopLookTest, TheCatalogueFitsTheRosterGridsAndHasItsPictures) {
  const Parametros::GameData nuevo;
  struct Kind {
    TipoArticulo kind;
    size_t rows;
    size_t flags;
  };
  for (const Kind& t : {Kind{TipoArticulo::accesorio, nuevo.tiendaDataAccesories.size(),
                             P()->vectorDisfracesAccesoriosActivados.size()},
                        Kind{TipoArticulo::colour, nuevo.tiendaDataColours.size(), P()->vectorDisfracesColoresActivados.size()},
                        Kind{TipoArticulo::size, nuevo.tiendaDataSize.size(), P()->vectorDisfracesSizesActivados.size()}}) {
    std::set<int> ids;
    for (const Articulo* a : catalogo::DelTipo(t.kind)) {
      SCOPED_TRACE(a->nombre);
      EXPECT_TRUE(ids.insert(a->id).second);
      EXPECT_GE(a->id, 0);
      EXPECT_LT(static_cast<size_t>(a->id), t.rows);
      EXPECT_LT(static_cast<size_t>(a->id), t.flags);
      EXPECT_FALSE(Svg(a->dibujo).empty()) << a->dibujo;
      EXPECT_EQ(catalogo::Buscar(t.kind, a->id), a);
    }
    EXPECT_EQ(static_cast<int>(ids.size()), catalogo::Cuantos(t.kind));  // ids 0 to n-1, no gaps
    EXPECT_EQ(catalogo::DeTexto(catalogo::Texto(t.kind)), t.kind);
  }
  EXPECT_EQ(catalogo::DeTexto("colours"), std::nullopt);
}
