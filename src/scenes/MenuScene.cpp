// The level menu: both players' points along the top, the levels of the level table in the middle,
// the way out, the speaker and the shop along the bottom.
#include <algorithm>
#include <string>

#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/Efecto_flotar.h"
#include "screens/Juego_menu.h"

namespace {
// The view has the same 1.6 shape as the 1280 x 800 reference, so one unit of the view matches 80
// interface units.
constexpr Vec2 kVista{16, 10};
constexpr Vec2 kReferencia{1280, 800};
constexpr Colour kTinta{0.17f, 0.15f, 0.25f, 1};
// The level buttons: rows of three, 250 apart across and 215 down, centred in a band 430 high.
constexpr int kPorFila = 3;
constexpr float kPasoBotones = 250.0f;
constexpr float kPasoFilas = 215.0f;
// An upper limit: at full size it leaves 50 between neighbours across and 15 between rows.
constexpr float kLadoBoton = 200.0f;
// With its height of 430 the band runs from 207.5 down to -222.5. That keeps it clear of the score
// cards, whose lower edge is at 258, and of the shop button, whose upper edge is at -233; moving
// any of these means checking the others.
constexpr float kYBanda = -7.5f;
constexpr float kAltoBanda = 430.0f;

// Places the drifting clouds and butterflies behind no control: they are plain pictures made
// without Space::Ui, so their positions and sizes are in units of the camera's view, not of the
// interface.
void Decorado(Engine& e) {
  struct Cosa {
    const char* name;
    const char* picture;
    Vec3 pos;
    Vec2 size;
    Efecto_flotar::Deriva deriva;
  };
  // The left and down limits are negative, the right and up ones positive. Clouds drift slowly and
  // mostly sideways; the butterflies below move faster, nearly as far up and down as across, with
  // three times the parallax.
  constexpr Efecto_flotar::Deriva kNube{.velocidad = 0.25f, .maxIzdaX = -0.8f, .maxDchaX = 0.8f,
                                        .maxBajadaY = -0.2f, .maxSubidaY = 0.2f, .velocidadParallaxX = 0.1f};
  constexpr Efecto_flotar::Deriva kMariposa{.velocidad = 0.6f, .maxIzdaX = -0.7f, .maxDchaX = 0.7f,
                                            .maxBajadaY = -0.6f, .maxSubidaY = 0.6f, .velocidadParallaxX = 0.3f};
  const Cosa cosas[] = {
      {.name = "nube_1", .picture = "cloud_decor", .pos = {-6.2f, 4.1f, 0}, .size = {2.2f, 1.4f}, .deriva = kNube},
      {.name = "nube_2", .picture = "cloud_decor", .pos = {6.4f, 3.9f, 0}, .size = {1.8f, 1.1f}, .deriva = kNube},
      {.name = "mariposa_1", .picture = "butterfly", .pos = {-6.8f, -0.8f, 0}, .size = {0.8f, 0.8f}, .deriva = kMariposa},
      {.name = "mariposa_2", .picture = "butterfly", .pos = {6.9f, 0.2f, 0}, .size = {0.7f, 0.7f}, .deriva = kMariposa},
  };

  for (const Cosa& c : cosas)
    build::Picture(e, nullptr, c.name, c.picture, c.pos, c.size)->AddComponent<Efecto_flotar>(c.deriva);
}

// One player's name and points on a card.
void Marcador(Engine& e, const std::string& n, float x, Label** nombre, Label** puntos) {
  // The name, coin and points are children of the card and placed from its centre, so `x` alone
  // moves the whole group.
  SceneObject* card = build::Picture(e, nullptr, "marcador" + n, "", {x, 318, 0}, {440, 120}, Space::Ui);
  // The card is made with an empty picture name; this panel gives it its nearly opaque white face.
  card->AddComponent<Panel>(Colour{1, 1, 1, 0.9f}, 28);
  *nombre = build::Text(e, card, "score" + n + "name", "", {-40, 0, 0}, {300, 60}, kTinta);
  build::Picture(e, card, "moneda" + n, "coin", {130, 0, 0}, {64, 64}, Space::Ui);
  *puntos = build::Text(e, card, "score" + n, "0", {185, 0, 0}, {80, 60}, kTinta);
}
}  // namespace

// Builds the scene's objects and hands the ones that change to Juego_menu, whose methods the
// buttons call. The menu component has to exist before the buttons, because their actions capture
// its pointer.
void BuildMenu(Engine& e) {
  build::Singletons(e);
  if (GameSettings::Get().directScene) e.CreateObject("EscenaDirecta")->AddComponent<EscenaDirecta>();
  build::MainCamera(e, kVista);
  // The whole reference area stays on screen: follow the height on wide screens, the width on tall ones.
  build::Canvas(e, kReferencia, build::AjusteCanvas(e));
  build::Fondo(e, "bg_sky");
  Decorado(e);

  SoundSource* click = build::Sound(e, nullptr, "sonidoBoton", "click");
  auto* menu = e.CreateObject("Juego_menu")->AddComponent<Juego_menu>();
  menu->sonidoBoton = click->gameObject();

  // Left unset on purpose: Marcador writes both of its output pointers on every call, before they
  // are read below.
  Label *nombre1, *puntos1, *nombre2, *puntos2;
  Marcador(e, "1", -340, &nombre1, &puntos1);
  Marcador(e, "2", 340, &nombre2, &puntos2);
  menu->score1 = puntos1->gameObject();
  menu->score1name = nombre1->gameObject();
  menu->score2 = puntos2->gameObject();
  menu->score2name = nombre2->gameObject();

  // The levels of the table in rows of three, centred; each picture shows what its level teaches.
  const auto& niveles = TodosLosNiveles();
  const int total = static_cast<int>(niveles.size());
  // Rounds up, so seven levels need (7 + 2) / 3 = 3 rows. Two rows get the usual step of 215;
  // three get 430 / 3, about 143, and buttons of at most about 128. An empty table gives 0 rows,
  // hence the division by at least 1.
  const int filas = (total + kPorFila - 1) / kPorFila;
  // Rows share the band between the score cards and the bottom buttons.
  const float paso = std::min(kPasoFilas, kAltoBanda / static_cast<float>(std::max(filas, 1)));
  // A finger's gap between rows, on a small screen more than the usual 15.
  const float lado = std::min(kLadoBoton, paso - std::max(15.0f, build::DedoEnInterfaz(e).hueco * 1.1f));
  for (int i = 0; i < total; ++i) {
    const NivelLayout& L = niveles[static_cast<size_t>(i)];
    // The last row may be short; counting its own buttons lets it be centred by itself.
    int fila = i / kPorFila, enFila = std::min(kPorFila, total - fila * kPorFila);
    // A full row stands at -250, 0 and 250, a row of two at -125 and 125, a single button at 0.
    float x = kPasoBotones * (static_cast<float>(i % kPorFila) - (enFila - 1) / 2.0f);
    // Rows go downwards from the top of the band: two rows stand at 100 and -115.
    float y = kYBanda - paso * (static_cast<float>(fila) - (filas - 1) / 2.0f);
    // The object's name carries the level's number, but the action and its binding text carry this
    // button number.
    int boton = Juego_menu::BotonDelNivel(L.nivel);
    // The action captures `boton` by value, since it runs long after this pass of the loop has
    // ended.
    build::UiButton(e, nullptr, "boton_nivel" + std::to_string(L.nivel), L.imagenMenu, {x, y, 0}, {lado, lado},
                    "BotonNivel(" + std::to_string(boton) + ")", [menu, boton] { menu->BotonNivel(boton); });
  }
  // Leaving and the shop go through the same BotonNivel as the levels, so their numbers must stay
  // different from those of the level buttons.
  const std::string salir = std::to_string(Juego_menu::kBotonFinDePartida);
  const std::string tienda = std::to_string(Juego_menu::kBotonTienda);
  build::UiButton(e, nullptr, "boton_salir", "btn_exit", {-540, -318, 0}, {120, 120}, "BotonNivel(" + salir + ")",
                  [menu] { menu->BotonNivel(Juego_menu::kBotonFinDePartida); });
  build::UiButton(e, nullptr, "boton_tienda", "btn_shop", {530, -308, 0}, {150, 150}, "BotonNivel(" + tienda + ")",
                  [menu] { menu->BotonNivel(Juego_menu::kBotonTienda); });
  Button* altavoz = build::UiButton(e, nullptr, "boton_altavoz", "", {0, -318, 0}, {110, 110}, "BotonAltavoz()",
                                    [menu] { menu->BotonAltavoz(); });
  // The button has no picture of its own: these two fill it, one over the other, and the menu
  // holds both.
  menu->sonidoON = build::Picture(e, altavoz->gameObject(), "sonidoON", "btn_speaker_on", {}, {110, 110}, Space::Ui);
  menu->sonidoOFF = build::Picture(e, altavoz->gameObject(), "sonidoOFF", "btn_speaker_off", {}, {110, 110}, Space::Ui);
  Button* idioma = build::UiButton(e, nullptr, "boton_idioma", "btn_lang", {-140, -318, 0}, {110, 110}, "BotonIdioma()",
                                   [menu] { menu->BotonIdioma(); });
  menu->idioma = build::Text(e, idioma->gameObject(), "idioma", "EN", {0, 6, 0}, {70, 44})->gameObject();
  Button* movimiento = build::UiButton(e, nullptr, "boton_movimiento", "", {140, -318, 0}, {110, 110},
                                       "BotonMovimiento()", [menu] { menu->BotonMovimiento(); });
  menu->movimientoON =
      build::Picture(e, movimiento->gameObject(), "movimientoON", "btn_motion_on", {}, {110, 110}, Space::Ui);
  menu->movimientoOFF =
      build::Picture(e, movimiento->gameObject(), "movimientoOFF", "btn_motion_off", {}, {110, 110}, Space::Ui);

  // Kept for the one-player and two-player layouts; never shown here.
  SceneObject* fin = build::Picture(e, nullptr, "botonFinPartida", "btn_tick", {0, -318, 0}, {110, 110}, Space::Ui);
  // It lies exactly where the speaker button is, so it has to stay hidden while that button is in
  // use.
  fin->SetActive(false);
  menu->botonFinPartida = fin;
  SceneObject* atras = build::Picture(e, nullptr, "botonAtrasMasivo", "btn_back", {-540, -318, 0}, {110, 110}, Space::Ui);
  // Hidden for the same reason: it shares its place with the exit button.
  atras->SetActive(false);
  menu->botonAtrasMasivo = atras;
  SceneObject* redAnt = build::Picture(e, nullptr, "scoreRedAntMasivo", "red_ant", {0, 0, 0}, {90, 90}, Space::Ui);
  menu->scoreRedAntMasivo = redAnt;
}
