#include <algorithm>
#include <string>

#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "screens/Juego_login.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"

namespace {
// Interface units at the 1280 x 800 reference.
constexpr Vec2 kNube{250, 165};
constexpr float kColumnaNube = 280;
constexpr float kFilaNube = 190;
constexpr Vec2 kCara{92, 92};
constexpr float kPasoCara = 104;
const Colour kRojo{0.8f, 0.1f, 0.1f, 1};
const Colour kTexto{0.17f, 0.15f, 0.25f, 1};

SceneObject* Grupo(Engine& e, SceneObject* parent, const std::string& name, Vec3 pos, bool shown = true) {
  SceneObject* o = e.CreateObject(name, parent, Space::Ui);
  o->localPosition = pos;
  o->SetActive(shown);
  return o;
}

InputField* Campo(Engine& e, SceneObject* parent, const std::string& name, Vec3 pos, Vec2 size, size_t maxLength,
                  const std::string& binding, std::function<void(const std::string&)> action) {
  SceneObject* o = e.CreateObject(name, parent, Space::Ui);
  o->localPosition = pos;
  o->size = size;
  o->pointerBlocker = true;
  auto* f = o->AddComponent<InputField>(binding, std::move(action));
  f->maxLength = maxLength;
  return f;
}

Toggle* Interruptor(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos,
                    Vec2 size, const std::string& group, const std::string& binding, std::function<void(bool)> action) {
  SceneObject* o = build::Picture(e, parent, name, picture, pos, size, Space::Ui);
  o->pointerBlocker = true;
  auto* t = o->AddComponent<Toggle>(binding, std::move(action));
  t->group = group;
  return t;
}

// Five faces from very sad to very happy; each passes its number, 1 to 5, when chosen. A finger
// needs faces of its size with its gap between them; where a row of five is wider than `ancho`,
// they stand in two rows, three over two.
SceneObject* Caras(Engine& e, const std::string& name, int jugador, float ancho) {
  SceneObject* fila = Grupo(e, nullptr, name, {0, 0, 0});
  const build::Dedo dedo = build::DedoEnInterfaz(e);
  const float lado = build::Tocable(e, kCara.x);
  const float paso = std::max(kPasoCara, lado + dedo.hueco * 1.1f);
  const bool dosFilas = 4 * paso + lado > ancho;
  for (int n = 1; n <= 5; ++n) {
    std::string op = "AlmacenarFeelingUser" + std::to_string(jugador) + "(" + std::to_string(n) + ")";
    Vec3 pos{(static_cast<float>(n) - 3) * paso, 0, 0};
    if (dosFilas) pos = n <= 3 ? Vec3{(static_cast<float>(n) - 2) * paso, paso / 2, 0}
                               : Vec3{(static_cast<float>(n) - 4.5f) * paso, -paso / 2, 0};
    Interruptor(e, fila, name + "_" + std::to_string(n), "face_" + std::to_string(n), pos, {lado, lado}, name, op,
                [jugador, n](bool on) {
                  if (!on || !Juego_login::login) return;
                  if (jugador == 1) Juego_login::login->AlmacenarFeelingUser1(n);
                  else Juego_login::login->AlmacenarFeelingUser2(n);
                });
  }
  return fila;
}

// The one-player roster: six clouds in two rows and the plus cloud at the side.
SceneObject* Nubes(Engine& e, Juego_login* j) {
  SceneObject* panel = Grupo(e, nullptr, "masivoRegistro", {0, 105, 0}, false);
  for (int i = 0; i < 6; ++i) {
    float x = (static_cast<float>(i % 3) - 1.5f) * kColumnaNube;
    float y = i < 3 ? kFilaNube / 2 : -kFilaNube / 2;
    std::string n = std::to_string(i);
    Button* b = build::UiButton(e, panel, "nube_" + n, "cloud", {x, y, 0}, kNube, "Jugar(" + n + ")", [i] {
      if (Juego_login::login) Juego_login::login->Jugar(i);
    });
    // An adult's long press asks to take the child off the roster.
    b->longPressSeconds = Juego_login::kPulsacionQuitar;
    b->longPressBinding = "PedirQuitar(" + n + ")";
    b->onLongPress = [i] {
      if (Juego_login::login) Juego_login::login->PedirQuitar(i);
    };
    SceneObject* nube = b->gameObject();
    j->nubesBotones.emplace_back(nube);
    j->nombreNube.emplace_back(build::Text(e, nube, "nombreNube_" + n, "Me", {0, 18, 0}, {200, 46}, kTexto)->gameObject());
    build::Picture(e, nube, "moneda_" + n, "coin", {-38, -38, 0}, {38, 38}, Space::Ui);
    j->scoreNube.emplace_back(build::Text(e, nube, "scoreNube_" + n, "0", {20, -38, 0}, {90, 40}, kTexto)->gameObject());
  }
  j->nubeBotonMas = build::UiButton(e, panel, "nubeBotonMas", "cloud_plus", {1.5f * kColumnaNube, 0, 0}, kNube,
                                    "BotonUsuarioMasivoNuevo()", [] {
                                      if (Juego_login::login) Juego_login::login->BotonUsuarioMasivoNuevo();
                                    })->gameObject();
  return panel;
}

// A class's children by their pictures: six to a page in two rows, with big page buttons at the
// side when the class has more than six.
SceneObject* NinosDeClase(Engine& e, Juego_login* j) {
  SceneObject* panel = Grupo(e, nullptr, "clasePanel", {0, 105, 0}, false);
  for (int i = 0; i < Juego_login::kNinosPorPagina; ++i) {
    float x = (static_cast<float>(i % 3) - 1.5f) * kColumnaNube;
    float y = i < 3 ? kFilaNube / 2 : -kFilaNube / 2;
    std::string n = std::to_string(i);
    Button* b = build::UiButton(e, panel, "claseNino_" + n, "cloud", {x, y, 0}, {kNube.y, kNube.y},
                                "JugarClase(" + n + ")", [i] {
                                  if (Juego_login::login) Juego_login::login->JugarClase(i);
                                });
    j->ninosClase.emplace_back(b->gameObject());
  }
  j->paginaSiguiente = build::UiButton(e, panel, "clasePaginaSiguiente", "btn_next", {1.5f * kColumnaNube, kFilaNube / 2, 0},
                                       {kNube.y, kNube.y}, "PaginaClase(1)", [] {
                                         if (Juego_login::login) Juego_login::login->PaginaClase(1);
                                       })->gameObject();
  j->paginaAnterior = build::UiButton(e, panel, "clasePaginaAnterior", "btn_back", {1.5f * kColumnaNube, -kFilaNube / 2, 0},
                                      {kNube.y, kNube.y}, "PaginaClase(-1)", [] {
                                        if (Juego_login::login) Juego_login::login->PaginaClase(-1);
                                      })->gameObject();
  // The back picture here turns a page; it is not the screen's way back.
  j->paginaAnterior->tag.clear();
  return panel;
}

// After play: the cloud of the child who played (one player) and the button that hands the
// screen to the next child, whose faces then count as theirs.
SceneObject* DespuesDeJugar(Engine& e, Juego_login* j, bool dos) {
  SceneObject* panel = Grupo(e, nullptr, "despuesDeJugar", dos ? Vec3{0, -250, 0} : Vec3{0, 105, 0}, false);
  j->nubeDespues = build::Picture(e, panel, "nubeDespues", "cloud", {-170, 0, 0}, kNube, Space::Ui);
  j->nombreDespues = build::Text(e, j->nubeDespues.get(), "nombreDespues", "", {0, 0, 0}, {200, 46}, kTexto)->gameObject();
  const float lado = build::Tocable(e, 130);
  build::UiButton(e, panel, "botonOtroNino", "btn_next", {dos ? 0.0f : 170.0f, 0, 0}, {lado, lado}, "BotonOtroNino()", [] {
    if (Juego_login::login) Juego_login::login->BotonOtroNino();
  });
  return panel;
}

// Asks an adult whether to take a child off the roster: the child's name, a big way back, and a
// bin that acts only when held.
SceneObject* ConfirmarQuitar(Engine& e, Juego_login* j) {
  SceneObject* panel = Grupo(e, nullptr, "confirmarQuitar", {0, 40, 0}, false);
  SceneObject* fondo = build::Picture(e, panel, "fondoQuitar", "panel", {0, 0, 0}, {720, 440}, Space::Ui);
  fondo->pointerBlocker = true;
  build::Picture(e, panel, "nubeQuitar", "cloud", {0, 95, 0}, {300, 198}, Space::Ui);
  j->nombreQuitar = build::Text(e, panel, "nombreQuitar", "", {0, 80, 0}, {240, 56}, kTexto)->gameObject();
  build::UiButton(e, panel, "botonQuitarNo", "btn_back", {-170, -110, 0}, {150, 150}, "BotonQuitarNo()", [] {
    if (Juego_login::login) Juego_login::login->BotonQuitarNo();
  });
  Button* si = build::UiButton(e, panel, "botonQuitarSi", "btn_remove", {170, -110, 0}, {150, 150}, "", nullptr);
  si->longPressSeconds = Juego_login::kPulsacionQuitar;
  si->longPressBinding = "BotonQuitarSi()";
  si->onLongPress = [] {
    if (Juego_login::login) Juego_login::login->BotonQuitarSi();
  };
  build::Text(e, panel, "textoQuitar", Texto("quitar"), {170, -192, 0}, {260, 30}, kTexto);
  return panel;
}

// The one-player new-player panel: nickname, age with its buttons, girl or boy, and the arrow.
SceneObject* NuevoJugador(Engine& e, Juego_login* j) {
  SceneObject* panel = Grupo(e, nullptr, "masivo", {0, 75, 0}, false);
  SceneObject* fondo = build::Picture(e, panel, "fondoMasivo", "panel", {0, 0, 0}, {760, 420}, Space::Ui);
  // Three rows: the nickname, the age, girl or boy. Where a finger needs more than the usual
  // sizes and gaps they grow and stand from the panel's top edge down, a finger's gap apart.
  const build::Dedo dedo = build::DedoEnInterfaz(e);
  const float altoCampo = build::Tocable(e, 76), ladoEdad = build::Tocable(e, 120), ladoGenero = build::Tocable(e, 130);
  float yCampo = 140, yEdad = 20, yGenero = -125;
  if (dedo.hueco > 20 || altoCampo > 76 || ladoEdad > 120 || ladoGenero > 130) {
    const float hueco = dedo.hueco * 1.1f;
    fondo->size.y = 460;  // the rows keep clear of the panel's rounded edge
    yCampo = 207 - altoCampo / 2;
    yEdad = yCampo - altoCampo / 2 - hueco - ladoEdad / 2;
    yGenero = yEdad - ladoEdad / 2 - hueco - ladoGenero / 2;
  }
  j->nombre = Campo(e, panel, "nombre", {0, yCampo, 0}, {440, altoCampo}, 20, "", nullptr)->gameObject();
  j->nombre->text = Texto("nick");
  j->nombre->gameObject()->AddComponent<Sacudida>();
  build::UiButton(e, panel, "btn_minus", "btn_minus", {-150, yEdad, 0}, {ladoEdad, ladoEdad}, "Boton_edad(-1)", [] {
    if (Juego_login::login) Juego_login::login->Boton_edad(-1);
  });
  j->edad = build::Text(e, panel, "edad", "6", {0, yEdad, 0}, {150, 110}, kTexto)->gameObject();
  build::UiButton(e, panel, "btn_plus", "btn_plus", {150, yEdad, 0}, {ladoEdad, ladoEdad}, "Boton_edad(1)", [] {
    if (Juego_login::login) Juego_login::login->Boton_edad(1);
  });
  auto genero = [](int g) {
    return [g](bool on) {
      if (on && Juego_login::login) Juego_login::login->Boton_genero(g);
    };
  };
  const Vec2 genero2{ladoGenero, ladoGenero};
  j->ninya = Interruptor(e, panel, "ninya", "girl", {-90, yGenero, 0}, genero2, "genero", "Boton_genero(1)", genero(1))
                 ->gameObject();
  j->ninyo = Interruptor(e, panel, "ninyo", "boy", {90, yGenero, 0}, genero2, "genero", "Boton_genero(0)", genero(0))
                 ->gameObject();
  build::UiButton(e, panel, "btn_next", "btn_next", {290, yGenero, 0}, genero2, "BotonFlecha()", [] {
    if (Juego_login::login) Juego_login::login->BotonFlecha();
  });
  return panel;
}

// The two-player panel: a number field for each child, their progress lines and the error line.
SceneObject* DosJugadores(Engine& e, Juego_login* j) {
  SceneObject* panel = Grupo(e, nullptr, "loginImagen", {0, 0, 0});
  j->cuadroUser1 = build::Picture(e, panel, "cuadroUser1", "panel", {-300, 100, 0}, {560, 420}, Space::Ui);
  j->user2Position = build::Picture(e, panel, "user2Position", "panel", {300, 100, 0}, {560, 420}, Space::Ui);
  auto campo = [&](int jugador, float x) {
    std::string n = std::to_string(jugador);
    InputField* f = Campo(e, panel, "user" + n, {x, 240, 0}, {340, build::Tocable(e, 80)}, 9, "AlmacenarID" + n + "()",
                          [jugador](const std::string& texto) {
                            Juego_login* l = Juego_login::login;
                            if (!l) return;
                            // The typed text is what the number is read from.
                            Ref<Label>& id = jugador == 1 ? l->user1ID : l->user2ID;
                            if (id) id->text = texto;
                            if (jugador == 1) l->AlmacenarID1();
                            else l->AlmacenarID2();
                          });
    f->gameObject()->AddComponent<Sacudida>();
    Label* id = build::Text(e, f->gameObject(), "user" + n + "ID", "", {0, 0, 0}, {1, 1}, kTexto);
    id->gameObject()->SetActive(false);
    return std::pair{f, id};
  };
  auto [u1, id1] = campo(1, -300);
  auto [u2, id2] = campo(2, 300);
  j->user1 = u1->gameObject();
  j->user2 = u2->gameObject();
  j->user1ID = id1->gameObject();
  j->user2ID = id2->gameObject();
  // The server's answer beside each field: a tick for a number it knows, a cross for one it
  // does not.
  auto marca = [&](const std::string& nombre, const std::string& dibujo, float x) {
    SceneObject* o = build::Picture(e, panel, nombre, dibujo, {x, 240, 0}, {76, 76}, Space::Ui);
    o->SetActive(false);
    return o;
  };
  j->marcaBien1 = marca("marcaBien1", "mark_ok", -80);
  j->marcaMal1 = marca("marcaMal1", "mark_no", -80);
  j->marcaBien2 = marca("marcaBien2", "mark_ok", 520);
  j->marcaMal2 = marca("marcaMal2", "mark_no", 520);
  j->mensajesError2 = build::Text(e, panel, "mensajesError2", "", {-300, 170, 0}, {520, 30}, kTexto)->gameObject();
  j->mensajesError3 = build::Text(e, panel, "mensajesError3", "", {300, 170, 0}, {520, 30}, kTexto)->gameObject();
  j->mensajesError = build::Text(e, panel, "mensajesError", "", {0, -150, 0}, {700, 44}, kRojo)->gameObject();
  return panel;
}
}  // namespace

void BuildLogin(Engine& e) {
  build::Singletons(e);
  if (GameSettings::Get().directScene) e.CreateObject("escenaDirecta")->AddComponent<EscenaDirecta>();
  build::MainCamera(e, {14, 9});
  build::Canvas(e, {1280, 800}, build::AjusteCanvas(e));
  build::Fondo(e, "bg_sky", 24);

  SceneObject* ctl = e.CreateObject("juego_login");
  auto* j = ctl->AddComponent<Juego_login>();
  j->sonidoBoton = build::Sound(e, ctl, "sonidoBoton", "click")->gameObject();
  j->voz = build::Sound(e, ctl, "voz", ClipDeVoz("animo", "en"), 0.9f)->gameObject();

  j->loginImagen = DosJugadores(e, j);
  j->masivoRegistro = Nubes(e, j);
  j->clasePanel = NinosDeClase(e, j);
  j->masivo = NuevoJugador(e, j);

  // Two players' faces share the screen's width, each in their own panel.
  // The count the scene will play with: --players for a scene opened directly, else the shared state's.
  const GameSettings& ajustes = GameSettings::Get();
  const bool dos = ajustes.directScene && ajustes.players > 0
                       ? ajustes.players == 2
                       : Parametros::parametros && Parametros::parametros->GetNumeroDeJugadores() == 2;
  j->caritas = Caras(e, "caritas", 1, 540);
  j->caritas2 = Caras(e, "caritas2", 2, dos ? 540 : 1240);
  if (j->caritas->Child(4)->localPosition.y != 0) {
    // In two rows: clear of the number fields above them.
    j->posicionCaritas1.y = j->posicionCaritas2.y = 25;
  }
  j->despuesDeJugar = DespuesDeJugar(e, j, dos);

  Vec2 esquina{0.5f, -0.5f};
  j->boton_tick = build::UiButton(e, nullptr, "boton_tick", "btn_tick", {-240, 95, 0}, {130, 130}, "Boton_tick()", [] {
    if (Juego_login::login) Juego_login::login->Boton_tick();
  }, esquina)->gameObject();
  SceneObject* play = build::UiButton(e, nullptr, "boton_play", "btn_play", {-95, 95, 0}, {140, 140}, "BotonJugar()", [] {
    if (Juego_login::login) Juego_login::login->BotonJugar();
  }, esquina)->gameObject();
  play->SetActive(false);
  j->boton_play = play;

  // For the adult: the registration form with the research questions.
  const float ladoNuevo = build::Tocable(e, 100);
  build::UiButton(e, nullptr, "botonNewUser", "btn_players", {-70, -65, 0}, {ladoNuevo, ladoNuevo}, "NewUser()", [] {
    if (Juego_login::login) Juego_login::login->NewUser();
  }, {0.5f, 0.5f});
  // For the adult too: the class code that joins this device to a class (the teacher's page
  // shows it), in the bottom left corner, out of the children's way.
  const float altoCodigo = build::Tocable(e, 80);
  InputField* codigo = Campo(e, nullptr, "claseCodigo", {150, altoCodigo / 2 + 20, 0}, {260, altoCodigo}, 12,
                             "UnirseAClase()", [](const std::string&) {
                               if (Juego_login::login) Juego_login::login->UnirseAClase();
                             });
  codigo->gameObject()->anchor = {-0.5f, -0.5f};
  codigo->text = Texto("class_code");
  codigo->gameObject()->AddComponent<Sacudida>();
  j->claseCodigo = codigo->gameObject();
  // Above everything, when an adult asks to take a child off the roster.
  build::AvisoSinDisco(e, {-0.5f, 0.5f});
  j->confirmarQuitar = ConfirmarQuitar(e, j);
}
