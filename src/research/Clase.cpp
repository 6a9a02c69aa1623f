/*
 * Keeps the device's class: a six-character code and the children from the last accepted reply.
 * Lector walks the JSON once by index, LeerCompra and LeerNino build records on top of it, and
 * LeerRespuesta swaps the children in only after the whole text has been read. Guardar writes the
 * code on the first line and the raw reply after it, and Cargar reads that back through the same
 * parser. LeerRespuesta does not save, so a new reply reaches the disk only with a later Guardar.
 */
#include "research/Clase.h"

#include <cctype>

#include "platform/Files.h"
#include "platform/Log.h"

namespace {

constexpr const char* kAlfabeto = "ACDEFGHJKMNPQRTUVWXY34679";
constexpr size_t kLargoCodigo = 6;

// A small reader for the class reply's JSON: objects, arrays, strings, whole numbers.
class Lector {
 public:
  explicit Lector(const std::string& t) : t_(t) {}
  void Espacios() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  // Moves on only when the character matches, so callers can try one alternative after another;
  // leading blanks are skipped either way.
  bool Es(char c) {
    Espacios();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Texto(std::string& out) {
    if (!Es('"')) return false;
    out.clear();
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      if (c == '\\') {
        if (i_ >= t_.size()) return false;
        // The escaped character is taken as it stands, so an escaped quote joins the text without
        // ending it.
        c = t_[i_++];
        if (c == 'u') return false;  // the server never writes these
      }
      out.push_back(c);
    }
    // The loop also stops at the end of the input; an unclosed string then fails here.
    return Es('"');
  }
  bool Numero(int32_t& out) {
    Espacios();
    size_t inicio = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    int64_t v = 0;
    while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) {
      v = v * 10 + (t_[i_++] - '0');
      // Checked after each digit in 64 bits, so v cannot overflow. The same limit holds for
      // negatives: -2147483647 is the lowest accepted.
      if (v > INT32_MAX) return false;
    }
    // No digits at all, or a lone minus sign, is not a number.
    if (i_ == inicio || (i_ == inicio + 1 && t_[inicio] == '-')) return false;
    out = static_cast<int32_t>(t_[inicio] == '-' ? -v : v);
    return true;
  }
  // Skips a value of any kind.
  bool Saltar() {
    Espacios();
    std::string s;
    int32_t n;
    // Only peeks at the quote, since Texto has to consume it itself.
    if (i_ < t_.size() && t_[i_] == '"') return Texto(s);
    if (Es('[')) {
      if (Es(']')) return true;
      do {
        if (!Saltar()) return false;
      } while (Es(','));
      return Es(']');
    }
    if (Es('{')) {
      if (Es('}')) return true;
      do {
        if (!Texto(s) || !Es(':') || !Saltar()) return false;
      } while (Es(','));
      return Es('}');
    }
    for (const char* palabra : {"true", "false", "null"}) {
      std::string p(palabra);
      if (t_.compare(i_, p.size(), p) == 0) {
        i_ += p.size();
        return true;
      }
    }
    return Numero(n);
  }
  bool Fin() {
    Espacios();
    return i_ == t_.size();
  }

 private:
  // Held by reference: the text must outlive the reader.
  const std::string& t_;
  size_t i_ = 0;
};

// Fields may come in any order, unknown ones are skipped, and a missing one keeps the value the
// caller passed in. The last of two equal fields wins.
bool LeerCompra(Lector& l, std::pair<std::string, int32_t>& compra) {
  if (!l.Es('{')) return false;
  std::string campo;
  if (l.Es('}')) return true;
  do {
    if (!l.Texto(campo) || !l.Es(':')) return false;
    if (campo == "kind") {
      if (!l.Texto(compra.first)) return false;
    } else if (campo == "item") {
      if (!l.Numero(compra.second)) return false;
    } else if (!l.Saltar()) {
      return false;
    }
  } while (l.Es(','));
  return l.Es('}');
}

// On failure n may be half filled, so the caller must discard it. Purchases are appended to the
// list rather than replacing it.
bool LeerNino(Lector& l, NinoDeClase& n) {
  if (!l.Es('{')) return false;
  std::string campo;
  if (l.Es('}')) return true;
  do {
    if (!l.Texto(campo) || !l.Es(':')) return false;
    bool ok = true;
    if (campo == "picture") ok = l.Texto(n.dibujo);
    else if (campo == "nickname") ok = l.Texto(n.apodo);
    else if (campo == "player") ok = l.Numero(n.numero);
    else if (campo == "points") ok = l.Numero(n.puntos);
    else if (campo == "purchases") {
      ok = l.Es('[');
      if (ok && !l.Es(']')) {
        do {
          std::pair<std::string, int32_t> compra;
          ok = LeerCompra(l, compra);
          if (ok) n.compras.push_back(compra);
        } while (ok && l.Es(','));
        ok = ok && l.Es(']');
      }
    } else {
      ok = l.Saltar();
    }
    if (!ok) return false;
  } while (l.Es(','));
  return l.Es('}');
}

}  // namespace

const FieldTable<NinoDeClase>& NinoDeClase::Table() {
  static const FieldTable<NinoDeClase> table{
      {"dibujo", &NinoDeClase::dibujo},
      {"apodo", &NinoDeClase::apodo},
      {"numero", &NinoDeClase::numero},
      {"puntos", &NinoDeClase::puntos},
      // Each purchase as {"tipo", "item"}.
      FieldTable<NinoDeClase>::Field::Keys([](const NinoDeClase& n, Fields& f) {
        JsonWriter& w = f.Writer();
        w.Key("compras");
        w.BeginArray();
        for (const auto& [tipo, item] : n.compras) {
          w.BeginObject();
          w.Key("tipo");
          w.String(tipo);
          w.Key("item");
          w.Int(item);
          w.EndObject();
        }
        w.EndArray();
      }),
  };
  return table;
}

const FieldTable<ClaseDelDispositivo>& ClaseDelDispositivo::Table() {
  static const FieldTable<ClaseDelDispositivo> table{
      {"codigo", &ClaseDelDispositivo::codigo},
      {"ninos", &ClaseDelDispositivo::ninos, NinoDeClase::Table()},
      {"ultimaRespuesta", &ClaseDelDispositivo::ultimaRespuesta_},
  };
  return table;
}

// Returns the code in its stored form, or an empty string if it is not valid: "acd-3 4e" becomes
// "ACD34E". One foreign character or a seventh valid one refuses the whole text instead of
// trimming it.
std::string ClaseDelDispositivo::Normalizar(const std::string& escrito) {
  std::string codigo;
  for (char c : escrito) {
    if (c == ' ' || c == '-') continue;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::string(kAlfabeto).find(c) == std::string::npos || codigo.size() == kLargoCodigo) return "";
    codigo.push_back(c);
  }
  return codigo.size() == kLargoCodigo ? codigo : "";
}

void ClaseDelDispositivo::Unirse(const std::string& codigoNuevo) {
  // Joining the same class again keeps its children and writes nothing.
  if (codigoNuevo == codigo) return;
  codigo = codigoNuevo;
  // The old children and reply go before saving, so the file never pairs the new code with another
  // class's list.
  ninos.clear();
  ultimaRespuesta_.clear();
  Guardar();
}

// 0 never matches, even if a child carries it. The pointer leads into ninos and is good only until
// that list changes, as in LeerRespuesta, Unirse or Cargar.
const NinoDeClase* ClaseDelDispositivo::Nino(int32_t numero) const {
  for (const NinoDeClase& n : ninos)
    if (n.numero == numero && numero != 0) return &n;
  return nullptr;
}

bool ClaseDelDispositivo::LeerRespuesta(const std::string& json) {
  Lector l(json);
  // Filled apart from ninos, so a reply that fails halfway leaves the current children and stored
  // reply untouched.
  std::vector<NinoDeClase> leidos;
  bool ok = l.Es('{');
  bool conNinos = false;
  std::string campo;
  if (ok && !l.Es('}')) {
    do {
      ok = l.Texto(campo) && l.Es(':');
      if (!ok) break;
      if (campo == "children") {
        conNinos = true;
        ok = l.Es('[');
        if (ok && !l.Es(']')) {
          do {
            NinoDeClase n;
            ok = LeerNino(l, n);
            if (ok) leidos.push_back(std::move(n));
          } while (ok && l.Es(','));
          ok = ok && l.Es(']');
        }
      } else {
        ok = l.Saltar();
      }
    } while (ok && l.Es(','));
    ok = ok && l.Es('}');
  }
  // "children" must be present and nothing may follow the closing brace. {} is refused, while
  // {"children":[]} is accepted and empties the list.
  if (!ok || !conNinos || !l.Fin()) return false;
  ninos = std::move(leidos);
  ultimaRespuesta_ = json;
  return true;
}

void ClaseDelDispositivo::Cargar() {
  // Cleared first, so each early return below leaves the device without a class.
  codigo.clear();
  ninos.clear();
  const std::string ruta = Files::DataDir() + kArchivo;
  if (!Files::Exists(ruta)) return;
  std::optional<std::string> texto = Files::ReadAll(ruta, kMaximoArchivo);
  if (!texto) {
    Log::Info("The class file could not be read; the device plays without its class");
    return;
  }
  // Only the first line break separates, so the reply may contain others. Without one, substr
  // takes the whole text as the code and no children are read.
  const size_t fin = texto->find('\n');
  const std::string leido = Normalizar(texto->substr(0, fin));
  if (leido.empty()) {
    Log::Info("The class file holds no class code; the device plays without its class");
    return;
  }
  // Set before the children are read, so a damaged or empty reply, as right after Unirse, still
  // leaves the device in its class.
  codigo = leido;
  if (fin != std::string::npos && !LeerRespuesta(texto->substr(fin + 1)))
    Log::Info("The class file's children could not be read; they come with the next reply");
}

void ClaseDelDispositivo::Guardar() const {
  const std::string error = Files::WriteAtomic(Files::DataDir() + kArchivo, codigo + "\n" + ultimaRespuesta_);
  // A failed save is only logged; the class in memory stays in use.
  if (!error.empty()) Log::Info("The class file could not be saved: " + error);
}
