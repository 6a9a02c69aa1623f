
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "board/Casilla.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/Png.h"

// The colour level as a child with a colour-vision deficiency sees it: the game's screenshot,
// passed through the simulation of deuteranopia, protanopia and tritanopia.
namespace {

struct Rgb {
  double r, g, b;  // linear light, 0 to 1
};

// A screenshot in linear light.
struct Picture {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  Rgb At(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

double Linear(unsigned char v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

bool ReadPng(const std::string& path, Picture& out, std::string& error) {
  PngPixels raw;
  if (!ReadPngPixels(path, raw, error)) return false;
  out.w = raw.w;
  out.h = raw.h;
  out.px.resize(static_cast<size_t>(raw.w) * static_cast<size_t>(raw.h));
  for (int y = 0; y < raw.h; ++y)
    for (int x = 0; x < raw.w; ++x) {
      const unsigned char* q = raw.At(x, y);
      out.px[static_cast<size_t>(y) * static_cast<size_t>(raw.w) + static_cast<size_t>(x)] = {Linear(q[0]), Linear(q[1]),
                                                                                               Linear(q[2])};
    }
  return true;
}

// Machado, Oliveira and Fernandes (2009), full severity, applied to linear RGB.
using Matrix = std::array<std::array<double, 3>, 3>;
struct Vision {
  const char* name;
  Matrix m;
};
const Vision kVisions[] = {
    {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
};

double Luminance(const Rgb& c, const Matrix& m) {
  auto ch = [&](int i) { return std::clamp(m[i][0] * c.r + m[i][1] * c.g + m[i][2] * c.b, 0.0, 1.0); };
  return 0.2126 * ch(0) + 0.7152 * ch(1) + 0.0722 * ch(2);
}

// The two colours of a pattern within a rectangle: the darker tenth and the lighter tenth of its
// pixels, as luminances under a vision, and which pixels are the pattern's, on a coarse grid.
struct Lectura {
  double oscuro = 0, claro = 0;
  std::vector<bool> forma;  // 20 x 20 cells, true where the cell is darker than the middle
  double Contrast() const { return (claro + 0.05) / (oscuro + 0.05); }
};

Lectura Leer(const Picture& pic, const Rect& r, const Matrix& m) {
  std::vector<double> l;
  const int x0 = static_cast<int>(r.x), y0 = static_cast<int>(r.y);
  const int x1 = static_cast<int>(r.x + r.w), y1 = static_cast<int>(r.y + r.h);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) l.push_back(Luminance(pic.At(x, y), m));
  std::vector<double> s = l;
  std::sort(s.begin(), s.end());
  Lectura out;
  out.oscuro = s[s.size() / 10];
  out.claro = s[s.size() * 9 / 10];
  const double medio = (out.oscuro + out.claro) / 2;
  constexpr int kCeldas = 20;
  for (int cy = 0; cy < kCeldas; ++cy)
    for (int cx = 0; cx < kCeldas; ++cx) {
      int x = x0 + (x1 - x0) * (2 * cx + 1) / (2 * kCeldas), y = y0 + (y1 - y0) * (2 * cy + 1) / (2 * kCeldas);
      out.forma.push_back(Luminance(pic.At(x, y), m) < medio);
    }
  return out;
}

// The middle of a rectangle, `part` of its width and height.
Rect Centro(const Rect& r, float part, float dy = 0) {
  return {r.x + r.w * (1 - part) / 2, r.y + r.h * (1 - part) / 2 + r.h * dy, r.w * part, r.h * part};
}

class ColourBlindTest : public Headless {
 protected:
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }
};

// Every colour block shows the pattern of its tiles, and in every vision the pattern stands out
// from the colour at 3:1 at least; no two colour blocks share a pattern, so a child who cannot
// tell red from green still tells the blocks (and their tiles) apart.
TEST_F(ColourBlindTest, ColourBlocksAndTilesReadInEveryVision) {
  engine.reset();
  std::unique_ptr<Backend> backend = MakeSdlBackend();
  BackendOptions o;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  ASSERT_EQ(backend->Init(o), "");
  engine = std::make_unique<Engine>(std::move(backend), 1.0f / 60.0f);
  RegisterScenes(*engine);
  GameSettings::Get().players = 1;
  GameSettings::Get().directScene = true;
  Random::Seed(2);
  engine->LoadSceneNow("escena_juego6");
  // The child has seen this kind's demonstration: its ghosts would cover the palette.
  Parametros::parametros->partida.demostracionesVistas.push_back("colores");
  Frames(3);
  Parametros::parametros->SetGuardoABaseDeDatos(false);
  const std::string shot = (dataDir / "colours.png").string();
  engine->Render();
  ASSERT_TRUE(engine->Screenshot(shot));
  Picture pic;
  std::string error;
  ASSERT_TRUE(ReadPng(shot, pic, error)) << error;
  ASSERT_EQ(pic.w, 1280);

  const NivelLayout& L = *BuscarNivel(6);
  for (const Vision& v : kVisions) {
    SCOPED_TRACE(v.name);
    std::vector<std::pair<std::string, Lectura>> bloques;
    for (TipoDeColor c : L.paletaColores) {
      SCOPED_TRACE(Nombre(c));
      SceneObject* bloque = engine->FindByName(std::string("color_") + Nombre(c));
      ASSERT_NE(bloque, nullptr);
      // The small tile on the block's card, a little above the card's middle.
      Lectura b = Leer(pic, Centro(engine->ScreenRect(bloque), 0.5f, -0.02f), v.m);
      EXPECT_GE(b.Contrast(), 3.0) << "block pattern " << b.oscuro << " on " << b.claro;
      // A free tile of that colour, when the deal left one.
      for (Casilla* t : engine->FindAll<Casilla>()) {
        if (t->tipoColor != c || t->tipo != TipoDeObjeto::empty) continue;
        Lectura k = Leer(pic, Centro(engine->ScreenRect(t->gameObject()), 0.7f), v.m);
        EXPECT_GE(k.Contrast(), 3.0) << "tile pattern";
        if (std::string(v.name) == "normal") {
          // The block carries its tile's own colours.
          EXPECT_NEAR(b.claro, k.claro, 0.06);
          EXPECT_NEAR(b.oscuro, k.oscuro, 0.04);
        }
        break;
      }
      bloques.push_back({Nombre(c), b});
    }
    for (size_t i = 0; i < bloques.size(); ++i)
      for (size_t j = i + 1; j < bloques.size(); ++j) {
        const auto& a = bloques[i].second.forma;
        const auto& b = bloques[j].second.forma;
        int distintas = 0;
        for (size_t k = 0; k < a.size(); ++k) distintas += a[k] != b[k];
        EXPECT_GT(distintas, static_cast<int>(a.size()) / 8)
            << bloques[i].first << " and " << bloques[j].first << " look alike";
      }
  }
}

}  // namespace
