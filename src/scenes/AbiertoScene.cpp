// The screen of a copy of the game that found another one open on its data folder. It builds
// none of the objects that live across scenes: the shared state would read and write the roster.
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "screens/Juego_abierto.h"

namespace {
constexpr Vec2 kVista{16, 10};
constexpr Vec2 kReferencia{1280, 800};
}  // namespace

void BuildAbierto(Engine& e) {
  build::MainCamera(e, kVista);
  build::Canvas(e, kReferencia, build::AjusteCanvas(e));
  build::Fondo(e, "bg_sky");
  auto* ja = e.CreateObject("Juego_abierto")->AddComponent<Juego_abierto>();
  ja->voz = build::Sound(e, nullptr, "voz", ClipDeVoz("abierto", "en"), 0.9f)->gameObject();
  build::Picture(e, nullptr, "abierto", "already_open", {0, 120, 0}, {420, 420}, Space::Ui);
  SceneObject* texto = build::Picture(e, nullptr, "texto_abierto", "", {0, -175, 0}, {760, 90}, Space::Ui);
  texto->AddComponent<Panel>(Colour{1, 1, 1, 0.92f}, 24);
  build::Text(e, texto, "texto_abierto_1", Texto("abierto"), {0, 0, 0}, {720, 56});
  build::UiButton(e, nullptr, "boton_cerrar", "btn_tick", {0, -300, 0}, {130, 130}, "BotonCerrar()",
                  [ja] { ja->BotonCerrar(); });
}
