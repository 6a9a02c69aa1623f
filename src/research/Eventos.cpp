#include "research/Eventos.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "platform/Clock.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "research/EstadoParaInvestigacion.h"
#include "research/Outbox.h"
#include "research/Records.h"

namespace {

// The session now played: made at the start of the game and for every child who starts a match.
struct Sesion {
  std::string id;
  int32_t orden = 0;
  // Whose session it is ("" until a child starts a match: the shared state's numbers are used
  // then); their player numbers, and the registration that will give the child's number.
  std::string nino;
  int32_t id1 = 0;
  int32_t id2 = 0;
  std::string registro;
  std::string partida;  // the outbox id of the match now played
  int32_t nivelAbierto = 0;             // the level whose scene is open; 0 outside levels
  int32_t pasos = 0;                    // steps of the run under way
  bool ultimoPasoEnValla = false;
  bool enEjecucion = false;
  std::vector<std::string> espera;  // encoded events not yet in the outbox
  std::vector<Outbox::Enlace> enlacesEnEspera;  // the records whose numbers they all carry
  std::string dispositivo;
  // The session's start is written with its first other event, so a run of the game that
  // never plays leaves nothing behind.
  bool empezada = false;
  // In microseconds; becomes the time of the Session.Start record, however late that is written.
  int64_t inicio = 0;
  int32_t jugadores = 0;
  // At the game's end the scene is being taken apart: the last program read stands for it.
  bool cerrando = false;
  // Refreshed by each record made inside a level until cerrando is set.
  std::string ultimoPrograma;
};

Sesion& La() {
  static Sesion s;
  return s;
}

// For as long as the game runs: each child's attempts per level, and the moods given before
// play, which wait until the child who gave them starts the match.
struct Vida {
  std::map<std::string, std::map<int32_t, int32_t>> intentos;
  struct Animo {
    int jugador;
    int animo;
    int64_t cuando;
  };
  std::vector<Animo> animosAntes;
};

Vida& LaVida() {
  static Vida v;
  return v;
}

int32_t& Intentos(int32_t nivel) { return LaVida().intentos[La().nino][nivel]; }

// Whose match begins: the roster slot with one player, the two numbers with two.
std::string ClaveDelNino(const EstadoParaInvestigacion& p) {
  if (p.Jugadores() == 2)
    return "par:" + std::to_string(p.NumeroDeJugador(1)) + "+" + std::to_string(p.NumeroDeJugador(2));
  if (p.HayJugadorElegido()) return "slot:" + std::to_string(p.JugadorElegido());
  return "";
}

bool Activos() {
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  return p && p->GuardaRegistros() && !La().id.empty();
}


// Gives two lowercase hex digits a byte: 16 bytes make the 32 characters EsHex demands, 8 make a
// 16-character session id.
std::string AlAzar(int bytes) {
  std::random_device azar;
  std::string out;
  char buf[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(azar() & 0xFF));
    out += buf;
  }
  return out;
}

bool EsHex(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

struct Evento {
  explicit Evento(std::string t) : tipo(std::move(t)) {}
  std::string tipo;
  int32_t casilla = -1;
  std::string bloque;
  std::string resultado;
  std::string motivo;
  std::string detalle;
  int32_t baldosa = -1;    // a board tile
  int32_t paso = 0;        // the step's number in its run; for the run's end, how many
  // With two players, the player who acted (1 the scenery, 2 the program, or the mood's); 0
  // where neither did. With one player it is always the child, player 2.
  int32_t jugador = 0;
  bool esperar = false;    // a step: waits for the end of its run before going to the outbox
  bool sinNivel = false;   // belongs to no level, even while one is open
  bool sinNino = false;    // no one knows whose it is: the players' numbers go as 0
};

bool MismosEnlaces(const std::vector<Outbox::Enlace>& a, const std::vector<Outbox::Enlace>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].campo != b[i].campo || a[i].registro != b[i].registro) return false;
  return true;
}

void Entregar() {
  Sesion& s = La();
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  if (s.espera.empty() || !p) return;
  FormFields form;
  for (std::string& e : s.espera) form.emplace_back(std::string(research::kEventField), std::move(e));
  s.espera.clear();
  p->Buzon().Agregar(Outbox::Tipo::evento, std::move(form), std::move(s.enlacesEnEspera));
  s.enlacesEnEspera.clear();
}

bool EnCola(Outbox& buzon, const std::string& id) {
  for (const Outbox::Registro* r : buzon.Pendientes())
    if (r->id == id) return true;
  return false;
}

// The number a record was given, or, while it waits in the outbox, a link that fills `campo`
// with it when the events are sent.
int32_t Numero(Outbox& buzon, const std::string& campo, const std::string& registro, int32_t sinRegistro,
               std::vector<Outbox::Enlace>& enlaces) {
  if (registro.empty()) return sinRegistro;
  if (std::optional<int32_t> n = buzon.Numero(registro)) return *n;
  if (!EnCola(buzon, registro)) return sinRegistro;
  enlaces.push_back({campo, registro});
  return 0;
}

void Anotar(const Evento& e, int64_t cuando = 0) {
  if (!Activos()) return;
  Sesion& s = La();
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  if (!s.empezada) {
    s.empezada = true;
    s.dispositivo = Eventos::Dispositivo();
    Evento inicio("Session.Start");
    inicio.detalle = "players=" + std::to_string(s.jugadores);
    inicio.sinNivel = true;
    Anotar(inicio, s.inicio);
  }
  const int64_t ahora = cuando != 0 ? cuando : Clock::Now().micros;
  const bool enNivel = s.nivelAbierto != 0 && !e.sinNivel;
  auto num = [](int64_t v) { return std::to_string(v); };
  // Who: the session's child, whose number may still be on its way; the match, likewise.
  Outbox& buzon = p->Buzon();
  std::vector<Outbox::Enlace> enlaces;
  int32_t id1 = s.nino.empty() ? p->NumeroDeJugador(1) : s.id1;
  int32_t id2 = s.nino.empty() ? p->NumeroDeJugador(2) : s.id2;
  if (!s.nino.empty()) id2 = Numero(buzon, "IdUsuario2", s.registro, id2, enlaces);
  const bool dos = p->Jugadores() == 2;
  if (e.sinNino) {
    if (dos) id1 = 0;
    id2 = 0;
    enlaces.clear();
  }
  const std::string& deLaPartida = s.nino.empty() ? p->RegistroDePartida() : s.partida;
  const int32_t numeroSiEsLaActual =
      !deLaPartida.empty() && deLaPartida == p->RegistroDePartida() ? p->NumeroDePartida() : 0;
  const int32_t partida = Numero(buzon, "IdPartida", deLaPartida, numeroSiEsLaActual, enlaces);
  const int32_t jugador = dos ? e.jugador : 2;
  std::map<std::string_view, std::string> v{
      {"Sesion", s.id},
      {"Orden", num(++s.orden)},
      {"Tipo", e.tipo},
      {"FechaHora", Eventos::Hora(ahora)},
      {"ZonaHoraria", Eventos::Zona(ahora)},
      {"Dispositivo", s.dispositivo},
      {"Version", Eventos::kVersion},
      {"IdUsuario1", num(id1)},
      {"IdUsuario2", num(id2)},
      {"Nivel", num(enNivel ? s.nivelAbierto : 0)},
      {"Intento", num(enNivel ? Intentos(s.nivelAbierto) : 0)},
      {"Semilla", num(Random::CurrentSeed())},
      {"Tablero", enNivel ? p->Tablero() : ""},
      {"Programa", !enNivel ? "" : s.cerrando ? s.ultimoPrograma : (s.ultimoPrograma = Eventos::Programa())},
      {"Casilla", num(e.casilla)},
      {"Bloque", e.bloque},
      {"Paso", num(e.paso)},
      {"Resultado", e.resultado},
      {"Motivo", e.motivo},
      {"Detalle", e.detalle},
      {"Jugador", num(jugador)},
      {"IdPartida", num(partida)},
      {"Baldosa", num(e.baldosa)},
  };
  FormFields campos;
  for (const research::FieldLayout& f : research::EventRecord().fields) {
    std::string valor = v[f.name];
    if (f.kind == research::FieldKind::Text) valor = research::FitText(valor, f.maxBytes);
    campos.emplace_back(std::string(f.name), std::move(valor));
  }
  // One event record carries one set of links: events of another child or match start another.
  if (!s.espera.empty() && !MismosEnlaces(enlaces, s.enlacesEnEspera)) Entregar();
  s.espera.push_back(Http::EncodeForm(campos));
  s.enlacesEnEspera = std::move(enlaces);
  // Steps wait for the end of their run, so a run is a few records rather than one a step.
  if (!e.esperar || s.espera.size() >= research::kMaxEventsPerPost) Entregar();
}

// One edit of the program; `tipo` is its edit type as ProgSnap2 names it.
void Edicion(int32_t casilla, const std::string& bloque, const char* tipo, const std::string& motivo = "") {
  if (casilla < 0) return;
  Evento e("File.Edit");
  e.casilla = casilla;
  e.bloque = bloque;
  e.detalle = tipo;
  e.motivo = motivo;
  e.jugador = 2;
  Anotar(e);
}

void Escenario(const char* tipo, int baldosa, TipoDeObjeto objeto) {
  Evento e(tipo);
  e.baldosa = baldosa;
  e.bloque = std::string("objeto=") + Nombre(objeto);
  e.jugador = 1;
  Anotar(e);
}

}  // namespace

// Writes local time with milliseconds. Division truncates towards zero, so times before 1970
// borrow a second: -1 microsecond becomes second -1 with .999, not a negative fraction.
std::string Eventos::Hora(std::int64_t micros) {
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  int64_t resto = micros % 1000000;
  if (resto < 0) {
    secs -= 1;
    resto += 1000000;
  }
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(resto / 1000));
  return std::string(buf) + ms;
}

// Takes the offset in force at that instant, so summer time is followed. The sign is split off
// first to keep both parts positive: -12600 seconds is -210 minutes, written -03:30.
std::string Eventos::Zona(std::int64_t micros) {
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&secs, &local);
  const int offset = static_cast<int>(local.tm_gmtoff / 60);
  const int minutos = offset < 0 ? -offset : offset;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', (minutos / 60) % 100, minutos % 60);
  return buf;
}

std::string Eventos::Dispositivo() {
  const std::string ruta = Files::DataDir() + kArchivoDispositivo;
  // An id made earlier in this run may still be on its way to the disk.
  std::optional<std::string> texto = Engine::Exists() ? Engine::Get().Writer().Pending(ruta) : std::nullopt;
  if (!texto) texto = Files::ReadAll(ruta, 256);
  if (texto) {
    std::string id = *texto;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (EsHex(id)) return id;
    Log::Info("The installation id in " + ruta + " is unreadable: a new one is made");
  }
  // Random, made once per installation: nothing of the hardware goes into it.
  std::string id = AlAzar(16);
  auto informe = [](const FileWriter::Outcome& o) {
    if (!o.error.empty()) Log::Info("The installation id could not be kept: " + o.error);
  };
  if (Engine::Exists()) Engine::Get().Writer().Replace(ruta, id + "\n", informe);
  else FileWriter().Replace(ruta, id + "\n", informe);
  return id;
}

// Counts events held back here, not those already handed to the outbox.
size_t Eventos::EnEspera() { return La().espera.size(); }

void Eventos::InicioDeSesion() {
  Sesion& s = La();
  s = Sesion{};
  LaVida() = Vida{};
  if (!EstadoParaInvestigacion::actual) return;
  s.id = AlAzar(8);
  s.inicio = Clock::Now().micros;
  s.jugadores = EstadoParaInvestigacion::actual->Jugadores();
}

namespace {
// Moods given before play by a child who never started it: whose they are is not known.
void AnimosSinNino() {
  for (const Vida::Animo& a : LaVida().animosAntes) {
    Evento e("X-Mood");
    e.bloque = "player" + std::to_string(a.jugador) + "=" + std::to_string(a.animo);
    e.motivo = "before";
    e.jugador = a.jugador;
    e.sinNino = true;
    e.sinNivel = true;
    Anotar(e, a.cuando);
  }
  LaVida().animosAntes.clear();
}

void CerrarSesion() {
  Sesion& s = La();
  if (Activos() && s.empezada) {
    if (s.nivelAbierto != 0) Eventos::NivelAbandonado();
    Anotar(Evento("Session.End"));
    Entregar();
  }
}
}  // namespace

void Eventos::FinDeSesion() {
  La().cerrando = true;
  if (Activos() && !LaVida().animosAntes.empty()) AnimosSinNino();
  CerrarSesion();
  La() = Sesion{};
  LaVida() = Vida{};
}

void Eventos::NuevoJugador() {
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  Sesion& s = La();
  if (!p || s.id.empty()) return;
  const std::string clave = ClaveDelNino(*p);
  if (clave != s.nino) {
    // Another child: the session so far was the previous one's.
    if (s.empezada) {
      CerrarSesion();
      const int32_t jugadores = p->Jugadores();
      s = Sesion{};
      s.id = AlAzar(8);
      s.jugadores = jugadores;
    }
    s.inicio = Clock::Now().micros;
    for (const Vida::Animo& a : LaVida().animosAntes) s.inicio = std::min(s.inicio, a.cuando);
    s.jugadores = p->Jugadores();
    s.nino = clave;
  }
  // Whose the session is, and its match, as the match's own records name them.
  s.partida = p->RegistroDePartida();
  s.id1 = p->NumeroDeJugador(1);
  s.id2 = p->NumeroDeJugador(2);
  s.registro.clear();
  if (p->Jugadores() == 1 && p->HayJugadorElegido() && p->GuardaRegistros())
    if (const Outbox::Registro* r = p->Buzon().RegistroPendienteDe(p->JugadorElegido())) s.registro = r->id;
  std::vector<Vida::Animo> animos = std::move(LaVida().animosAntes);
  LaVida().animosAntes.clear();
  for (const Vida::Animo& a : animos) {
    Evento e("X-Mood");
    e.bloque = "player" + std::to_string(a.jugador) + "=" + std::to_string(a.animo);
    e.motivo = "before";
    e.jugador = a.jugador;
    e.sinNivel = true;
    Anotar(e, a.cuando);
  }
}

void Eventos::JugadorQuitado(int slot) {
  // Keys of roster children follow their slots.
  auto mover = [slot](const std::string& clave) -> std::optional<std::string> {
    if (clave.rfind("slot:", 0) != 0) return clave;
    const int n = std::atoi(clave.c_str() + 5);
    if (n == slot) return std::nullopt;
    return n > slot ? "slot:" + std::to_string(n - 1) : clave;
  };
  std::map<std::string, std::map<int32_t, int32_t>> intentos;
  for (auto& [clave, niveles] : LaVida().intentos)
    if (std::optional<std::string> nueva = mover(clave)) intentos[*nueva] = std::move(niveles);
  LaVida().intentos = std::move(intentos);
  Sesion& s = La();
  // The session of a child taken off goes on under a key no child has.
  s.nino = mover(s.nino).value_or("removed:" + s.nino);
}

void Eventos::NivelAbierto() {
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  if (!p) return;
  Sesion& s = La();
  if (s.nivelAbierto != 0) NivelAbandonado();  // a scene left without its own close
  s.nivelAbierto = p->NivelActual();
  ++Intentos(p->NivelActual());
  s.pasos = 0;
  s.enEjecucion = false;
  Anotar(Evento("Project.Open"));
}

void Eventos::OtraVez() {
  Sesion& s = La();
  if (s.nivelAbierto == 0) return;
  ++Intentos(s.nivelAbierto);
  s.pasos = 0;
  s.enEjecucion = false;
  Evento e("X-Level.TryAgain");
  e.jugador = 2;
  Anotar(e);
}

void Eventos::NivelAbandonado() {
  Sesion& s = La();
  // Once a level is closed, either way, further closing calls do nothing, so each opening gets at
  // most one Project.Close.
  if (s.nivelAbierto == 0) return;
  Evento e("Project.Close");
  e.motivo = s.enEjecucion ? "left during the run" : "left unfinished";
  e.resultado = "abandoned";
  Anotar(e);
  // Cleared after Anotar, which needs it to fill in the level and attempt.
  s.nivelAbierto = 0;
}

void Eventos::NivelTerminado() {
  Sesion& s = La();
  if (s.nivelAbierto == 0) return;
  Evento e("Project.Close");
  e.resultado = "finished";
  Anotar(e);
  s.nivelAbierto = 0;
}

void Eventos::Colocado(int32_t casilla, const std::string& bloque) { Edicion(casilla, bloque, "Insert"); }

void Eventos::Quitado(int32_t casilla, const std::string& bloque) { Edicion(casilla, bloque, "Delete"); }

void Eventos::Movido(int32_t desde, int32_t hasta, const std::string& bloque) {
  Edicion(hasta, bloque, "Move", desde >= 0 ? "from=" + std::to_string(desde) : "");
}

void Eventos::EscenarioColocado(int baldosa, TipoDeObjeto objeto) { Escenario("X-Scenery.Place", baldosa, objeto); }
void Eventos::EscenarioQuitado(int baldosa, TipoDeObjeto objeto) { Escenario("X-Scenery.Lift", baldosa, objeto); }

void Eventos::Ejecucion() {
  Sesion& s = La();
  s.pasos = 0;
  s.ultimoPasoEnValla = false;
  s.enEjecucion = true;
  Evento e("Run.Program");
  if (EstadoParaInvestigacion::actual) e.detalle = EstadoParaInvestigacion::actual->ProgramaPropuesto();
  e.jugador = 2;
  Anotar(e);
}

void Eventos::Paso(TipoDePieza flecha, bool valla, int32_t baldosa, int32_t casilla) {
  Sesion& s = La();
  ++s.pasos;
  s.ultimoPasoEnValla = valla;
  Evento e("X-Run.Step");
  e.paso = s.pasos;
  e.esperar = true;
  e.bloque = Nombre(flecha);
  e.resultado = valla ? "fence" : "moved";
  e.jugador = 2;
  e.baldosa = baldosa;
  e.casilla = casilla;
  Anotar(e);
}

void Eventos::FinDeEjecucion(bool ganada, bool alcanzada) {
  Sesion& s = La();
  Evento e("X-Run.End");
  if (ganada) {
    e.resultado = "won";
    e.motivo = "goal";
  } else if (alcanzada) {
    e.resultado = "lost";
    e.motivo = "red ant";
  } else {
    e.resultado = "lost";
    e.motivo = s.ultimoPasoEnValla ? "fence" : "ran out";
  }
  if (EstadoParaInvestigacion::actual) e.detalle = EstadoParaInvestigacion::actual->PasosDados();
  e.paso = s.pasos;
  e.jugador = 2;
  Anotar(e);
  s.enEjecucion = false;
}

void Eventos::Compra(const std::string& tipo, int id, int precio) {
  Evento e("X-Shop.Buy");
  e.bloque = tipo + "=" + std::to_string(id);
  e.detalle = "price=" + std::to_string(precio);
  e.jugador = 2;
  Anotar(e);
}

void Eventos::Animo(int jugador, int animo) {
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  if (!p || !Activos()) return;
  if (p->AntesDePartida()) {
    // Before play the child is not known yet: the mood waits for the match to begin.
    LaVida().animosAntes.push_back({jugador, animo, Clock::Now().micros});
    return;
  }
  Evento e("X-Mood");
  e.bloque = "player" + std::to_string(jugador) + "=" + std::to_string(animo);
  e.motivo = "after";
  e.jugador = jugador;
  e.sinNivel = true;
  Anotar(e);
}
