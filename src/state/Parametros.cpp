/*
 * Runs the shared state that outlives scene loads: the match, the research data, the roster and
 * the device's class, with the outbox beside them. Awake settles which instance counts, Start
 * fills it from the saved files, and Update keeps the outbox and the class queries moving.
 * Choosing a roster child copies that slot into partida and investigacion, so both describe the
 * same player.
 */
#include "state/Parametros.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Engine.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "research/Eventos.h"
#include "state/GameData.h"

void Parametros::Awake() {
  if (parametros && parametros != this) {
    // A later copy goes; the instance and all its values stay.
    Engine::Get().Destroy(gameObject());
    return;
  }
  // False when Awake runs again on the instance itself, so nivel does not fall back to 1 in the
  // middle of a run.
  if (!parametros) {
    Engine::Get().KeepAcrossLoads(gameObject());
    parametros = this;
    actual = this;
    partida.nivel = 1;
  }
}

Parametros::~Parametros() {
  // The session's end is reported while parametros still points here. A destroyed copy reports
  // nothing and leaves the pointer alone.
  if (parametros == this) Eventos::FinDeSesion();
  if (parametros == this) parametros = nullptr;
  if (actual == this) actual = nullptr;
}

void Parametros::Update(float) {
  // Pumps an outbox that already exists; a frame does not open one.
  if (Outbox* o = OutboxSiHay()) o->Pump(GameClock::Now());
  if (EnClase() && guardoABaseDeDatos) ConsultarClase(GameClock::Now());
}

void Parametros::Start() {
  // A copy that lost in Awake must not empty and reload state the instance is using.
  if (parametros != this) return;
  dateInicial = Clock::Now();
  investigacion.AlArrancar(Nombre(plataforma), Engine::Get().DeviceKind(), numeroDeJugadores);
  partida.AlArrancar(numeroDeJugadores);
  // Emptied first, then filled by CargarCrearGamePrefs below; the other way round would lose what
  // was loaded.
  roster.Vaciar();
  // 10, 5 and 5 match the items of the accessory, colour and size grids in kMiembrosGameData.
  vectorDisfracesAccesoriosActivados.assign(10, false);
  vectorDisfracesColoresActivados.assign(5, false);
  vectorDisfracesSizesActivados.assign(5, false);
  roster.CargarCrearGamePrefs();
  clase.Cargar();
  // Comes after clase.Cargar, so a code given at launch is applied over the stored class. An empty
  // code skips the join and the message.
  if (!claseAlEmpezar.empty() && !UnirseAClase(claseAlEmpezar))
    Log::Info("The class code given is not one; the device keeps the class it had");
  // The records of earlier runs that still wait go out from the first frame on.
  if (guardoABaseDeDatos) Buzon();
  Eventos::InicioDeSesion();
}

// Puts match and research values back and restarts dateInicial; the roster, the class and the
// costume lists are not reset here.
void Parametros::ResetParametros() {
  partida.Reset(numeroDeJugadores);
  investigacion.Reset();
  dateInicial = Clock::Now();
}

void Parametros::ActualizarGuardarUsuarioActual(int32_t numUsu) {
  // Checked before the cast below: -1 as size_t would be a huge index.
  if (numUsu < 0 || numUsu >= roster.numeroMaxMasivos) return;  // the screens offer slots 0 to 5 only
  const auto k = static_cast<size_t>(numUsu);
  roster.jugadorActual = numUsu;
  roster.jugadorElegido = true;
  // From here the name, age and gender come from the roster, so they no longer count as form
  // answers.
  investigacion.datosDelFormulario = false;
  investigacion.nombre = roster.vectorNamesMasivo[k];
  // A score label; the name itself stays as the roster has it.
  partida.user2ID = NombreSinControles(investigacion.nombre);
  partida.intScore2 = roster.vectorScoresMasivo[k];
  investigacion.edadyears = roster.vectorEdadMasivo[k];
  investigacion.genero = roster.vectorGeneroMasivo[k];
  // A child not registered yet plays as 0 until the reply, never as the previous child.
  investigacion.idNum2 = roster.vectorIdsMasivo[k];
  // An id of 0 means no server number yet. A slot holding 41 sends nothing, and a slot at 0 whose
  // registration is under way is not sent twice.
  if (investigacion.idNum2 == 0 && !RegistroEnCurso(numUsu)) SaveUsuario(numUsu);  // one registration per child
}

void Parametros::QuitarJugador(int32_t slot) {
  // When Quitar refuses the slot, the outbox, the events and the saved file stay untouched.
  if (!roster.Quitar(slot)) return;
  if (OutboxSiHay() || guardoABaseDeDatos) Buzon().QuitarSlot(slot);
  Eventos::JugadorQuitado(slot);
  Log::Info("Roster slot " + std::to_string(slot) + " is free again");
  roster.SaveGamePrefs();
}

// Empty or blank text has no character outside the set, so it counts as no name. "NA" must match
// exactly: "na" or " NA" is a name.
bool Parametros::SinNombre(const std::string& nombre) {
  return nombre == "NA" || nombre.find_first_not_of(" \t\r\n") == std::string::npos;
}

namespace {
// {3,0,12} gives "[3,0,12]" and an empty vector "[]"; the comma goes before every entry but the
// first.
std::string JoinInts(const std::vector<int32_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(v[i]);
  }
  return s + "]";
}
}  // namespace

std::string Parametros::PasarArrayToString(const std::vector<int32_t>& vector) { return JoinInts(vector); }
std::string Parametros::PasarListToString(const std::vector<int32_t>& vector) { return JoinInts(vector); }

int32_t Parametros::ConvertirAInt(const std::string& texto) { return BaseDatos::ConvertirAInt(texto); }

// One flat list: the constants, the shared fields, every part's fields and the class this
// device joined, each by its name; then what the outbox holds.
const FieldTable<Parametros>& Parametros::Table() {
  // An entry with a part and its table adds that part's fields to the flat list. The lambdas serve
  // values that are not plain fields; the two outbox counts read 0 when there is no outbox, so a
  // dump does not open one.
  static const FieldTable<Parametros> table{
      {"experiencia", &Parametros::experiencia},
      {"publicacion", [](const Parametros&) { return Nombre(publicacion); }},
      {"plataforma", [](const Parametros&) { return Nombre(plataforma); }},
      {"numeroDeJugadores", &Parametros::numeroDeJugadores},
      {"guardoABaseDeDatos", &Parametros::guardoABaseDeDatos},
      {"dateInicial", &Parametros::dateInicial},
      {"vectorDisfracesAccesoriosActivados", &Parametros::vectorDisfracesAccesoriosActivados},
      {"vectorDisfracesColoresActivados", &Parametros::vectorDisfracesColoresActivados},
      {"vectorDisfracesSizesActivados", &Parametros::vectorDisfracesSizesActivados},
      {&Parametros::roster, Roster::Table()},
      {&Parametros::partida, Partida::Table()},
      {&Parametros::investigacion, Investigacion::Table()},
      {&Parametros::clase, ClaseDelDispositivo::Table()},
      {"proximaConsultaClase", &Parametros::proximaConsultaClase},
      {"respuestasDeClase", &Parametros::respuestasDeClase},
      {"respuestasAlConsultar", &Parametros::respuestasAlConsultar},
      {"registrosPendientes",
       [](const Parametros& p) { return p.OutboxSiHay() ? static_cast<int>(p.OutboxSiHay()->Pendientes().size()) : 0; }},
      {"eventosPendientes",
       [](const Parametros& p) { return p.OutboxSiHay() ? static_cast<int>(p.OutboxSiHay()->EventosPendientes().size()) : 0; }},
  };
  return table;
}
