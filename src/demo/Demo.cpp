#include "demo/Demo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Widgets.h"
#include "data/LevelTables.h"
#include "state/Parametros.h"

Demo::Demo(Engine& e, std::string dir) : e_(e), dir_(std::move(dir)) {}

void Demo::Frames(int n) {
  // n sixtieths of a second of game time, at least n frames' worth: headless a frame is 1/60 s,
  // in a window frames come as fast as the display shows them.
  const double until = e_.Time() + n / 60.0 - 1e-6;
  for (int i = 0; (i < 1 || e_.Time() < until) && !e_.QuitRequested(); ++i) {
    e_.Frame();
    e_.Render();
  }
}

// A hidden object counts as absent. WaitUntilRunEnds depends on this, because the reset button
// exists during the whole run and is merely inactive.
SceneObject* Demo::Find(const std::string& name) const {
  SceneObject* o = e_.FindByName(name);
  return o && o->ActiveInHierarchy() ? o : nullptr;
}

// Returns false in every case, so a caller can write "return Fail(...)" and stop in one statement.
bool Demo::Fail(const std::string& why) {
  Log::Info("Demo: " + why);
  ok_ = false;
  return false;
}

bool Demo::Tap(const std::string& name) {
  SceneObject* o = Find(name);
  if (!o) return Fail("nothing to tap named " + name + " in " + e_.ActiveSceneName());
  // A button that has just appeared takes taps after a moment, as a child's finger would wait.
  if (auto* b = o->GetComponent<Button>())
    for (int i = 0; i < 120 && b->interactable && !b->AcceptsTaps() && !e_.QuitRequested(); ++i) Frames(1);
  Rect r = e_.ScreenRect(o);
  Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
  InputEvent down;
  down.type = InputEvent::Type::PointerDown;
  down.position = p;
  e_.QueueEvent(down);
  Frames(1);
  InputEvent up = down;
  up.type = InputEvent::Type::PointerUp;
  e_.QueueEvent(up);
  Frames(1);
  return true;
}

// True means that both ends were found and the events were sent, not that a slot accepted the
// block. Both centres are worked out before the press, because the dragged block moves away from
// its starting place.
bool Demo::Drag(const std::string& from, const std::string& to) {
  SceneObject* a = Find(from);
  SceneObject* b = Find(to);
  if (!a || !b) return Fail("cannot drag " + from + " to " + to);
  Rect ra = e_.ScreenRect(a), rb = e_.ScreenRect(b);
  Vec2 p0{ra.x + ra.w / 2, ra.y + ra.h / 2}, p1{rb.x + rb.w / 2, rb.y + rb.h / 2};
  InputEvent ev;
  ev.type = InputEvent::Type::PointerDown;
  ev.position = p0;
  e_.QueueEvent(ev);
  Frames(1);
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) {
    // Twelve even moves: the third is a quarter of the way (3/12 = 0.25), and the last gives t =
    // 1, so the pointer is already on the target before it is released there.
    float t = static_cast<float>(i) / steps;
    ev.type = InputEvent::Type::PointerMove;
    ev.position = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t};
    e_.QueueEvent(ev);
    Frames(1);
  }
  ev.type = InputEvent::Type::PointerUp;
  ev.position = p1;
  e_.QueueEvent(ev);
  Frames(2);
  return true;
}

void Demo::Type(const std::string& text) {
  InputEvent ev;
  ev.type = InputEvent::Type::Text;
  ev.text = text;
  e_.QueueEvent(ev);
  Frames(1);
}

void Demo::Key(const std::string& key) {
  InputEvent ev;
  ev.type = InputEvent::Type::Key;
  ev.text = key;
  e_.QueueEvent(ev);
  Frames(1);
}

// The number goes up even when the picture cannot be written, so later names stay the same from
// run to run: the first is 01-start.png. A failed write is logged but does not fail the session.
void Demo::Shot(const std::string& label) {
  char name[64];
  std::snprintf(name, sizeof name, "%02d-", ++step_);
  std::string path = dir_ + "/" + name + label + ".png";
  if (!e_.Screenshot(path)) Log::Info("Demo: cannot write " + path);
}

bool Demo::WaitForScene(const std::string& scene, int maxFrames) {
  // Waits count game time (maxFrames sixtieths of a second), never frames.
  const double until = e_.Time() + maxFrames / 60.0;
  while (e_.Time() < until && !e_.QuitRequested()) {
    if (e_.ActiveSceneName() == scene) {
      Frames(20);  // let the new screen settle
      return true;
    }
    Frames(1);
  }
  return Fail("expected the scene " + scene + ", still in " + e_.ActiveSceneName());
}

bool Demo::WaitUntilRunEnds(int maxFrames) {
  const double until = e_.Time() + maxFrames / 60.0;
  while (e_.Time() < until && !e_.QuitRequested()) {
    if (ControladorAnt* ant = ControladorAnt::current; ant && ant->fin && !ant->enJuego) return true;
    Frames(1);
  }
  return Fail("the ant's run did not end");
}

// Stops at the first drag whose block or slot is not found, leaving the earlier ones in place.
bool Demo::LayProgram(const Programa& programa, const NivelLayout& L) {
  if (L.tipo == TipoDeNivel::colores) {
    int i = 0;
    for (auto& [color, flecha] : programa.reglas) {
      // The shared index ties a colour to its arrow: rule 1 puts its colour in casilla_numero_1
      // and its arrow in casilla_codigo_1.
      if (!Drag(std::string("color_") + Nombre(color), "casilla_numero_" + std::to_string(i))) return false;
      if (!Drag(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + std::to_string(i))) return false;
      ++i;
    }
    return true;
  }
  // An empty entry is skipped but still uses up its index, so the arrows after it land in their
  // own slots: right, empty, up fills slots 0 and 2.
  for (size_t i = 0; i < programa.flechas.size(); ++i)
    if (programa.flechas[i] != TipoDePieza::empty &&
        !Drag(std::string("flecha_") + Nombre(programa.flechas[i]), "casilla_codigo_" + std::to_string(i)))
      return false;
  for (size_t i = 0; i < programa.numeros.size(); ++i)
    if (programa.numeros[i] > 0 &&
        !Drag("numero_" + std::to_string(programa.numeros[i]), "casilla_numero_" + std::to_string(i)))
      return false;
  return true;
}

bool Demo::PlayLevel(int nivel, int framesRunning) {
  const NivelLayout* L = BuscarNivel(nivel);
  if (!L) return Fail("no level " + std::to_string(nivel));
  TableroLeido t = LeerCasillas(e_.FindAll<Casilla>(), L->columnas);
  // The start tile is taken from the ant object itself, since the search walks from there.
  if (SceneObject* ant = e_.FindWithTag("blueAnt"))
    if (auto* a = ant->GetComponent<AnthillObject>()) t.inicio = a->posicionDeCasilla;
  auto programa = BuscarPrograma(t, *L);
  if (!programa) return Fail("no program wins this board of level " + std::to_string(nivel));
  if (!LayProgram(*programa, *L)) return false;
  const std::string n = "level" + std::to_string(nivel);
  Shot(n + "-program");
  if (!Tap("botonFinFase2")) return false;
  Frames(framesRunning);
  Shot(n + "-running");
  // At most 2400 frames are given to the run.
  if (!WaitUntilRunEnds(60 * 40)) return false;
  Frames(30);
  Shot(n + "-end");
  return true;
}

bool Demo::ShopPurchase() {
  // The bow tie costs what one level to the heap earns.
  if (!Tap("panelAccesorios_0")) return false;
  Frames(10);
  Shot("shop-try-on");
  if (!Tap("botonSi")) return false;
  Frames(10);
  Shot("shop-bought");
  return true;
}

bool Demo::Shop() {
  // Buys the first thing the child can afford, and puts it on.
  if (!Tap("boton_tienda") || !WaitForScene("escena_tienda")) return false;
  Shot("shop");
  return ShopPurchase() && Tap("botonAtras") && WaitForScene("escena_menu");
}

bool Demo::UseARosterWithRoom() {
  Parametros* p = Parametros::parametros;
  if (!p) return Fail("no shared state");
  if (p->roster.numeroDeUsuariosMasivos < p->roster.numeroMaxMasivos) return true;
  // The device's roster is full: the demo never takes a child off it. It plays on a roster of
  // its own beside its screenshots, begun afresh each time.
  const std::string propia = dir_ + "/roster";
  std::filesystem::create_directories(propia);
  Log::Info("Demo: the roster in " + Files::DataDir() + " is full; playing on " + propia);
  Files::SetDataDir(propia);
  std::error_code ec;
  std::filesystem::remove(p->roster.RutaArchivo(), ec);
  // A new shared state reads the roster of the new folder.
  e_.Destroy(p->gameObject());
  Frames(1);
  e_.LoadSceneNow("escena_start");
  Frames(2);
  p = Parametros::parametros;
  if (!p || p->roster.numeroDeUsuariosMasivos != 0) return Fail("the demo's own roster is not empty");
  return true;
}

int Demo::Run() {
  std::filesystem::create_directories(dir_);
  e_.LoadSceneNow("escena_start");
  Frames(2);
  if (!UseARosterWithRoom()) return 1;
  Frames(38);
  Shot("start");
  // The adult reads what the game is, then the child presses play.
  Tap("boton_i");
  Frames(10);
  Shot("start-info");
  Tap("boton_i");
  if (!Tap("boton_play") || !WaitForScene("escena_login")) return 1;
  // A new player, on a fresh roster at once, beside the children already there from the plus cloud.
  const int nuevo = Parametros::parametros->roster.numeroDeUsuariosMasivos;
  if (nuevo > 0 && !Tap("nubeBotonMas")) return 1;
  Frames(5);
  Shot("login-new-player");
  // Nickname, age and gender.
  if (!Tap("nombre")) return 1;
  Type("Lucía");
  Key("Return");
  Tap("btn_plus");
  Tap("ninya");
  Frames(5);
  Shot("login-nickname");
  Tap("btn_next");
  Frames(10);
  // The child says how she feels, then taps her own cloud.
  Tap("caritas2_5");
  Frames(10);
  Shot("login-roster-mood");
  if (Parametros::parametros->roster.numeroDeUsuariosMasivos != nuevo + 1) {
    Fail("the new player was not added to the roster");
    return 1;
  }
  if (!Tap("nube_" + std::to_string(nuevo)) || !WaitForScene("escena_tutorial")) return 1;
  Frames(150);
  Shot("tutorial");
  Frames(200);
  Shot("tutorial-later");
  if (!Tap("boton_play") || !WaitForScene("escena_menu")) return 1;
  Shot("menu");
  if (!Tap("boton_nivel1") || !WaitForScene("escena_juego1")) return 1;
  Shot("level1");
  if (!PlayLevel(1, 60)) return 1;
  if (!Tap("botonReset") || !WaitForScene("escena_menu")) return 1;
  Shot("menu-after-level1");
  if (!Shop()) return 1;
  if (!Tap("boton_nivel5") || !WaitForScene("escena_juego5")) return 1;
  Shot("level5-dressed");
  if (!PlayLevel(5, 50)) return 1;
  if (!Tap("botonReset") || !WaitForScene("escena_menu")) return 1;
  Shot("menu-after-level5");
  // The end of play: back to the login screen for the moods after playing.
  if (!Tap("boton_salir") || !WaitForScene("escena_login")) return 1;
  Tap("caritas2_4");
  Frames(30);
  Shot("login-mood-after");
  WaitForRecords();
  return ok_ ? 0 : 1;
}

void Demo::WaitForRecords() {
  // The session's records reach the server before the program ends, if the server answers;
  // whatever it does not take stays in the journal for the next start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A steady clock keeps the ten seconds true even if the system time is changed meanwhile.
  while (std::chrono::steady_clock::now() < deadline) {
    Outbox* o = Parametros::parametros ? Parametros::parametros->OutboxSiHay() : nullptr;
    // An empty list counts as finished only once the outbox has loaded; before that it may just
    // not have been read yet.
    if (!o || (o->Cargado() && o->Pendientes().empty())) return;
    if (!o->Pendientes().empty() && o->Pendientes().front()->intentos > 0) return;  // the server is away
    Frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int RunDemo(Engine& e, const std::string& dir, std::optional<unsigned> seed) {
  // The same board every time, unless a seed is given.
  Random::Seed(seed.value_or(2026));
  // The server's replies go to log.txt with the rest of the log, not to the terminal.
  Log::SetEchoDetails(false);
  Demo demo(e, dir);
  int code = demo.Run();
  std::ofstream log(dir + "/log.txt");
  for (auto& line : Log::Lines()) log << line << "\n";
  std::printf("demo written to %s\n", dir.c_str());
  return code;
}
