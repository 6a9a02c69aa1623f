// The reader of the research server's replies on arbitrary bodies: the text the game keeps is
// valid UTF-8, the pieces join back to it, and a record number is read only from a decimal
// number within 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "state/Parametros.h"

namespace {
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 9;
    if (n == 9 || s.size() - i <= n) return n == 0;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1f) : n == 2 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

// The number a text names when it is a decimal integer within 32 bits (blanks around it and
// one sign allowed), else 0: what the reader must give.
int32_t Expected(const std::string& t) {
  const size_t b = t.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return 0;
  const size_t e = t.find_last_not_of(" \t\r\n\v\f");
  std::string s = t.substr(b, e - b + 1);
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') negative = s[0] == '-', s.erase(0, 1);
  if (s.empty()) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > int64_t{1} << 32) return 0;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (Log::SetEcho(false), true);
  (void)quiet;
  Log::Clear();
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string texto = BaseDatos::TextoUtf8(body);
  if (!ValidUtf8(texto) || texto.size() > 3 * body.size()) std::abort();
  if (ValidUtf8(body) && texto != body) std::abort();

  const std::vector<std::string> piezas = BaseDatos::Separar(texto);
  std::string joined;
  for (size_t i = 0; i < piezas.size(); ++i) joined += (i ? "," : "") + piezas[i];
  if (joined != texto) std::abort();

  for (const std::string& pieza : piezas) {
    std::optional<std::string> valor = BaseDatos::GetDataValue(pieza, "Id");
    if (valor && valor->size() > pieza.size()) std::abort();
    if (valor && BaseDatos::ConvertirAInt(*valor) != Expected(*valor)) std::abort();
  }
  if (BaseDatos::ConvertirAInt(texto) != Expected(texto)) std::abort();

  static Parametros p;
  int32_t id = -12345;
  const bool leido = p.LeerIdDeRespuesta(texto, true, &id);
  if (!leido && id != -12345) std::abort();
  return 0;
}
