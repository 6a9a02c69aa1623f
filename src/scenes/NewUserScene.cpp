#include <algorithm>
#include <string>

#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "scenes/Scenes.h"
#include "scenes/SoundClips.h"
#include "screens/Juego_newUser.h"
#include "screens/Sacudida.h"

namespace {
const Color kTexto{0.17f, 0.15f, 0.25f, 1};
const Color kRojo{0.8f, 0.1f, 0.1f, 1};
constexpr float kFila = 74;
constexpr float kArriba = 270;

float Y(int fila) { return kArriba - static_cast<float>(fila) * kFila; }

// A question's text, starting at `left`.
void Pregunta(Engine& e, SceneObject* form, const std::string& name, const std::string& text, float left, float y,
              float width) {
  Label* l = build::Text(e, form, name, text, {left + width / 2, y, 0}, {width, 36}, kTexto);
  l->align = TextAlign::Left;
}

void Almacenar(const std::string& dato) {
  if (Juego_newUser::newUser) Juego_newUser::newUser->AlmacenarDatoString(dato);
}

// A field that stores its answer under `dato` when its editing ends.
Ref<InputField> Campo(Engine& e, SceneObject* form, const std::string& name, const std::string& dato, Vec3 pos,
                      float width, size_t maxLength) {
  SceneObject* o = e.CreateObject(name, form, Space::Ui);
  o->localPosition = pos;
  o->size = {width, 58};
  o->pointerBlocker = true;
  auto* f = o->AddComponent<InputField>("AlmacenarDatoString(\"" + dato + "\")",
                                        [dato](const std::string&) { Almacenar(dato); });
  f->maxLength = maxLength;
  return o;
}

// One toggle of an exclusive pair. It passes its name on every change: the other of the pair is
// switched off first, so the name of the one just chosen always comes last.
Ref<Toggle> Opcion(Engine& e, SceneObject* form, const std::string& dato, const std::string& picture,
                   const std::string& letra, Vec3 pos, const std::string& group) {
  SceneObject* o = build::Picture(e, form, dato, picture, pos, {64, 64}, Space::Ui);
  o->pointerBlocker = true;
  if (!letra.empty()) {
    o->AddComponent<Panel>(Color{0.82f, 0.9f, 1, 1}, 14);
    build::Text(e, o, dato + "_letra", letra, {0, 0, 0}, {60, 50}, kTexto);
  }
  auto* t = o->AddComponent<Toggle>("AlmacenarDatoString(\"" + dato + "\")", [dato](bool) { Almacenar(dato); });
  t->group = group;
  return o;
}

void Par(Engine& e, SceneObject* form, const std::string& si, const std::string& no, const std::string& picSi,
         const std::string& picNo, const std::string& letraSi, const std::string& letraNo, float x, float y,
         Ref<Toggle>& a, Ref<Toggle>& b) {
  a = Opcion(e, form, si, picSi, letraSi, {x, y, 0}, si + no);
  b = Opcion(e, form, no, picNo, letraNo, {x + 90, y, 0}, si + no);
}
}  // namespace

void BuildNewUser(Engine& e) {
  build::Singletons(e);
  if (GameSettings::Get().directScene) e.CreateObject("escenaDirecta")->AddComponent<EscenaDirecta>();
  build::MainCamera(e, {14, 9});
  build::Canvas(e, {1280, 800}, build::AjusteCanvas(e));
  build::Fondo(e, "bg_sky", 24);

  SceneObject* ctl = e.CreateObject("juego_newUser");
  auto* j = ctl->AddComponent<Juego_newUser>();

  SceneObject* form = e.CreateObject("formulario", nullptr, Space::Ui);
  j->newUserImage = build::Picture(e, form, "newUserImage", "panel", {0, 25, 0}, {1240, 650}, Space::Ui);

  // Left column: who the child is and where they learn.
  constexpr float L = -590, C = -150, C1 = -215, C2 = -85, T = -230;
  Pregunta(e, form, "txtNombre", Texto("f_nombre"), L, Y(0), 280);
  j->nombre = Campo(e, form, "nombre", "nombre", {C, Y(0), 0}, 250, 20);
  j->nombre->gameObject()->AddComponent<Sacudida>();
  Pregunta(e, form, "txtEdad", Texto("f_edad"), L, Y(1), 280);
  j->edadyears = Campo(e, form, "edadyears", "edadyears", {C1, Y(1), 0}, 110, 3);
  j->edadmeses = Campo(e, form, "edadmeses", "edadmeses", {C2, Y(1), 0}, 110, 2);
  Pregunta(e, form, "txtCentro", Texto("f_centro"), L, Y(2), 280);
  j->centro = Campo(e, form, "centro", "centro", {C, Y(2), 0}, 250, 40);
  Pregunta(e, form, "txtClase", Texto("f_clase"), L, Y(3), 280);
  j->claseNumero = Campo(e, form, "claseNumero", "claseNumero", {C1, Y(3), 0}, 110, 3);
  j->claseLetra = Campo(e, form, "claseLetra", "claseLetra", {C2, Y(3), 0}, 110, 3);
  Pregunta(e, form, "txtGenero", Texto("f_genero"), L, Y(4), 280);
  Par(e, form, "generoF", "generoM", "girl", "boy", "", "", T, Y(4), j->generoF, j->generoM);
  Pregunta(e, form, "txtEtapa", Texto("f_etapa"), L, Y(5), 280);
  Par(e, form, "etapaI", "etapaP", "", "", "I", "P", T, Y(5), j->etapaI, j->etapaP);
  Pregunta(e, form, "txtOtros", Texto("f_otros"), L, Y(6), 280);
  j->otros = Campo(e, form, "otros", "otros", {C, Y(6), 0}, 250, 80);

  // Right column: needs, earlier use, birth date.
  constexpr float R = 20, TR = 440;
  Pregunta(e, form, "txtNecesp", Texto("f_necesp"), R, Y(0), 400);
  Par(e, form, "necespSI", "necespNO", "btn_yes", "btn_no", "", "", TR, Y(0), j->necespSI, j->necespNO);
  Pregunta(e, form, "txtUsoprog", Texto("f_usoprog"), R, Y(1), 400);
  Par(e, form, "usoprogSI", "usoprogNO", "btn_yes", "btn_no", "", "", TR, Y(1), j->usoprogSI, j->usoprogNO);
  Pregunta(e, form, "txtUsodisp", Texto("f_usodisp"), R, Y(2), 400);
  Par(e, form, "usodispSI", "usodispNO", "btn_yes", "btn_no", "", "", TR, Y(2), j->usodispSI, j->usodispNO);
  Pregunta(e, form, "txtUsoplat", Texto("f_usoplat"), R, Y(3), 400);
  Par(e, form, "usoplatSI", "usoplatNO", "btn_yes", "btn_no", "", "", TR, Y(3), j->usoplatSI, j->usoplatNO);
  Pregunta(e, form, "txtNacimiento", Texto("f_nacimiento"), R, Y(4), 480);
  j->nacimientoDia = Campo(e, form, "nacimientoDia", "birthDay", {75, Y(5), 0}, 90, 2);
  j->nacimientoMes = Campo(e, form, "nacimientoMes", "birthMonth", {185, Y(5), 0}, 90, 2);
  j->nacimientoAnno = Campo(e, form, "nacimientoAnno", "birthYear", {320, Y(5), 0}, 140, 4);

  j->mensajesError = build::Text(e, form, "mensajesError", "", {0, -255, 0}, {700, 40}, kRojo)->gameObject();
  j->mensajesError2 = build::Text(e, form, "mensajesError2", "", {0, -295, 0}, {700, 34}, kTexto)->gameObject();
  j->textoNewId = build::Text(e, nullptr, "textoNewId", "", {0, 60, 0}, {700, 56}, kTexto)->gameObject();
  j->textoNewId->gameObject()->anchor = {0, -0.5f};

  j->botonHecho = build::UiButton(e, nullptr, "botonHecho", "btn_tick", {-90, 90, 0}, {130, 130}, "BotonPlay()", [] {
    if (Juego_newUser::newUser) Juego_newUser::newUser->BotonPlay();
  }, {0.5f, -0.5f})->gameObject();
  j->botonAtras = build::UiButton(e, nullptr, "botonAtras", "btn_back", {90, 90, 0}, {130, 130}, "BotonAtras()", [] {
    if (Juego_newUser::newUser) Juego_newUser::newUser->BotonAtras();
  }, {-0.5f, -0.5f})->gameObject();
}
