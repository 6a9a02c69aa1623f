// The start screen: the first scene. It creates the objects that live across scenes first, so the
// controller finds the shared state when it is created.
#include <algorithm>

#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "screens/Efecto_flotar.h"
#include "screens/Juego_start.h"

namespace {
// Both have the ratio 1.6, so when the view fits exactly one world unit spans 80 canvas units
// (1280 / 16).
constexpr Vec2 kVista{16, 10};
constexpr Vec2 kReferencia{1280, 800};

// The height follows the width at 0.625, so a cloud 2.6 wide is 1.625 high.
SceneObject* Nube(Engine& e, const char* name, Vec3 pos, float ancho) {
  SceneObject* o = build::Picture(e, nullptr, name, "cloud_decor", pos, {ancho, ancho * 0.625f});
  o->AddComponent<Efecto_flotar>(Efecto_flotar::Deriva{.velocidad = 0.25f, .maxIzdaX = -0.8f, .maxDchaX = 0.8f,
                                                       .maxBajadaY = -0.25f, .maxSubidaY = 0.25f,
                                                       .velocidadParallaxX = 0.1f});
  return o;
}

// Square, with wider drift limits and a higher speed than the clouds: 0.7 against 0.25.
SceneObject* Mariposa(Engine& e, const char* name, Vec3 pos, float lado) {
  SceneObject* o = build::Picture(e, nullptr, name, "butterfly", pos, {lado, lado});
  o->AddComponent<Efecto_flotar>(Efecto_flotar::Deriva{.velocidad = 0.7f, .maxIzdaX = -1.0f, .maxDchaX = 1.0f,
                                                       .maxBajadaY = -0.6f, .maxSubidaY = 0.6f,
                                                       .velocidadParallaxX = 0.3f});
  return o;
}
}  // namespace

// Places the scenery, then the controller, then the buttons, and last hands the finished objects
// to the controller's fields. The button handlers capture the bare js pointer, so the controller
// has to exist before them and stay alive as long as they can fire.
void BuildStart(Engine& e) {
  build::Singletons(e);
  build::MainCamera(e, kVista);
  // The whole reference area stays on screen: follow the height on wide screens, the width on tall ones.
  build::Canvas(e, kReferencia, build::AjusteCanvas(e));
  build::Fondo(e, "bg_sky");
  Nube(e, "nube_1", {-5.5f, 3.6f, 0}, 2.6f);
  Nube(e, "nube_2", {5.8f, 2.4f, 0}, 2.0f);
  Nube(e, "nube_3", {1.5f, 4.2f, 0}, 1.6f);
  Mariposa(e, "mariposa_1", {-5.0f, -2.8f, 0}, 1.1f);
  Mariposa(e, "mariposa_2", {5.2f, -3.3f, 0}, 0.9f);

  SoundSource* click = build::Sound(e, nullptr, "sonidoBoton", "click");
  SceneObject* controller = e.CreateObject("Juego_start");
  auto* js = controller->AddComponent<Juego_start>();
  js->sonidoBoton = click->gameObject();
  js->voz = build::Sound(e, nullptr, "voz", ClipDeVoz("info", "en"), 0.9f)->gameObject();

  build::Picture(e, nullptr, "logo", "logo", {0, 170, 0}, {760, 285}, Space::Ui);
  Button* play = build::UiButton(e, nullptr, "boton_play", "btn_play", {0, -120, 0}, {230, 230}, "Boton_play()",
                                 [js] { js->Boton_play(); });
  // Centred on -550 and 110 wide, its left edge is at -605, inside the reference's -640.
  Button* info = build::UiButton(e, nullptr, "boton_i", "btn_info", {-550, 310, 0}, {110, 110}, "Boton_i()",
                                 [js] { js->Boton_i(); });
  // Hidden from the children: a 2-second press on the information button brings it out.
  info->longPressSeconds = 2.0f;
  // The binding is only text; the lambda below does the work, so a change to one needs the same
  // change to the other.
  info->longPressBinding = "MostrarBotonPlayers()";
  info->onLongPress = [js] { js->MostrarBotonPlayers(); };
  Button* players = build::UiButton(e, nullptr, "boton_players", "btn_players", {-420, 310, 0}, {110, 110},
                                    "Boton_players()", [js] { js->Boton_players(); });
  // A child of the players button, so its position is relative to that button. The radius 26 is
  // half of the size 52, which makes the badge round.
  SceneObject* insignia = e.CreateObject("texto_players", players->gameObject());
  insignia->localPosition = {40, -40, 0};
  insignia->size = {52, 52};
  insignia->AddComponent<Panel>(Colour{1, 1, 1, 1}, 26);
  Label* numero = insignia->AddComponent<Label>("1", Colour{0.17f, 0.15f, 0.25f, 1});

  // Its lower edge is at -385, inside the reference's -400. The two lines, each 40 high and
  // centred on 22 and -24, leave 6 units between them.
  SceneObject* textoI = build::Picture(e, nullptr, "texto_i", "", {0, -330, 0}, {1180, 110}, Space::Ui);
  textoI->AddComponent<Panel>(Colour{1, 1, 1, 0.92f}, 24);
  build::Text(e, textoI, "texto_i_1", Texto("info_1"),
              {0, 22, 0}, {1140, 40});
  build::Text(e, textoI, "texto_i_2", Texto("info_2"), {0, -24, 0},
              {1140, 40});

  js->boton_play = play->gameObject();
  js->boton_i = info->gameObject();
  js->boton_players = players->gameObject();
  // The label sits on the badge object itself, so this reference reaches both the number and its
  // panel.
  js->texto_players = numero->gameObject();
  js->texto_i = textoI;
  build::AvisoSinDisco(e, {0.5f, 0.5f});
}
