#include "research/Eventos.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <vector>

#include "ant/ControladorAnt.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "match/Juego.h"
#include "platform/Clock.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "research/Records.h"
#include "scenes/LevelTables.h"
#include "state/Parametros.h"

namespace {

// The session now played: made anew at every start of the game.
struct Sesion {
  std::string id;
  int32_t orden = 0;
  std::map<int32_t, int32_t> intentos;  // per level, the attempts begun in this session
  int32_t nivelAbierto = 0;             // the level whose scene is open; 0 outside levels
  int32_t pasos = 0;                    // steps of the run under way
  bool ultimoPasoEnValla = false;
  bool enEjecucion = false;
  std::vector<std::string> espera;  // encoded events not yet in the outbox
  std::string dispositivo;
  // The session's start is written with its first other event, so a run of the game that
  // never plays leaves nothing behind.
  bool empezada = false;
  int64_t inicio = 0;
  int32_t jugadores = 0;
  // At the game's end the scene is being taken apart: the last program read stands for it.
  bool cerrando = false;
  std::string ultimoPrograma;
};

Sesion& La() {
  static Sesion s;
  return s;
}

bool Activos() {
  Parametros* p = Parametros::parametros;
  return p && p->GetGuardoABaseDeDatos() && !La().id.empty();
}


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

int32_t IndiceEntre(const std::vector<SceneObject*>& todas, const SceneObject* una) {
  for (size_t i = 0; i < todas.size(); ++i)
    if (todas[i] == una) return static_cast<int32_t>(i);
  return -1;
}

template <typename T>
std::vector<SceneObject*> Casillas() {
  std::vector<SceneObject*> out;
  for (T* c : Engine::Get().FindAll<T>()) out.push_back(c->gameObject());
  return out;
}

bool NivelDeColores() {
  const NivelLayout* L = BuscarNivel(Parametros::parametros ? Parametros::parametros->nivel : 0);
  return L && L->tipo == TipoDeNivel::colores;
}

struct Evento {
  explicit Evento(std::string t) : tipo(std::move(t)) {}
  std::string tipo;
  int32_t casilla = -1;
  std::string bloque;
  std::string resultado;
  std::string motivo;
  std::string detalle;
  int32_t paso = 0;        // the step's number in its run; for the run's end, how many
  bool esperar = false;    // a step: waits for the end of its run before going to the outbox
  bool sinNivel = false;   // belongs to no level, even while one is open
};

void Entregar() {
  Sesion& s = La();
  Parametros* p = Parametros::parametros;
  if (s.espera.empty() || !p) return;
  FormFields form;
  for (std::string& e : s.espera) form.emplace_back(std::string(research::kEventField), std::move(e));
  s.espera.clear();
  p->Buzon().Agregar(Outbox::Tipo::evento, std::move(form));
}

void Anotar(const Evento& e, int64_t cuando = 0) {
  if (!Activos()) return;
  Sesion& s = La();
  Parametros* p = Parametros::parametros;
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
  std::map<std::string_view, std::string> v{
      {"Sesion", s.id},
      {"Orden", num(++s.orden)},
      {"Tipo", e.tipo},
      {"FechaHora", Eventos::Hora(ahora)},
      {"ZonaHoraria", Eventos::Zona(ahora)},
      {"Dispositivo", s.dispositivo},
      {"Version", Eventos::kVersion},
      {"IdUsuario1", num(p->idNum1)},
      {"IdUsuario2", num(p->idNum2)},
      {"Nivel", num(enNivel ? s.nivelAbierto : 0)},
      {"Intento", num(enNivel ? s.intentos[s.nivelAbierto] : 0)},
      {"Semilla", num(Random::CurrentSeed())},
      {"Tablero", enNivel ? Parametros::PasarArrayToString(p->vectorPosicionesInts) : ""},
      {"Programa", !enNivel ? "" : s.cerrando ? s.ultimoPrograma : (s.ultimoPrograma = Eventos::Programa())},
      {"Casilla", num(e.casilla)},
      {"Bloque", e.bloque},
      {"Paso", num(e.paso)},
      {"Resultado", e.resultado},
      {"Motivo", e.motivo},
      {"Detalle", e.detalle},
      {"Jugador", num(s.jugadores == 2 ? 0 : 2)},
      {"IdPartida", num(p->idPartida)},
      {"Baldosa", "-1"},
  };
  FormFields campos;
  for (const research::FieldLayout& f : research::EventRecord().fields) {
    std::string valor = v[f.name];
    if (f.kind == research::FieldKind::Text) valor = research::FitText(valor, f.maxBytes);
    campos.emplace_back(std::string(f.name), std::move(valor));
  }
  s.espera.push_back(Http::EncodeForm(campos));
  // Steps wait for the end of their run, so a run is a few records rather than one a step.
  if (!e.esperar || s.espera.size() >= research::kMaxEventsPerPost) Entregar();
}

std::string Lista(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + v[i];
  return out;
}

// The family and the value a slot holds now, as Bloque and Programa write them.
std::pair<int32_t, std::string> Contenido(const SceneObject* casilla) {
  if (!casilla) return {-1, ""};
  if (auto* c = casilla->GetComponent<CasillaPieza>())
    return {IndiceEntre(Casillas<CasillaPieza>(), casilla), std::string("flechas=") + Nombre(c->tipo)};
  if (auto* n = casilla->GetComponent<CasillaPiezaNumero>()) {
    const int32_t i = IndiceEntre(Casillas<CasillaPiezaNumero>(), casilla);
    if (NivelDeColores()) return {i, std::string("colores=") + Nombre(n->color)};
    return {i, "numeros=" + std::to_string(n->numero)};
  }
  return {-1, ""};
}

void Edicion(const SceneObject* casilla, const char* tipo) {
  auto [i, bloque] = Contenido(casilla);
  if (i < 0) return;
  Evento e("File.Edit");
  e.casilla = i;
  e.bloque = bloque;
  e.detalle = tipo;
  Anotar(e);
}

}  // namespace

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

std::string Eventos::Programa() {
  std::vector<std::string> flechas, otros;
  for (CasillaPieza* c : Engine::Get().FindAll<CasillaPieza>()) flechas.push_back(Nombre(c->tipo));
  const bool colores = NivelDeColores();
  for (CasillaPiezaNumero* n : Engine::Get().FindAll<CasillaPiezaNumero>())
    otros.push_back(colores ? std::string(Nombre(n->color)) : std::to_string(n->numero));
  std::string out = "flechas=" + Lista(flechas);
  if (!otros.empty()) out += std::string(colores ? ";colores=" : ";numeros=") + Lista(otros);
  return out;
}

size_t Eventos::EnEspera() { return La().espera.size(); }

void Eventos::InicioDeSesion() {
  Sesion& s = La();
  s = Sesion{};
  if (!Parametros::parametros) return;
  s.id = AlAzar(8);
  s.inicio = Clock::Now().micros;
  s.jugadores = Parametros::parametros->GetNumeroDeJugadores();
}

void Eventos::FinDeSesion() {
  if (Activos() && La().empezada) {
    La().cerrando = true;
    if (La().nivelAbierto != 0) NivelAbandonado();
    Anotar(Evento("Session.End"));
    Entregar();
  }
  La() = Sesion{};
}

void Eventos::NivelAbierto() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  Sesion& s = La();
  if (s.nivelAbierto != 0) NivelAbandonado();  // a scene left without its own close
  s.nivelAbierto = p->nivel;
  ++s.intentos[p->nivel];
  s.pasos = 0;
  s.enEjecucion = false;
  Anotar(Evento("Project.Open"));
}

void Eventos::OtraVez() {
  Sesion& s = La();
  if (s.nivelAbierto == 0) return;
  ++s.intentos[s.nivelAbierto];
  s.pasos = 0;
  s.enEjecucion = false;
  Anotar(Evento("X-Level.TryAgain"));
}

void Eventos::NivelAbandonado() {
  Sesion& s = La();
  if (s.nivelAbierto == 0) return;
  Evento e("Project.Close");
  e.motivo = s.enEjecucion ? "left during the run" : "left unfinished";
  e.resultado = "abandoned";
  Anotar(e);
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

void Eventos::Colocado(const SceneObject* casilla) { Edicion(casilla, "Insert"); }
void Eventos::Quitado(const SceneObject* casilla) { Edicion(casilla, "Delete"); }

void Eventos::Ejecucion() {
  Sesion& s = La();
  s.pasos = 0;
  s.ultimoPasoEnValla = false;
  s.enEjecucion = true;
  Evento e("Run.Program");
  if (Parametros::parametros) e.detalle = Parametros::parametros->vectorPropuesto;
  Anotar(e);
}

void Eventos::Paso(TipoDePieza flecha, bool valla) {
  Sesion& s = La();
  ++s.pasos;
  s.ultimoPasoEnValla = valla;
  Evento e("X-Run.Step");
  e.paso = s.pasos;
  e.esperar = true;
  e.bloque = Nombre(flecha);
  e.resultado = valla ? "fence" : "moved";
  ControladorAnt* ant = ControladorAnt::current;
  Casilla* donde = ant && ant->target ? ant->target->GetComponent<Casilla>() : nullptr;
  e.casilla = donde ? donde->posicionCasilla : -1;
  Anotar(e);
}

void Eventos::FinDeEjecucion() {
  Sesion& s = La();
  Juego* j = Juego::juego;
  Evento e("X-Run.End");
  if (j && j->player2win) {
    e.resultado = "won";
    e.motivo = "goal";
  } else if (j && j->fase2Terminada) {
    e.resultado = "lost";
    e.motivo = "red ant";
  } else {
    e.resultado = "lost";
    e.motivo = s.ultimoPasoEnValla ? "fence" : "ran out";
  }
  if (Parametros::parametros) e.detalle = Parametros::PasarListToString(Parametros::parametros->vectorEjecutadoInts);
  e.paso = s.pasos;
  Anotar(e);
  s.enEjecucion = false;
}

void Eventos::Compra(const std::string& tipo, int id, int precio) {
  Evento e("X-Shop.Buy");
  e.bloque = tipo + "=" + std::to_string(id);
  e.detalle = "price=" + std::to_string(precio);
  Anotar(e);
}

void Eventos::Animo(int jugador, int animo) {
  Parametros* p = Parametros::parametros;
  Evento e("X-Mood");
  e.bloque = "player" + std::to_string(jugador) + "=" + std::to_string(animo);
  e.motivo = p && !p->inicioPartida ? "after" : "before";
  Anotar(e);
}
