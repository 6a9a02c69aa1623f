// The research records: forms built when the record is made, handed to the outbox, which sends
// them in order and keeps them until the server has them; replies read when they arrive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "research/Records.h"
#include "research/Research.h"
#include "state/Parametros.h"

namespace {
constexpr const char* kSinConexion = "Data could not be uploaded, is the device connected to the Internet?";

std::string Num(int32_t v) { return std::to_string(v); }

using Valores = std::map<std::string_view, std::string>;

// A record's form: the fields in the order the records' shared description gives, each value
// taken by its name; a text past its bound is cut where the server would cut it, and said so.
FormFields Formulario(const research::RecordLayout& registro, const Valores& valores) {
  FormFields form;
  for (const research::FieldLayout& campo : registro.fields) {
    auto it = valores.find(campo.name);
    std::string valor = it == valores.end() ? std::string() : it->second;
    if (it == valores.end()) Log::Info("The " + std::string(registro.table) + " record has no value for " + std::string(campo.name));
    if (campo.kind == research::FieldKind::Text && valor.size() > campo.maxBytes) {
      valor = research::FitText(valor, campo.maxBytes);
      Log::Info(std::string(campo.name) + " is longer than " + Num(static_cast<int32_t>(campo.maxBytes)) +
                " bytes: sent cut to its bound");
    }
    form.emplace_back(campo.name, std::move(valor));
  }
  return form;
}

// The values of the new-player record. A roster child is known by nickname, age and gender
// only: the form's other answers belong to the child registered through the form, never to a
// roster child.
Valores CamposUsuario(const Investigacion& r, bool delRoster, const std::string& fechaAlta) {
  auto texto = [&](const std::string& v) { return delRoster ? std::string("NA") : v; };
  auto numero = [&](int32_t v) { return Num(delRoster ? 0 : v); };
  const int32_t meses =
      delRoster ? static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.edadyears} * 12, INT32_MIN, INT32_MAX))
                : r.DimeloEnMeses();
  return {
      {"Publicacion", r.publicacionDescriptiva},
      {"Nombre", NombreSinControles(r.nombre)},  // the roster keeps the name as it was read
      {"Exp", Num(Parametros::experiencia)},
      {"FechaAlta", fechaAlta},
      {"Centro", texto(r.centro)},
      {"ClaseNumero", numero(r.claseNumero)},
      {"ClaseLetra", delRoster ? "NA_-" : r.claseLetra + "_" + r.DimeLetraDeEtapa()},
      {"EdadMeses", Num(meses)},
      {"Genero", Num(r.genero)},
      {"NecEsp", numero(r.necesp)},
      {"UsoProg", numero(r.usoprog)},
      {"UsoDisp", numero(r.usodisp)},
      {"UsoPlat", numero(r.usoplat)},
      {"Otros", texto(r.otros)},
  };
}

// The values of the match-begins and match-ends records.
Valores CamposPartida(const Partida& m, const Investigacion& r) {
  return {
      {"Dispositivo", r.dispositivo},
      {"FechaHora", r.tiempoInicioPartida.Format()},
      {"IdUsuario1", Num(r.idNum1)},
      {"IdUsuario2", Num(r.idNum2)},
      {"Puntuacion1", Num(m.intScore1)},
      {"Puntuacion2", Num(m.intScore2)},
      {"AnimoPre1", Num(r.animoPre1)},
      {"AnimoPre2", Num(r.animoPre2)},
      {"AnimoPos1", Num(r.animoPos1)},
      {"AnimoPos2", Num(r.animoPos2)},
      {"Ganadas1", Num(m.partidasWinPlayer1)},
      {"Ganadas2", Num(m.partidasWinPlayer2)},
  };
}

// Length of a phase in whole milliseconds, measured on the steady clock (a date set back during
// the level changes nothing), without sign, halves to the even neighbour. A phase beyond the
// 32-bit range is stored as the largest value, with a note in the log.
int32_t Duracion(const SteadyTime& desde, const SteadyTime& hasta, const char* campo) {
  int64_t micros = 0;
  bool desborda = __builtin_sub_overflow(hasta.micros, desde.micros, &micros);
  double ms = 0;
  if (!desborda) {
    // |micros| / 1000 without overflowing at the most negative value.
    ms = std::fabs(static_cast<double>(micros)) / 1000.0;
    ms = std::nearbyint(ms);
  }
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (desborda || ms > kMax) {
    Log::Info(std::string(campo) + " is beyond the 32-bit range, stored as " +
              Num(std::numeric_limits<int32_t>::max()) + " ms");
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(ms);
}

void LogFallo(const HttpResult& r, const char* fallo) {
  Log::Info(r.error);
  Log::Info(r.kind == HttpResult::Kind::NetworkFailure ? kSinConexion : fallo);
}
}  // namespace

Outbox& Parametros::Buzon() {
  if (!propio.outbox) {
    Outbox::Respuestas respuestas;
    respuestas.alConfirmar = [](const Outbox::Registro& r, const HttpResult& h) -> std::optional<int32_t> {
      if (!parametros) return std::nullopt;
      return parametros->LeerRespuesta(r, h);
    };
    respuestas.codigoDeClase = [] { return parametros ? parametros->clase.codigo : std::string(); };
    respuestas.alFallar = [](const Outbox::Registro& r, const HttpResult& h) {
      switch (r.tipo) {
        case Outbox::Tipo::usuario: return LogFallo(h, "Data could not be uploaded, try another user name");
        case Outbox::Tipo::partida: return LogFallo(h, "Data (partida) could not be uploaded");
        case Outbox::Tipo::partidaFinal: return LogFallo(h, "Data could not be uploaded");
        case Outbox::Tipo::estadistica: return LogFallo(h, "Data (subpartida) could not be uploaded");
        case Outbox::Tipo::evento: return Log::Info("Events could not be uploaded: " + h.error);
        case Outbox::Tipo::clase: return Log::Info("The class's changes could not be uploaded: " + h.error);
      }
    };
    propio.outbox = std::make_unique<Outbox>(Files::DataDir() + Outbox::kArchivo, std::move(respuestas));
  }
  return *propio.outbox;
}

bool Parametros::RegistroEnCurso(int32_t slot) {
  return guardoABaseDeDatos && Buzon().RegistroPendienteDe(slot) != nullptr;
}

void Parametros::Enlazar(const std::string& campo, const std::string& registro, FormFields& form,
                         std::vector<Outbox::Enlace>& enlaces) {
  if (registro.empty()) return;
  if (std::optional<int32_t> n = Buzon().Numero(registro)) {
    for (auto& [nombre, valor] : form)
      if (nombre == campo) valor = Num(*n);
    return;
  }
  enlaces.push_back({campo, registro});
}

void Parametros::SaveUsuario(int32_t slot) {
  const std::string fechaAlta = Clock::Now().Format();
  if (!guardoABaseDeDatos) return;
  if (slot < 0 || slot >= static_cast<int32_t>(roster.vectorIdsMasivo.size())) slot = kSinRoster;
  FormFields form = Formulario(research::PlayerRecord(), CamposUsuario(investigacion, slot != kSinRoster, fechaAlta));
  Buzon().Agregar(Outbox::Tipo::usuario, std::move(form), {}, slot);
}

void Parametros::SavePartida(const std::string& /*item*/, bool esPartidaNueva) {
  if (!guardoABaseDeDatos) return;
  investigacion.tiempoInicioPartida = Clock::Now();
  Valores valores = CamposPartida(partida, investigacion);
  if (!esPartidaNueva) valores["Id"] = Num(investigacion.idPartida);
  FormFields form =
      Formulario(esPartidaNueva ? research::MatchRecord() : research::MatchFinalRecord(), valores);
  std::vector<Outbox::Enlace> enlaces;
  // The child of a one-player match whose registration has not been answered yet: its number
  // goes into the record once the server has given it.
  if (numeroDeJugadores == 1 && roster.jugadorElegido)
    if (const Outbox::Registro* registro = Buzon().RegistroPendienteDe(roster.jugadorActual))
      Enlazar("IdUsuario2", registro->id, form, enlaces);
  if (esPartidaNueva) {
    investigacion.partidaActual = Buzon().Agregar(Outbox::Tipo::partida, std::move(form), std::move(enlaces));
    investigacion.idPartida = 0;
  } else {
    Enlazar("Id", investigacion.partidaActual, form, enlaces);
    Buzon().Agregar(Outbox::Tipo::partidaFinal, std::move(form), std::move(enlaces));
  }
}

void Parametros::SaveSubpartida() {
  investigacion.tiempo1 = Duracion(partida.marcaInicioSubpartida, partida.marcaFinFase1, "tiempo1");
  investigacion.tiempo2 = Duracion(partida.marcaFinFase1, partida.marcaFinFase2, "tiempo2");
  investigacion.vectorPosiciones = PasarArrayToString(partida.vectorPosicionesInts);
  investigacion.vectorEjecutado = PasarListToString(partida.vectorEjecutadoInts);
  if (!guardoABaseDeDatos) return;
  FormFields form = Formulario(research::LevelRecord(), {
      {"IdPartida", Num(investigacion.idPartida)},
      {"Nivel", Num(partida.nivel)},
      {"TiempoInicio", partida.tiempoInicioSubpartida.Format()},
      {"Tiempo1", Num(investigacion.tiempo1)},
      {"Tiempo2", Num(investigacion.tiempo2)},
      {"PasosProp", Num(partida.pasosPropuestos)},
      {"PasosDados", Num(partida.pasosDados)},
      {"PasosOptimo", Num(partida.pasosOptimo)},
      {"VectorPosiciones", investigacion.vectorPosiciones},
      {"VectorProp", investigacion.vectorPropuesto},
      {"VectorEjecutado", investigacion.vectorEjecutado},
      {"VectorOptimo", "NA"},
      {"Ganador", Num(partida.ganador)},
  });
  std::vector<Outbox::Enlace> enlaces;
  Enlazar("IdPartida", investigacion.partidaActual, form, enlaces);
  Buzon().Agregar(Outbox::Tipo::estadistica, std::move(form), std::move(enlaces));
}

bool Parametros::LeerIdDeRespuesta(const std::string& texto, bool guardarItems, int32_t* id) {
  std::vector<std::string> piezas = BaseDatos::Separar(texto);
  if (guardarItems) investigacion.TomarItems(piezas);
  if (piezas.size() < 2) return false;
  if (guardarItems) Log::Detail(piezas[1]);
  std::optional<std::string> valor = BaseDatos::GetDataValue(piezas[1], "Id");
  if (!valor) return false;
  *id = BaseDatos::ConvertirAInt(*valor);
  return true;
}

std::optional<int32_t> Parametros::LeerRespuesta(const Outbox::Registro& registro, const HttpResult& r) {
  const std::string texto = BaseDatos::TextoUtf8(r.body);
  int32_t n = 0;
  switch (registro.tipo) {
    case Outbox::Tipo::usuario: {
      Log::Info("Form upload complete!");
      Log::Detail(texto);
      if (!LeerIdDeRespuesta(texto, false, &n)) return std::nullopt;
      // The number belongs to the slot that registered, even when another child plays by now,
      // and reaches the roster file at once.
      const int32_t slot = registro.slot;
      investigacion.newIdNum = n;
      if (slot >= 0 && slot < static_cast<int32_t>(roster.vectorIdsMasivo.size())) roster.vectorIdsMasivo[slot] = n;
      investigacion.newIdNum = 0;
      if (slot == Outbox::kSlotQuitado) {
        Log::Info("Registration " + registro.id + " answered for a child no longer on the roster");
      } else if (slot < 0) {
        investigacion.idNum2 = n;
        investigacion.ultimoIdRegistrado = n;
      } else {
        if (slot == roster.jugadorActual && roster.jugadorElegido) investigacion.idNum2 = n;
        roster.SaveGamePrefs();
      }
      return n;
    }
    case Outbox::Tipo::partida:
      Log::Info("Form upload complete!, se ha guardado una partida nueva en BBDD");
      Log::Detail(texto);
      Log::Detail(texto);
      if (!LeerIdDeRespuesta(texto, true, &n)) return std::nullopt;
      // A late reply of an earlier match never becomes the number of the match now played.
      if (registro.id == investigacion.partidaActual) investigacion.idPartida = n;
      return n;
    case Outbox::Tipo::partidaFinal:
      Log::Info("Form upload complete (partida final)!");
      return std::nullopt;
    case Outbox::Tipo::estadistica:
      Log::Info("Form upload complete! (subpartida)");
      Log::Detail(texto);
      Log::Detail(texto);
      if (LeerIdDeRespuesta(texto, true, &n)) investigacion.idSubpartida = n;
      return std::nullopt;
    case Outbox::Tipo::evento:
      return std::nullopt;
    case Outbox::Tipo::clase:
      // The reply is the class after the changes: it comes into the roster at once.
      ++respuestasDeClase;
      if (clase.LeerRespuesta(texto)) {
        clase.Guardar();
        AplicarClase(registro.id);
        roster.SaveGamePrefs();
      }
      return std::nullopt;
  }
  return std::nullopt;
}
