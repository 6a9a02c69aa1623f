// The research records: forms built when the record is made, sent as form posts, replies read
// when they arrive.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/Http.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "research/Research.h"
#include "state/Parametros.h"

namespace {
// Logged only for failures of kind NetworkFailure; the other failures use the text each upload
// passes to LogFallo.
constexpr const char* kSinConexion = "Data could not be uploaded, is the device connected to the Internet?";

std::string Num(int32_t v) { return std::to_string(v); }

// The fields shared by the match-begins and match-ends records.
void CamposPartida(const Parametros& p, FormFields& form) {
  // Appended at the end of the form, so the "Id" that SavePartida puts in first for a match end
  // keeps its place ahead of these fields.
  form.insert(form.end(), {
                              {"Dispositivo", p.dispositivo},
                              {"FechaHora", p.tiempoInicioPartida.Format()},
                              {"IdUsuario1", Num(p.idNum1)},
                              {"IdUsuario2", Num(p.idNum2)},
                              {"Puntuacion1", Num(p.intScore1)},
                              {"Puntuacion2", Num(p.intScore2)},
                              {"AnimoPre1", Num(p.animoPre1)},
                              {"AnimoPre2", Num(p.animoPre2)},
                              {"AnimoPos1", Num(p.animoPos1)},
                              {"AnimoPos2", Num(p.animoPos2)},
                              {"Ganadas1", Num(p.partidasWinPlayer1)},
                              {"Ganadas2", Num(p.partidasWinPlayer2)},
                          });
}

// Length of a phase in whole milliseconds, without sign, halves to the even neighbour. A phase
// beyond the 32-bit range is stored as the largest value, with a note in the log.
int32_t Duracion(const DateTime& desde, const DateTime& hasta, const char* campo) {
  int64_t micros = 0;
  // The builtin returns true when the difference does not fit in 64 bits. ms then stays 0 and the
  // flag alone leads to the largest value below.
  bool desborda = __builtin_sub_overflow(hasta.micros, desde.micros, &micros);
  double ms = 0;
  if (!desborda) {
    // |micros| / 1000 without overflowing at the most negative value.
    ms = std::fabs(static_cast<double>(micros)) / 1000.0;
    // Halves go to the even neighbour under the default rounding mode: 1500 microseconds are 1.5
    // ms and give 2, and 2500 are 2.5 ms and also give 2.
    ms = std::nearbyint(ms);
  }
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Checked before the cast, because converting a double outside the int32_t range is undefined
  // behaviour. The limit, 2147483647 ms, is a little under 25 days and is exact in a double.
  if (desborda || ms > kMax) {
    Log::Info(std::string(campo) + " fuera del rango de 32 bits, se guarda " + Num(std::numeric_limits<int32_t>::max()) +
              " ms");
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(ms);
}

// Logs the error of the request first, then one readable line: the connection hint when the
// network failed, or the caller's own text for any other failure.
void LogFallo(const HttpResult& r, const char* fallo) {
  Log::Info(r.error);
  Log::Info(r.kind == HttpResult::Kind::NetworkFailure ? kSinConexion : fallo);
}
}  // namespace

// Copies the player's data into the form at the moment of the call, so a change of child while the
// post is under way does not alter what is sent. The slot travels with the task, which uses it to
// store the number from the reply.
void Parametros::SaveUsuario(int32_t slot) {
  const std::string fechaAlta = Clock::Now().Format();
  if (!guardoABaseDeDatos) return;
  FormFields form = {
      {"Publicacion", publicacionDescriptiva},
      {"Nombre", nombre},
      {"Exp", Num(experiencia)},
      {"FechaAlta", fechaAlta},
      {"Centro", centro},
      {"ClaseNumero", Num(claseNumero)},
      {"ClaseLetra", claseLetra + "_" + DimeLetraDeEtapa()},
      {"EdadMeses", Num(DimeloEnMeses())},
      {"Genero", Num(genero)},
      {"NecEsp", Num(necesp)},
      {"UsoProg", Num(usoprog)},
      {"UsoDisp", Num(usodisp)},
      {"UsoPlat", Num(usoplat)},
      {"Otros", otros},
  };
  // A slot outside the roster counts as no roster at all: with 5 entries, both 5 and -3 become
  // kSinRoster. The next line checks the size of registroEnCurso separately because it is another
  // vector.
  if (slot < 0 || slot >= static_cast<int32_t>(vectorIdsMasivo.size())) slot = kSinRoster;
  // Marked before the task starts, since the task clears the mark when its reply arrives. Marking
  // afterwards could leave the slot busy if the task had already finished.
  if (slot != kSinRoster && slot < static_cast<int32_t>(registroEnCurso.size())) registroEnCurso[slot] = true;
  StartTask(UploadNuevoUsuario(std::move(form), slot));
}

// A new match is posted without a number, and the reply to it sets idPartida. The match end sends
// that number, so the first reply must have been read before this is called with esPartidaNueva
// false.
void Parametros::SavePartida(const std::string& /*item*/, bool esPartidaNueva) {
  if (!guardoABaseDeDatos) return;
  // Must come before CamposPartida, which formats this time into the form.
  tiempoInicioPartida = Clock::Now();
  FormFields form;
  if (esPartidaNueva) {
    CamposPartida(*this, form);
    StartTask(UploadNuevaPartida(std::move(form)));
  } else {
    form.emplace_back("Id", Num(idPartida));
    CamposPartida(*this, form);
    // The number is handed over by value, so the path built in the task matches the "Id" field
    // even if idPartida changes later.
    StartTask(UploadNuevaPartidaFINAL(std::move(form), idPartida));
  }
}

// The durations and the two vector texts are refreshed even when saving is off, because the check
// comes after them. The three phase times must be set before the call; a phase of 12.5 seconds is
// stored as 12500.
void Parametros::SaveSubpartida() {
  tiempo1 = Duracion(tiempoInicioSubpartida, tiempoFinFase1, "tiempo1");
  tiempo2 = Duracion(tiempoFinFase1, tiempoFinFase2, "tiempo2");
  vectorPosiciones = PasarArrayToString(vectorPosicionesInts);
  vectorEjecutado = PasarListToString(vectorEjecutadoInts);
  if (!guardoABaseDeDatos) return;
  FormFields form = {
      {"IdPartida", Num(idPartida)},
      {"Nivel", Num(nivel)},
      {"TiempoInicio", tiempoInicioSubpartida.Format()},
      {"Tiempo1", Num(tiempo1)},
      {"Tiempo2", Num(tiempo2)},
      {"PasosProp", Num(pasosPropuestos)},
      {"PasosDados", Num(pasosDados)},
      {"PasosOptimo", Num(pasosOptimo)},
      {"VectorPosiciones", vectorPosiciones},
      {"VectorProp", vectorPropuesto},
      {"VectorEjecutado", vectorEjecutado},
      {"VectorOptimo", "NA"},
      {"Ganador", Num(ganador)},
  };
  StartTask(UploadSubpartida(std::move(form)));
}

// Splits the reply and looks for "Id" in its second piece. *id is written only when the result is
// true, so callers keep their old number on a short reply or one without that field.
bool Parametros::LeerIdDeRespuesta(const std::string& texto, bool guardarItems, int32_t* id) {
  std::vector<std::string> piezas = BaseDatos::Separar(texto);
  // Done before the size check, so items takes the pieces of a reply even when it is too short to
  // hold a number.
  if (guardarItems) items = piezas;
  if (piezas.size() < 2) return false;
  if (guardarItems) Log::Info(piezas[1]);
  std::optional<std::string> valor = BaseDatos::GetDataValue(piezas[1], "Id");
  if (!valor) return false;
  *id = BaseDatos::ConvertirAInt(*valor);
  return true;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle across the co_await.
Task Parametros::UploadNuevoUsuario(FormFields form, int32_t slot) {
  HttpResult r = co_await Http::Send(Http::Get().PostForm(Research::BaseUrl() + "/api/usuario", form));
  // The slot may register again from now on, whatever the outcome.
  if (slot != kSinRoster && slot < static_cast<int32_t>(registroEnCurso.size())) registroEnCurso[slot] = false;
  if (r.kind != HttpResult::Kind::Success) {
    LogFallo(r, "Data could not be uploaded, try another user name");
    co_return;
  }
  Log::Info("Form upload complete!");
  const std::string texto = BaseDatos::TextoUtf8(r.body);
  Log::Info(texto);
  int32_t n = 0;
  if (!LeerIdDeRespuesta(texto, false, &n)) co_return;
  // The number belongs to the slot that registered, even when another child plays by now.
  newIdNum = n;
  // The range is checked again because the roster may have changed size while the reply was
  // awaited.
  if (slot != kSinRoster && slot < static_cast<int32_t>(vectorIdsMasivo.size())) vectorIdsMasivo[slot] = n;
  newIdNum = 0;
  // Without a roster slot the new number goes straight to player 2 and is remembered as the last
  // one registered. With a slot, idNum2 changes only if that child is still the current player.
  if (slot == kSinRoster) {
    idNum2 = n;
    ultimoIdRegistrado = n;
  } else if (slot == jugadorActual) {
    idNum2 = n;
  }
}

Task Parametros::UploadNuevaPartida(FormFields form) {
  HttpResult r = co_await Http::Send(Http::Get().PostForm(Research::BaseUrl() + "/api/partida", form));
  if (r.kind != HttpResult::Kind::Success) {
    LogFallo(r, "Data (partida) could not be uploaded");
    co_return;
  }
  Log::Info("Form upload complete!, se ha guardado una partida nueva en BBDD");
  const std::string texto = BaseDatos::TextoUtf8(r.body);
  Log::Info(texto);
  Log::Info(texto);
  int32_t id = 0;
  // This number is what SaveSubpartida and the match end send afterwards. It changes only when the
  // reply can be read.
  if (LeerIdDeRespuesta(texto, true, &id)) idPartida = id;
}

// The reply's body is not read, since the match already has its number and only success or failure
// matters here.
Task Parametros::UploadNuevaPartidaFINAL(FormFields form, int32_t id) {
  HttpResult r = co_await Http::Send(Http::Get().PostForm(Research::BaseUrl() + "/api/partida/" + Num(id), form));
  if (r.kind != HttpResult::Kind::Success) {
    LogFallo(r, "Data could not be uploaded");
    co_return;
  }
  Log::Info("Form upload complete (partida final)!");
}

Task Parametros::UploadSubpartida(FormFields form) {
  HttpResult r = co_await Http::Send(Http::Get().PostForm(Research::BaseUrl() + "/api/estadistica", form));
  if (r.kind != HttpResult::Kind::Success) {
    LogFallo(r, "Data (subpartida) could not be uploaded");
    co_return;
  }
  Log::Info("Form upload complete! (subpartida)");
  const std::string texto = BaseDatos::TextoUtf8(r.body);
  Log::Info(texto);
  Log::Info(texto);
  int32_t id = 0;
  // Passing true also replaces items with the pieces of this reply, as the reply to a new match
  // does.
  if (LeerIdDeRespuesta(texto, true, &id)) idSubpartida = id;
}
