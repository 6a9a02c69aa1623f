/*
 * Asks the research server whether a player number exists and takes its replies apart.
 * ComprobarUsuario stores the question and starts GetText, a coroutine that waits for the HTTP
 * reply, cleans it to valid UTF-8, splits it at commas and reports through alComprobar. pedido1
 * and pedido2 hold the latest question per position, so a late answer to an older one is neither
 * reported nor stored as the player's number. The one instance survives scene loads and is reached
 * through bbdd.
 */
#include "research/BaseDatos.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Engine.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "research/EstadoParaInvestigacion.h"
#include "research/Records.h"
#include "research/Research.h"

void BaseDatos::Awake() {
  // The first instance stays; a later one, such as from a reloaded scene, destroys its own object.
  if (bbdd && bbdd != this) {
    Engine::Get().Destroy(gameObject());
    return;
  }
  if (!bbdd) {
    Engine::Get().KeepAcrossLoads(gameObject());
    bbdd = this;
  }
}

BaseDatos::~BaseDatos() {
  // A duplicate being destroyed must leave the pointer to the surviving instance alone.
  if (bbdd == this) bbdd = nullptr;
}

void BaseDatos::ComprobarUsuario(int32_t numero, int32_t id) {
  numeroUsuario = numero;
  idUsuario = id;
  (numero == 1 ? pedido1 : pedido2) = id;
  // Comes after the stores, because GetText copies them when it starts. Ask for 12 and then 15 at
  // position 1: pedido1 is 15, so the reply for 12 no longer matches and is dropped.
  StartTask(GetText());
}

Task BaseDatos::GetText() {
  // The address, the number and the player position belong to this lookup, whatever later
  // calls store.
  const int32_t posicion = numeroUsuario;
  const int32_t id = idUsuario;
  const std::string url = Research::BaseUrl() + std::string(research::kPlayerLookupPrefix) + std::to_string(id);
  Log::Info(url);
  HttpResult r = co_await Http::Send(Http::Get().Get(url));
  // Only the answer to the latest question for this position counts.
  auto vigente = [&] { return bbdd == this && (posicion == 1 ? pedido1 : pedido2) == id; };
  auto responder = [&](bool encontrado) {
    if (vigente() && alComprobar) alComprobar(posicion, encontrado);
  };
  // A failed request is reported just like an unknown number: encontrado is false.
  if (r.kind != HttpResult::Kind::Success) {
    Log::Info(r.error);
    responder(false);
    co_return;
  }
  const std::string texto = TextoUtf8(r.body);
  Log::Detail(texto);
  Log::Detail(texto);
  items = Separar(texto);
  // Empty pieces count, so "a,b,c" has three and means not found, while "a,b,c," has four and
  // passes.
  if (items.size() < 4) {
    responder(false);
    co_return;
  }
  Log::Detail(items[3]);
  // A lookup sets its own player's number only.
  EstadoParaInvestigacion* p = EstadoParaInvestigacion::actual;
  // Stored before responder runs, so the listener already sees the new number.
  if (p && vigente()) p->PonerNumeroDeJugador(posicion, id);
  responder(true);
}

std::optional<std::string> BaseDatos::GetDataValue(const std::string& data, const std::string& atributo) {
  // The value starts past the name, its closing quote and the colon; an absent name counts as
  // position -1, as the server's readers always have.
  size_t donde = data.find(atributo);
  // For the piece "id":"25" and the name id, the name is found at 1, so the value starts at 1 + 2
  // + 2 = 5 and loses its quotes to give 25.
  size_t inicio = donde == std::string::npos ? atributo.size() + 1 : donde + atributo.size() + 2;
  // A piece ending exactly where the value would start gives an empty string, not nullopt.
  if (data.size() < inicio) return std::nullopt;
  std::string valor = data.substr(inicio);
  Log::Detail(valor);
  size_t fin = valor.find_last_not_of('"');
  valor.erase(fin == std::string::npos ? 0 : fin + 1);
  valor.erase(0, valor.find_first_not_of('"'));
  Log::Detail(valor);
  return valor;
}

// Accepts outer blanks, one sign and digits. " +42 " gives 42; "12a", "-" and 2147483648 give 0,
// so 0 may also mean unreadable.
int32_t BaseDatos::ConvertirAInt(const std::string& texto) {
  size_t b = texto.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return 0;
  size_t e = texto.find_last_not_of(" \t\r\n\v\f");
  std::string t = texto.substr(b, e - b + 1);
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  if (i >= t.size()) return 0;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return 0;
  // strtoll sets errno only on failure, so an older ERANGE must be cleared first.
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// Always returns at least one piece: "a,,b" gives three, and an empty text gives one empty piece.
std::vector<std::string> BaseDatos::Separar(const std::string& texto) {
  std::vector<std::string> piezas;
  size_t inicio = 0;
  while (true) {
    size_t coma = texto.find(',', inicio);
    if (coma == std::string::npos) {
      piezas.push_back(texto.substr(inicio));
      return piezas;
    }
    piezas.push_back(texto.substr(inicio, coma - inicio));
    inicio = coma + 1;
  }
}

std::string BaseDatos::TextoUtf8(const std::string& body) {
  static const std::string kReemplazo = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  const size_t n = body.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(body[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (no overlong forms, surrogates or values
    // past U+10FFFF).
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    // k counts the bytes accepted so far, the lead included. In E2 82 41 it stops at 2: one
    // replacement is written and 41 is read afresh as "A".
    size_t k = 1;
    if (len) {
      for (; k < len && i + k < n; ++k) {
        unsigned char c = byte(i + k);
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
      }
    }
    if (len && k == len) {
      out.append(body, i, len);
    } else {
      // The longest valid start of a sequence becomes one replacement character.
      out += kReemplazo;
    }
    // Moves on by at least one byte, so the loop ends on any input.
    i += len ? k : 1;
  }
  return out;
}

const FieldTable<BaseDatos>& BaseDatos::Table() {
  static const FieldTable<BaseDatos> table{
      {"items", &BaseDatos::items},
      {"nombreUsuario", &BaseDatos::nombreUsuario},
      {"numeroUsuario", &BaseDatos::numeroUsuario},
      {"idUsuario", &BaseDatos::idUsuario},
      {"pedido1", &BaseDatos::pedido1},
      {"pedido2", &BaseDatos::pedido2},
  };
  return table;
}
