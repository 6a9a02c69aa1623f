#include "state/Parametros.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Engine.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "research/Eventos.h"

void Parametros::Awake() {
  if (parametros && parametros != this) {
    // A later copy goes; the instance and all its values stay.
    Engine::Get().Destroy(gameObject());
    return;
  }
  if (!parametros) {
    Engine::Get().KeepAcrossLoads(gameObject());
    parametros = this;
    actual = this;
    nivel = 1;
  }
}

Parametros::~Parametros() {
  if (parametros == this) Eventos::FinDeSesion();
  if (parametros == this) parametros = nullptr;
  if (actual == this) actual = nullptr;
}

void Parametros::Update(float) {
  if (Outbox* o = OutboxSiHay()) o->Pump(GameClock::Now());
  if (EnClase() && guardoABaseDeDatos) ConsultarClase(GameClock::Now());
}

void Parametros::Start() {
  if (parametros != this) return;
  dateInicial = Clock::Now();
  publicacionDescriptiva = Nombre(plataforma);
  dispositivo = publicacionDescriptiva + "_" + Engine::Get().DeviceKind();
  vectorPosicionesInts.clear();
  vectorEjecutadoInts.clear();
  if (numeroDeJugadores == 1) {
    idNum1 = 1;
    user1ID = "Red Ant";
    user2ID = "Score";
  } else if (numeroDeJugadores == 2) {
    user1ID = "user 1";
    user2ID = "user 2";
  }
  inicioPartida = true;
  centro = claseLetra = nombre = otros = "NA";
  vectorPosiciones = vectorPropuesto = vectorEjecutado = "[]";
  vectorScoresMasivo.assign(6, 0);
  vectorIdsMasivo.assign(6, 0);
  vectorGeneroMasivo.assign(6, 0);
  vectorEdadMasivo.assign(6, 0);
  vectorNamesMasivo.assign(6, "Me");
  tiendaColoursMasivo = GameData::Grid(5, 6);
  tiendaSizeMasivo = GameData::Grid(5, 6);
  tiendaAccesoriesMasivo = GameData::Grid(10, 6);
  vectorDisfracesAccesoriosActivados.assign(10, false);
  vectorDisfracesColoresActivados.assign(5, false);
  vectorDisfracesSizesActivados.assign(5, false);
  CargarCrearGamePrefs();
  clase.Cargar();
  if (!claseAlEmpezar.empty() && !UnirseAClase(claseAlEmpezar))
    Log::Info("The class code given is not one; the device keeps the class it had");
  // The records of earlier runs that still wait go out from the first frame on.
  if (guardoABaseDeDatos) Buzon();
  Eventos::InicioDeSesion();
}

void Parametros::ResetParametros() {
  if (numeroDeJugadores == 2) user1ID = "user 1";
  else if (numeroDeJugadores == 1) user1ID = "Red Ant";
  user2ID = "user 2";
  primeraSubpartida = primerNuevoUsuario = nuevaPartida = inicioPartida = true;
  contadorSubpartida = claseNumero = usoplat = edadyears = edadmeses = genero = necesp = usoprog = usodisp = 0;
  ganador = ganadorTotal = tiempo1 = tiempo2 = intScore1 = intScore2 = 0;
  partidasWinPlayer1 = partidasWinPlayer2 = animoPre1 = animoPre2 = animoPos1 = animoPos2 = 0;
  nivel = 1;
  centro = claseLetra = nombre = otros = "NA";
  vectorPosicionesInts = {};
  vectorEjecutadoInts.clear();
  dateInicial = Clock::Now();
}

void Parametros::QuitarJugador(int32_t slot) {
  if (slot < 0 || slot >= numeroDeUsuariosMasivos || slot >= numeroMaxMasivos) return;
  auto quitar = [&](auto& v, auto vacio) {
    if (slot >= static_cast<int32_t>(v.size())) return;
    v.erase(v.begin() + slot);
    v.push_back(vacio);
  };
  quitar(vectorScoresMasivo, 0);
  quitar(vectorIdsMasivo, 0);
  quitar(vectorGeneroMasivo, 0);
  quitar(vectorEdadMasivo, 0);
  quitar(vectorNamesMasivo, std::string("Me"));
  for (auto* grid : {&tiendaColoursMasivo, &tiendaSizeMasivo, &tiendaAccesoriesMasivo})
    for (auto& fila : *grid) quitar(fila, 0);
  --numeroDeUsuariosMasivos;
  numUsuarioMasivo = std::max(0, numUsuarioMasivo - 1);
  hayUsuarios = numeroDeUsuariosMasivos > 0;
  if (jugadorElegido && jugadorActual == slot) jugadorElegido = false;
  else if (jugadorActual > slot) --jugadorActual;
  if (OutboxSiHay() || guardoABaseDeDatos) Buzon().QuitarSlot(slot);
  Eventos::JugadorQuitado(slot);
  Log::Info("Roster slot " + std::to_string(slot) + " is free again");
  SaveGamePrefs();
}

bool Parametros::SinNombre(const std::string& nombre) {
  return nombre == "NA" || nombre.find_first_not_of(" \t\r\n") == std::string::npos;
}

void Parametros::EmpezarPartida() {
  intScore1 = 0;
  if (numeroDeJugadores == 2) intScore2 = 0;
  partidasWinPlayer1 = partidasWinPlayer2 = 0;
  ganador = 0;
  demostracionesVistas.clear();
}

namespace {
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

std::string Parametros::DimeLetraDeEtapa() const {
  if (etapa == 1) return "I";
  if (etapa == 2) return "P";
  return "-";
}

int32_t Parametros::ConvertirAInt(const std::string& texto) { return BaseDatos::ConvertirAInt(texto); }


void Parametros::Describe(Fields& f) const {
  f.Add("experiencia", experiencia);
  f.Add("publicacion", Nombre(publicacion));
  f.Add("plataforma", Nombre(plataforma));
  f.Add("numeroDeJugadores", numeroDeJugadores);
  f.Add("guardoABaseDeDatos", guardoABaseDeDatos);
  f.Add("myFilePath", myFilePath);
  f.Add("myFilePath2", myFilePath2);
  f.Add("dateInicial", dateInicial.Format());
  f.Add("contadorSubpartida", contadorSubpartida);
  f.Add("nuevaPartida", nuevaPartida);
  f.Add("primeraSubpartida", primeraSubpartida);
  f.Add("primerNuevoUsuario", primerNuevoUsuario);
  f.Add("publicacionDescriptiva", publicacionDescriptiva);
  f.Add("user1ID", user1ID);
  f.Add("user2ID", user2ID);
  f.Add("idPartida", idPartida);
  f.Add("items", items);
  f.Add("newIdNum", newIdNum);
  f.Add("idNum1", idNum1);
  f.Add("idNum2", idNum2);
  f.Add("idSubpartida", idSubpartida);
  f.Add("centro", centro);
  f.Add("claseNumero", claseNumero);
  f.Add("claseLetra", claseLetra);
  f.Add("nombre", nombre);
  f.Add("edadyears", edadyears);
  f.Add("edadmeses", edadmeses);
  f.Add("genero", genero);
  f.Add("necesp", necesp);
  f.Add("usoprog", usoprog);
  f.Add("usodisp", usodisp);
  f.Add("usoplat", usoplat);
  f.Add("otros", otros);
  f.Add("dispositivo", dispositivo);
  f.Add("birthDay", birthDay);
  f.Add("birthMonth", birthMonth);
  f.Add("birthYear", birthYear);
  f.Add("etapa", etapa);
  f.Add("nivel", nivel);
  f.Add("tiempoInicioPartida", tiempoInicioPartida.Format());
  f.Add("tiempoInicioSubpartida", tiempoInicioSubpartida.Format());
  f.Add("tiempoFinFase1", tiempoFinFase1.Format());
  f.Add("tiempoFinFase2", tiempoFinFase2.Format());
  f.Add("marcaInicioSubpartida", static_cast<long long>(marcaInicioSubpartida.micros));
  f.Add("marcaFinFase1", static_cast<long long>(marcaFinFase1.micros));
  f.Add("marcaFinFase2", static_cast<long long>(marcaFinFase2.micros));
  f.Add("tiempo1", tiempo1);
  f.Add("tiempo2", tiempo2);
  f.Add("pasosPropuestos", pasosPropuestos);
  f.Add("pasosDados", pasosDados);
  f.Add("pasosTotales", pasosTotales);
  f.Add("pasosOptimo", pasosOptimo);
  f.Add("vectorPosiciones", vectorPosiciones);
  f.Add("vectorPropuesto", vectorPropuesto);
  f.Add("vectorEjecutado", vectorEjecutado);
  f.Add("animoPre1", animoPre1);
  f.Add("animoPre2", animoPre2);
  f.Add("animoPos1", animoPos1);
  f.Add("animoPos2", animoPos2);
  f.Add("ganador", ganador);
  f.Add("ganadorTotal", ganadorTotal);
  f.Add("intento", intento);
  f.Add("vectorPosicionesInts", vectorPosicionesInts);
  f.Add("vectorEjecutadoInts", vectorEjecutadoInts);
  f.Add("intScore1", intScore1);
  f.Add("intScore2", intScore2);
  f.Add("partidasWinPlayer1", partidasWinPlayer1);
  f.Add("partidasWinPlayer2", partidasWinPlayer2);
  f.Add("inicioPartida", inicioPartida);
  f.Add("sep", sep);
  f.Add("nombreArchivoUserPrefs", nombreArchivoUserPrefs);
  f.Add("nombreArchivoUserExten", nombreArchivoUserExten);
  f.Add("numUsuarioMasivo", numUsuarioMasivo);
  f.Add("tieneID", tieneID);
  f.Add("numeroDeUsuariosMasivos", numeroDeUsuariosMasivos);
  f.Add("hayUsuarios", hayUsuarios);
  f.Add("vectorScoresMasivo", vectorScoresMasivo);
  f.Add("vectorIdsMasivo", vectorIdsMasivo);
  f.Add("vectorGeneroMasivo", vectorGeneroMasivo);
  f.Add("vectorEdadMasivo", vectorEdadMasivo);
  f.Add("vectorNamesMasivo", vectorNamesMasivo);
  f.Add("tiendaColoursMasivo", tiendaColoursMasivo);
  f.Add("tiendaSizeMasivo", tiendaSizeMasivo);
  f.Add("tiendaAccesoriesMasivo", tiendaAccesoriesMasivo);
  f.Add("vectorDisfracesAccesoriosActivados", vectorDisfracesAccesoriosActivados);
  f.Add("vectorDisfracesColoresActivados", vectorDisfracesColoresActivados);
  f.Add("vectorDisfracesSizesActivados", vectorDisfracesSizesActivados);
  f.Add("numeroMaxMasivos", numeroMaxMasivos);
  f.Add("jugadorActual", jugadorActual);
  f.Add("jugadorElegido", jugadorElegido);
  f.Add("datosDelFormulario", datosDelFormulario);
  f.Add("ultimoIdRegistrado", ultimoIdRegistrado);
  f.Add("partidaActual", partidaActual);
  f.Add("registrosPendientes", OutboxSiHay() ? static_cast<int>(OutboxSiHay()->Pendientes().size()) : 0);
  f.Add("eventosPendientes", OutboxSiHay() ? static_cast<int>(OutboxSiHay()->EventosPendientes().size()) : 0);
}
