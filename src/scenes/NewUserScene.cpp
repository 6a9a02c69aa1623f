#include <algorithm>
#include <string>

#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "screens/Juego_newUser.h"
#include "screens/Sacudida.h"

namespace {
const Colour kTexto{0.17f, 0.15f, 0.25f, 1};
const Colour kRojo{0.8f, 0.1f, 0.1f, 1};
constexpr float kFila = 74;
constexpr float kArriba = 270;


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
    o->AddComponent<Panel>(Colour{0.82f, 0.9f, 1, 1}, 14);
    build::Text(e, o, dato + "_letra", letra, {0, 0, 0}, {60, 50}, kTexto);
  }
  auto* t = o->AddComponent<Toggle>("AlmacenarDatoString(\"" + dato + "\")", [dato](bool) { Almacenar(dato); });
  t->group = group;
  return o;
}

// One control of a question's row: a field (`ancho` wide) or a toggle of an exclusive pair, and
// where it stands across in the usual two-column form.
struct Control {
  enum Tipo { campo, opcion };
  Tipo tipo = campo;
  std::string nombre{}, dato{};
  float x = 0;
  float ancho = 0;      // a field's width
  size_t maxLength = 0;  // a field's
  std::string dibujo{}, letra{}, grupo{};  // a toggle's
  Ref<InputField>* campoRef = nullptr;
  Ref<Toggle>* opcionRef = nullptr;
};

// Lays the form out. Usually in two columns of rows 74 apart (more where a finger's gap needs
// it); on a physically small screen every row is a finger high, one column, a few rows to a page,
// with buttons that turn the pages.
class Maqueta {
 public:
  Maqueta(Engine& e, SceneObject* form) : e_(e), form_(form) {
    const build::Dedo dedo = build::DedoEnInterfaz(e);
    hueco_ = dedo.hueco * 1.1f;
    alto_ = build::Tocable(e, 58);
    lado_ = build::Tocable(e, 64);
    compacta_ = alto_ > 58 || lado_ > 64 || hueco_ > 30;
    fila_ = std::max(kFila, std::max(alto_, lado_) + hueco_);
    // Rows from the top down to above the page buttons, in what the screen shows of the canvas.
    const float visible = e.ScreenSize().y / e.UiScale();
    arriba_ = visible / 2 - 50 - std::max(alto_, lado_) / 2;
    porPagina_ = std::max(1, static_cast<int>((arriba_ + visible / 2 - 170 - std::max(alto_, lado_) / 2) / fila_) + 1);
  }
  bool Compacta() const { return compacta_; }
  const std::vector<SceneObject*>& Paginas() const { return paginas_; }
  float Abajo() const { return compacta_ ? arriba_ - static_cast<float>(porPagina_) * fila_ : 0; }

  // A question and its controls: in the usual form at column `izquierda`, row `fila` (the controls
  // of `filaControles` when they stand on the next row); in the compact one, the next row.
  void Fila(const std::string& nombre, const std::string& texto, float izquierda, float ancho, int fila,
            std::vector<Control> controles, int filaControles = -1) {
    SceneObject* donde = form_;
    float y = Y(fila), yControles = Y(filaControles < 0 ? fila : filaControles);
    float x = 0;
    if (compacta_) {
      const int n = filas_++;
      if (n % porPagina_ == 0) {
        SceneObject* p = e_.CreateObject("pagina_" + std::to_string(n / porPagina_), form_, Space::Ui);
        p->SetActive(paginas_.empty());
        paginas_.push_back(p);
      }
      donde = paginas_.back();
      y = yControles = arriba_ - static_cast<float>(n % porPagina_) * fila_;
      izquierda = -560;
      ancho = 520;
      x = -20;
    }
    Pregunta(e_, donde, nombre, texto, izquierda, y, ancho);
    for (Control& c : controles) {
      if (compacta_ && c.tipo == Control::campo) c.ancho = std::max(c.ancho, alto_);
      const float w = c.tipo == Control::campo ? c.ancho : lado_;
      const float cx = compacta_ ? x + w / 2 : c.x;
      x += w + hueco_;
      if (c.tipo == Control::campo) {
        *c.campoRef = Campo(e_, donde, c.nombre, c.dato, {cx, yControles, 0}, c.ancho, c.maxLength);
        (*c.campoRef)->gameObject()->size.y = alto_;
      } else {
        *c.opcionRef = Opcion(e_, donde, c.nombre, c.dibujo, c.letra, {cx, yControles, 0}, c.grupo);
        (*c.opcionRef)->gameObject()->size = {lado_, lado_};
      }
    }
  }

 private:
  float Y(int fila) const { return kArriba - static_cast<float>(fila) * fila_; }
  Engine& e_;
  SceneObject* form_;
  bool compacta_ = false;
  float hueco_ = 0, alto_ = 58, lado_ = 64, fila_ = kFila, arriba_ = 0;
  int porPagina_ = 1, filas_ = 0;
  std::vector<SceneObject*> paginas_;
};

Control CampoDe(const std::string& nombre, const std::string& dato, float x, float ancho, size_t maxLength,
                Ref<InputField>& ref) {
  Control c;
  c.nombre = nombre;
  c.dato = dato;
  c.x = x;
  c.ancho = ancho;
  c.maxLength = maxLength;
  c.campoRef = &ref;
  return c;
}

// An exclusive pair of toggles, the second 90 to the right of the first in the usual form.
std::vector<Control> ParDe(const std::string& si, const std::string& no, const std::string& picSi,
                           const std::string& picNo, const std::string& letraSi, const std::string& letraNo, float x,
                           Ref<Toggle>& a, Ref<Toggle>& b) {
  Control ca, cb;
  ca.tipo = cb.tipo = Control::opcion;
  ca.nombre = ca.dato = si;
  cb.nombre = cb.dato = no;
  ca.x = x;
  cb.x = x + 90;
  ca.dibujo = picSi;
  ca.letra = letraSi;
  ca.grupo = si + no;
  ca.opcionRef = &a;
  cb.dibujo = picNo;
  cb.letra = letraNo;
  cb.grupo = si + no;
  cb.opcionRef = &b;
  return {ca, cb};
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
  // Every label starts inside the panel's border.
  constexpr float L = -565, C = -150, C1 = -215, C2 = -85, T = -230;
  Maqueta m(e, form);
  m.Fila("txtNombre", Texto("f_nombre"), L, 280, 0, {CampoDe("nombre", "nombre", C, 250, 20, j->nombre)});
  j->nombre->gameObject()->AddComponent<Sacudida>();
  m.Fila("txtEdad", Texto("f_edad"), L, 280, 1,
         {CampoDe("edadyears", "edadyears", C1, 110, 3, j->edadyears), CampoDe("edadmeses", "edadmeses", C2, 110, 2, j->edadmeses)});
  m.Fila("txtCentro", Texto("f_centro"), L, 280, 2, {CampoDe("centro", "centro", C, 250, 40, j->centro)});
  m.Fila("txtClase", Texto("f_clase"), L, 280, 3,
         {CampoDe("claseNumero", "claseNumero", C1, 110, 3, j->claseNumero),
          CampoDe("claseLetra", "claseLetra", C2, 110, 3, j->claseLetra)});
  m.Fila("txtGenero", Texto("f_genero"), L, 280, 4, ParDe("generoF", "generoM", "girl", "boy", "", "", T, j->generoF, j->generoM));
  m.Fila("txtEtapa", Texto("f_etapa"), L, 280, 5, ParDe("etapaI", "etapaP", "", "", "I", "P", T, j->etapaI, j->etapaP));
  m.Fila("txtOtros", Texto("f_otros"), L, 280, 6, {CampoDe("otros", "otros", C, 250, 80, j->otros)});

  // Right column: needs, earlier use, birth date.
  constexpr float R = 20, TR = 440;
  m.Fila("txtNecesp", Texto("f_necesp"), R, 400, 0,
         ParDe("necespSI", "necespNO", "btn_yes", "btn_no", "", "", TR, j->necespSI, j->necespNO));
  m.Fila("txtUsoprog", Texto("f_usoprog"), R, 400, 1,
         ParDe("usoprogSI", "usoprogNO", "btn_yes", "btn_no", "", "", TR, j->usoprogSI, j->usoprogNO));
  m.Fila("txtUsodisp", Texto("f_usodisp"), R, 400, 2,
         ParDe("usodispSI", "usodispNO", "btn_yes", "btn_no", "", "", TR, j->usodispSI, j->usodispNO));
  m.Fila("txtUsoplat", Texto("f_usoplat"), R, 400, 3,
         ParDe("usoplatSI", "usoplatNO", "btn_yes", "btn_no", "", "", TR, j->usoplatSI, j->usoplatNO));
  m.Fila("txtNacimiento", Texto("f_nacimiento"), R, 480, 4,
         {CampoDe("nacimientoDia", "birthDay", 75, 90, 2, j->nacimientoDia),
          CampoDe("nacimientoMes", "birthMonth", 185, 90, 2, j->nacimientoMes),
          CampoDe("nacimientoAnno", "birthYear", 320, 140, 4, j->nacimientoAnno)},
         5);

  const float yError = m.Compacta() ? m.Abajo() + 20 : -255;
  j->mensajesError = build::Text(e, form, "mensajesError", "", {0, yError, 0}, {700, 40}, kRojo)->gameObject();
  j->mensajesError2 = build::Text(e, form, "mensajesError2", "", {0, yError - 40, 0}, {700, 34}, kTexto)->gameObject();
  if (m.Compacta()) {
    // The page buttons, at the bottom between done and back; each shows the page before or after.
    std::vector<ObjRef> paginas(m.Paginas().begin(), m.Paginas().end());
    const float lado = build::Tocable(e, 110);
    // Only the ways that lead somewhere show: no "previous" on the first page, no "next" on the last.
    auto pasar = [paginas](int paso) {
      int actual = 0;
      for (size_t i = 0; i < paginas.size(); ++i)
        if (paginas[i] && paginas[i]->ActiveSelf()) actual = static_cast<int>(i);
      const int n = static_cast<int>(paginas.size()), nueva = std::clamp(actual + paso, 0, n - 1);
      for (int i = 0; i < n; ++i)
        if (paginas[static_cast<size_t>(i)]) paginas[static_cast<size_t>(i)]->SetActive(i == nueva);
      Engine& en = Engine::Get();
      if (SceneObject* a = en.FindByName("paginaAnterior")) a->SetActive(nueva > 0);
      if (SceneObject* d = en.FindByName("paginaSiguiente")) d->SetActive(nueva < n - 1);
    };
    Button* antes = build::UiButton(e, nullptr, "paginaAnterior", "btn_next", {-110, 90, 0}, {lado, lado},
                                    "PaginaAnterior()", [pasar] { pasar(-1); }, {0, -0.5f});
    antes->gameObject()->localScale = {-1, 1, 1};  // the arrow points back
    antes->gameObject()->SetActive(false);
    build::UiButton(e, nullptr, "paginaSiguiente", "btn_next", {110, 90, 0}, {lado, lado}, "PaginaSiguiente()",
                    [pasar] { pasar(1); }, {0, -0.5f})
        ->gameObject()
        ->SetActive(paginas.size() > 1);
    j->newUserImage->size = {1240, 800 - 20};
    j->newUserImage->localPosition = {0, 0, 0};
  }
  j->textoNewId = build::Text(e, nullptr, "textoNewId", "", {0, 60, 0}, {700, 56}, kTexto)->gameObject();
  j->textoNewId->gameObject()->anchor = {0, -0.5f};

  j->botonHecho = build::UiButton(e, nullptr, "botonHecho", "btn_tick", {-90, 90, 0}, {130, 130}, "BotonPlay()", [] {
    if (Juego_newUser::newUser) Juego_newUser::newUser->BotonPlay();
  }, {0.5f, -0.5f})->gameObject();
  j->botonAtras = build::UiButton(e, nullptr, "botonAtras", "btn_back", {90, 90, 0}, {130, 130}, "BotonAtras()", [] {
    if (Juego_newUser::newUser) Juego_newUser::newUser->BotonAtras();
  }, {-0.5f, -0.5f})->gameObject();

  // Leave the form? Asked only when something typed would be lost.
  SceneObject* salir = build::Picture(e, nullptr, "confirmarSalir", "panel", {0, 0, 0}, {640, 330}, Space::Ui);
  salir->pointerBlocker = true;
  build::Text(e, salir, "confirmarSalir_texto", Texto("f_salir"), {0, 85, 0}, {580, 90}, kTexto);
  const float ladoSalir = build::Tocable(e, 120);
  const float pasoSalir = ladoSalir + build::DedoEnInterfaz(e).hueco * 1.1f + 40;
  build::UiButton(e, salir, "botonSalirSi", "btn_yes", {-pasoSalir / 2, -55, 0}, {ladoSalir, ladoSalir},
                  "BotonSalirSi()", [] { if (Juego_newUser::newUser) Juego_newUser::newUser->BotonSalirSi(); });
  build::UiButton(e, salir, "botonSalirNo", "btn_no", {pasoSalir / 2, -55, 0}, {ladoSalir, ladoSalir},
                  "BotonSalirNo()", [] { if (Juego_newUser::newUser) Juego_newUser::newUser->BotonSalirNo(); });
  salir->size.y = std::max(330.0f, ladoSalir + 220);
  salir->SetActive(false);
  j->confirmarSalir = salir;
}
