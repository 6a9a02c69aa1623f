// The journal is a text file of lines, each "<crc32> <entry>": "R" a record made, "A" a record
// acknowledged (with the number the server gave it), "X" a record set aside (with the reason),
// "F" a failed attempt (how many so far, and why), "Q" one put back in the queue, "S" the roster
// slot a waiting registration belongs to now, "N" a number kept when the journal was written anew.
// Appends are made durable before the record they hold is sent; a line torn by a kill is the
// last one and is dropped on reading, and so is its record, which had not been sent yet.
#include "research/Outbox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "platform/Clock.h"
#include "platform/JournalFile.h"
#include "platform/Log.h"
#include "research/Records.h"
#include "research/Research.h"

namespace {

uint32_t Crc32(const std::string& s) {
  static const std::array<uint32_t, 256> tabla = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) c = tabla[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// A text percent-encoded as a form value, so it holds no space or newline.
std::string Codificar(const std::string& s) {
  std::string par = Http::EncodeForm({{s, ""}});
  par.pop_back();  // the "=" of the empty value
  return par;
}

std::optional<std::string> Decodificar(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::vector<std::string> Partir(const std::string& s, char sep) {
  std::vector<std::string> piezas;
  size_t inicio = 0;
  while (true) {
    size_t fin = s.find(sep, inicio);
    piezas.push_back(s.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio));
    if (fin == std::string::npos) return piezas;
    inicio = fin + 1;
  }
}

std::string LineaDeRegistro(const Outbox::Registro& r) {
  std::string enlaces;
  for (const auto& e : r.enlaces) enlaces += (enlaces.empty() ? "" : ";") + e.campo + "=" + e.registro;
  std::string form = Http::EncodeForm(r.form);
  return "R " + r.id + " " + std::to_string(static_cast<int>(r.tipo)) + " " + std::to_string(r.slot) + " " +
         (enlaces.empty() ? "-" : enlaces) + " " + (form.empty() ? "-" : form);
}

std::optional<Outbox::Registro> LeerRegistro(const std::vector<std::string>& p) {
  if (p.size() != 6) return std::nullopt;
  Outbox::Registro r;
  r.id = p[1];
  int tipo = std::atoi(p[2].c_str());
  if (tipo < 0 || tipo > 5 || r.id.empty()) return std::nullopt;
  r.tipo = static_cast<Outbox::Tipo>(tipo);
  r.slot = std::atoi(p[3].c_str());
  if (p[4] != "-") {
    for (const std::string& e : Partir(p[4], ';')) {
      size_t igual = e.find('=');
      if (igual == std::string::npos) return std::nullopt;
      r.enlaces.push_back({e.substr(0, igual), e.substr(igual + 1)});
    }
  }
  if (p[5] != "-") {
    for (const std::string& par : Partir(p[5], '&')) {
      size_t igual = par.find('=');
      if (igual == std::string::npos) return std::nullopt;
      auto nombre = Decodificar(par.substr(0, igual));
      auto valor = Decodificar(par.substr(igual + 1));
      if (!nombre || !valor) return std::nullopt;
      r.form.emplace_back(*nombre, *valor);
    }
  }
  return r;
}

std::string PrefijoDeEstaEjecucion() {
  // Random per run of the game, so record ids never repeat across runs or devices.
  std::random_device azar;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x%08x", azar(), azar());
  return buf;
}

// An encoded form with the value of field `campo` set to `n`. Names and values are
// percent-encoded, so '&' and '=' only ever separate them.
std::string ConCampo(const std::string& codificado, const std::string& campo, int32_t n) {
  std::string out;
  for (const std::string& par : Partir(codificado, '&')) {
    if (!out.empty()) out += '&';
    out += par.rfind(campo + "=", 0) == 0 ? campo + "=" + std::to_string(n) : par;
  }
  return out;
}

bool CreaNumero(Outbox::Tipo t) { return t == Outbox::Tipo::usuario || t == Outbox::Tipo::partida; }

constexpr size_t kCreadosRecordados = 16;

}  // namespace

Outbox::Outbox(std::string ruta, Respuestas respuestas)
    : ruta_(std::move(ruta)),
      respuestas_(std::move(respuestas)),
      archivo_(std::make_unique<JournalFile>(ruta_,
                                             [this](const std::string& texto, const std::string& error) {
                                               Apartar(Leer(texto), error);
                                             })),
      prefijo_(PrefijoDeEstaEjecucion()) {
  Http::Get().SetPartingSource({[this] { return Despedida(); }, [this] { return Esperando(); }, [this] { Despertar(); }});
}

Outbox::~Outbox() {
  Http::Get().SetPartingSource({});
  Volcar();
  // A last try for what the disk refused, before the journal's worker lets its queue finish.
  const uint64_t fallo = archivo_->LastFailed();
  if (cargado_ && fallo != 0 && fallo >= ultimaReescritura_) Reescribir();
}

std::string Outbox::Agregar(Tipo tipo, FormFields form, std::vector<Enlace> enlaces, int32_t slot) {
  Registro r;
  r.id = prefijo_ + "." + std::to_string(++contador_);
  r.tipo = tipo;
  r.slot = slot;
  r.form = std::move(form);
  r.enlaces = std::move(enlaces);
  // The worker reads the journal before it takes any write, so the record may be queued now.
  Escribir(LineaDeRegistro(r));
  Volcar();
  r.escrito = ultimaEscritura_;
  (cargado_ ? cola_ : nuevos_).push_back(std::move(r));
  std::string id = (cargado_ ? cola_ : nuevos_).back().id;
  if (tipo == Tipo::evento && cargado_) Recortar();
  Volcar();
  return id;
}

size_t Outbox::EventosEn(const Registro& r) {
  if (r.tipo != Tipo::evento) return 0;
  return static_cast<size_t>(std::count_if(r.form.begin(), r.form.end(),
                                           [](const auto& campo) { return campo.first == research::kEventField; }));
}

void Outbox::Recortar() {
  size_t total = 0;
  for (const Registro& r : cola_) total += EventosEn(r);
  if (total <= kEventosMaximos) return;
  size_t quitados = 0;
  // The oldest event records go first; a record being sent stays.
  for (auto it = cola_.begin(); it != cola_.end() && total > kEventosMaximos;) {
    if (it->tipo != Tipo::evento || Volando(it->id)) {
      ++it;
      continue;
    }
    const size_t n = EventosEn(*it);
    total -= n;
    quitados += n;
    // Noted as acknowledged: the record leaves the journal when it is next read or written.
    Escribir("A " + it->id + " 0");
    it = cola_.erase(it);
  }
  if (quitados > 0)
    Log::Info("The research journal holds more than " + std::to_string(kEventosMaximos) + " events: the oldest " +
              std::to_string(quitados) + " were dropped");
}

void Outbox::Escribir(const std::string& linea) {
  porEscribir_ += Hex8(Crc32(linea)) + " " + linea + "\n";
  ++lineasEscritas_;
}

void Outbox::Volcar() {
  if (porEscribir_.empty()) return;
  ultimaEscritura_ = archivo_->Append(std::move(porEscribir_));
  porEscribir_.clear();
}

bool Outbox::Volando(const std::string& id) const {
  return std::any_of(enVuelo_.begin(), enVuelo_.end(), [&](const EnVuelo& v) { return v.id == id; });
}

Outbox::Lectura Outbox::Leer(const std::string& texto) {
  Lectura l;
  std::map<std::string, size_t> donde;
  std::vector<std::string> lineas = Partir(texto, '\n');
  // The text after the last newline is a line the writer did not finish.
  lineas.pop_back();
  for (const std::string& linea : lineas) {
    bool ok = linea.size() > 9 && linea[8] == ' ' && Hex8(Crc32(linea.substr(9))) == linea.substr(0, 8);
    std::vector<std::string> p = ok ? Partir(linea.substr(9), ' ') : std::vector<std::string>{};
    if (ok && p[0] == "R") {
      std::optional<Registro> r = LeerRegistro(p);
      if (r && donde.count(r->id)) continue;  // the same record written again after a failed write
      if (r) {
        donde[r->id] = l.registros.size();
        l.registros.push_back(std::move(*r));
        continue;
      }
    } else if (ok && p[0] == "F" && p.size() == 4 && donde.count(p[1])) {
      Registro& r = l.registros[donde[p[1]]];
      r.intentos = std::atoi(p[2].c_str());
      r.motivo = Decodificar(p[3]).value_or(p[3]);
      continue;
    } else if (ok && p[0] == "S" && p.size() == 3 && donde.count(p[1])) {
      l.registros[donde[p[1]]].slot = std::atoi(p[2].c_str());
      continue;
    } else if (ok && p[0] == "Q" && p.size() == 2 && donde.count(p[1])) {
      l.registros[donde[p[1]]].apartado = false;
      continue;
    } else if (ok && (p[0] == "A" || p[0] == "X") && p.size() == 3 && donde.count(p[1])) {
      Registro& r = l.registros[donde[p[1]]];
      if (p[0] == "A") {
        if (CreaNumero(r.tipo)) l.numeros[r.id] = std::atoi(p[2].c_str());
        r.id.clear();  // acknowledged: leaves the queue below
      } else {
        r.apartado = true;
        r.motivo = Decodificar(p[2]).value_or(p[2]);
      }
      continue;
    } else if (ok && p[0] == "N" && p.size() == 3) {
      l.numeros[p[1]] = std::atoi(p[2].c_str());
      continue;
    }
    l.roto = true;
  }
  std::erase_if(l.registros, [](const Registro& r) { return r.id.empty(); });
  return l;
}

void Outbox::Apartar(Lectura l, const std::string& error) {
  // On the journal's worker: what could be read goes on; a damaged file is kept aside, as it
  // was, for a person to look at.
  leido_ = std::move(l);
  if (error.empty() && !leido_.roto) return;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(ruta_))) {
    // Not a file that could be read (a link, a FIFO, far too large): the journal set it aside.
    avisoDeLectura_ = "The research journal could not be read: " + error + "; the journal starts empty";
    return;
  }
  std::string aparte = ruta_ + ".unreadable-" + Clock::Now().Format();
  std::error_code ec;
  std::filesystem::copy_file(ruta_, aparte, std::filesystem::copy_options::overwrite_existing, ec);
  avisoDeLectura_ = "The research journal is damaged" + (error.empty() ? "" : " (" + error + ")") +
                    "; a copy is kept as " + aparte + " and every readable record goes on";
}

void Outbox::Cargar() {
  if (!archivo_->Loaded()) return;
  cargado_ = true;
  Lectura l = std::move(leido_);
  if (!avisoDeLectura_.empty()) Log::Info(avisoDeLectura_);
  numeros_ = std::move(l.numeros);
  cola_ = std::move(l.registros);
  if (!cola_.empty()) {
    Log::Info(std::to_string(cola_.size()) +
              (cola_.size() == 1 ? " research record waits in the journal" : " research records wait in the journal"));
  }
  for (Registro& r : nuevos_) cola_.push_back(std::move(r));
  nuevos_.clear();
  lineasEscritas_ = cola_.size() + numeros_.size() + 1;
  Recortar();
  Compactar();
}

std::vector<const Outbox::Registro*> Outbox::Pendientes() const {
  std::vector<const Registro*> out;
  for (const auto* q : {&cola_, &nuevos_})
    for (const Registro& r : *q)
      if (!r.apartado && r.tipo != Tipo::evento) out.push_back(&r);
  return out;
}

std::vector<const Outbox::Registro*> Outbox::EventosPendientes() const {
  std::vector<const Registro*> out;
  for (const auto* q : {&cola_, &nuevos_})
    for (const Registro& r : *q)
      if (!r.apartado && r.tipo == Tipo::evento) out.push_back(&r);
  return out;
}

std::vector<const Outbox::Registro*> Outbox::Apartados() const {
  std::vector<const Registro*> out;
  for (const Registro& r : cola_)
    if (r.apartado) out.push_back(&r);
  return out;
}

std::optional<int32_t> Outbox::Numero(const std::string& id) const {
  auto it = numeros_.find(id);
  if (it == numeros_.end()) return std::nullopt;
  return it->second;
}

const Outbox::Registro* Outbox::RegistroPendienteDe(int32_t slot) const {
  if (slot < 0) return nullptr;
  for (const Registro* r : Pendientes())
    if (r->tipo == Tipo::usuario && r->slot == slot) return r;
  return nullptr;
}

void Outbox::QuitarSlot(int32_t slot) {
  for (auto* q : {&cola_, &nuevos_}) {
    for (Registro& r : *q) {
      if (r.tipo != Tipo::usuario || r.slot < 0 || r.slot < slot) continue;
      r.slot = r.slot == slot ? kSlotQuitado : r.slot - 1;
      Escribir("S " + r.id + " " + std::to_string(r.slot));
    }
  }
  Volcar();
}

void Outbox::Reintentar() {
  for (Registro& r : cola_) {
    if (!r.apartado) continue;
    r.apartado = false;
    r.intentos = 0;
    Escribir("Q " + r.id);
  }
  Volcar();
  proximoIntento_ = 0;
}

void Outbox::Esperar() {
  Volcar();
  archivo_->Flush();
  if (cargado_) return;
  Cargar();
  Volcar();
  archivo_->Flush();
}

std::string Outbox::Ruta(Tipo tipo, const FormFields& form) {
  switch (tipo) {
    case Tipo::usuario: return std::string(research::kPlayerPath);
    case Tipo::partida: return std::string(research::kMatchPath);
    case Tipo::estadistica: return std::string(research::kLevelPath);
    case Tipo::evento: return std::string(research::kEventsPath);
    case Tipo::clase: return std::string(research::kClassPath);
    case Tipo::partidaFinal:
      for (const auto& [nombre, valor] : form)
        if (nombre == "Id") return std::string(research::kMatchFinalPrefix) + valor;
      return std::string(research::kMatchFinalPrefix) + "0";
  }
  return "/api";
}

FormFields Outbox::Rellenar(const Registro& r) const {
  FormFields form = r.form;
  for (const Enlace& e : r.enlaces) {
    std::optional<int32_t> n = Numero(e.registro);
    if (!n) {
      // The record that was to give this number was refused or its reply could not be read:
      // the field goes out as a player or match the server does not know.
      Log::Info("No number for " + e.campo + " of record " + r.id + ": sent as 0");
      n = 0;
    }
    for (auto& [nombre, valor] : form) {
      if (nombre == e.campo) valor = std::to_string(*n);
      // An event record's link names a field of every event it holds.
      else if (r.tipo == Tipo::evento && nombre == research::kEventField) valor = ConCampo(valor, e.campo, *n);
    }
  }
  return form;
}

bool Outbox::NumerosConocidos(const Registro& r) const {
  return std::all_of(r.enlaces.begin(), r.enlaces.end(), [&](const Enlace& e) { return Numero(e.registro).has_value(); });
}

std::vector<Http::PartingRequest> Outbox::Despedida() const {
  std::vector<Http::PartingRequest> out;
  size_t bytes = 0;
  for (bool eventos : {false, true}) {
    if (eventos && eventos_ != Eventos::aceptados) break;
    for (const Registro& r : cola_) {
      if (r.apartado || (r.tipo == Tipo::evento) != eventos || !NumerosConocidos(r)) continue;
      FormFields form = Rellenar(r);
      const size_t size = Http::EncodeForm(form).size();
      if (bytes + size > kDespedidaMaxima) return out;
      bytes += size;
      out.push_back({Research::BaseUrl() + Ruta(r.tipo, form), std::move(form),
                     {std::string(research::kIdempotencyHeader) + ": " + r.id}});
    }
  }
  return out;
}

size_t Outbox::Esperando() const {
  size_t n = Pendientes().size();
  if (eventos_ != Eventos::rechazados) n += EventosPendientes().size();
  return n;
}

void Outbox::Despertar() {
  proximoIntento_ = 0;
  pausa_ = kPrimeraPausa;
  proximoEvento_ = 0;
  pausaEvento_ = kPrimeraPausa;
  if (eventos_ == Eventos::desconocido) {
    proximaPregunta_ = 0;
    pausaPregunta_ = kPrimeraPausa;
  }
}

void Outbox::Preguntar(double ahora) {
  // Once a start, and only while event records wait: does the server take them?
  if (pregunta_) {
    if (!pregunta_->Done()) return;
    HttpResult r = pregunta_->Result();
    pregunta_.reset();
    if (r.kind == HttpResult::Kind::Success) {
      const std::string palabra = "\"" + std::string(research::kEventsCapability) + "\"";
      eventos_ = r.body.find(palabra) != std::string::npos ? Eventos::aceptados : Eventos::rechazados;
    } else if (r.kind == HttpResult::Kind::HttpFailure && r.status >= 400 && r.status < 500) {
      eventos_ = Eventos::rechazados;  // a server that knows only the four records
    } else {
      proximaPregunta_ = ahora + pausaPregunta_;
      pausaPregunta_ = std::min(pausaPregunta_ * 2, kPausaMaxima);
      return;
    }
    if (eventos_ == Eventos::rechazados)
      Log::Info("The research server takes no event records; they wait in the journal");
    return;
  }
  if (eventos_ != Eventos::desconocido || ahora < proximaPregunta_) return;
  if (std::none_of(cola_.begin(), cola_.end(), [](const Registro& r) { return r.tipo == Tipo::evento && !r.apartado; }))
    return;
  pregunta_ = Http::Get().Get(Research::BaseUrl() + std::string(research::kCapabilitiesPath));
}

void Outbox::Pump(double ahora) {
  if (!cargado_) {
    Cargar();
    if (!cargado_) return;
  }
  VigilarDisco(ahora);
  Preguntar(ahora);
  // Replies in the order they came; each is read on its own.
  for (size_t i = 0; i < enVuelo_.size();) {
    if (!enVuelo_[i].llamada->Done()) {
      ++i;
      continue;
    }
    const EnVuelo v = std::move(enVuelo_[i]);
    enVuelo_.erase(enVuelo_.begin() + static_cast<std::ptrdiff_t>(i));
    Terminar(v, v.llamada->Result(), ahora);
  }
  Enviar(ahora);
  // What the replies of this frame noted goes to the journal as one write.
  Volcar();
}

void Outbox::Enviar(double ahora) {
  if (enVuelo_.size() >= kEnVueloMaximo) return;
  bool cuatroEnVuelo = std::any_of(enVuelo_.begin(), enVuelo_.end(), [](const EnVuelo& v) { return v.tipo != Tipo::evento; });
  const bool eventosAhora = eventos_ == Eventos::aceptados && ahora >= proximoEvento_;
  // The records a link may name that the server has not answered yet: an event record linked to
  // one of them waits for it.
  std::set<std::string> sinRespuesta;
  if (eventosAhora)
    for (const Registro& r : cola_)
      if (r.tipo != Tipo::evento && !r.apartado) sinRespuesta.insert(r.id);
  for (const Registro& r : cola_) {
    if (enVuelo_.size() >= kEnVueloMaximo) return;
    if (r.apartado || Volando(r.id)) continue;
    if (r.tipo != Tipo::evento) {
      // The four kinds keep their order: one at a time, and none passes the oldest waiting.
      if (!cuatroEnVuelo && ahora >= proximoIntento_ && archivo_->Durable(r.escrito)) Enviar(r);
      cuatroEnVuelo = true;
      if (!eventosAhora) return;  // nothing behind it may go
      continue;
    }
    // Event records the server cannot take yet, or whose sending is paused, keep their place.
    if (!eventosAhora) continue;
    if (std::any_of(r.enlaces.begin(), r.enlaces.end(), [&](const Enlace& e) { return sinRespuesta.count(e.registro) > 0; }))
      continue;
    if (archivo_->Durable(r.escrito)) Enviar(r);
  }
}

void Outbox::Enviar(const Registro& r) {
  FormFields form = Rellenar(r);
  std::string url = Research::BaseUrl() + Ruta(r.tipo, form);
  std::vector<std::string> cabeceras{std::string(research::kIdempotencyHeader) + ": " + r.id};
  if (r.tipo == Tipo::clase && !form.empty() && form.front().first == kCampoClase) {
    // The class code is the class's key: a header, never logged with the address or the body.
    std::string codigo = respuestas_.codigoDeClase ? respuestas_.codigoDeClase() : std::string();
    if (codigo.empty()) codigo = form.front().second;
    if (Http::IsHeaderText(codigo)) cabeceras.push_back(std::string(research::kClassCodeHeader) + ": " + codigo);
    form.erase(form.begin());
  }
  enVuelo_.push_back({r.id, r.tipo, Http::Get().PostForm(url, form, cabeceras)});
}

void Outbox::Terminar(const EnVuelo& v, const HttpResult& resultado, double ahora) {
  auto it = std::find_if(cola_.begin(), cola_.end(), [&](const Registro& r) { return r.id == v.id; });
  if (it == cola_.end()) return;
  Registro& r = *it;
  bool reintentar = resultado.kind == HttpResult::Kind::NetworkFailure ||
                    (resultado.kind == HttpResult::Kind::HttpFailure &&
                     (resultado.status >= 500 || (r.tipo == Tipo::clase && resultado.status == 404)));
  double& proximo = r.tipo == Tipo::evento ? proximoEvento_ : proximoIntento_;
  double& pausa = r.tipo == Tipo::evento ? pausaEvento_ : pausa_;
  if (resultado.kind != HttpResult::Kind::Success) {
    if (respuestas_.alFallar) respuestas_.alFallar(r, resultado);
    r.motivo = resultado.error;
    if (reintentar) {
      ++r.intentos;
      // Why it waits, for the person who looks after the device.
      Escribir("F " + r.id + " " + std::to_string(r.intentos) + " " + Codificar(r.motivo.empty() ? "failed" : r.motivo));
      // Requests that were out together fail together: the pause grows once for them all.
      if (ahora >= proximo) {
        proximo = ahora + pausa;
        pausa = std::min(pausa * 2, kPausaMaxima);
      }
      return;
    }
    Log::Info("The research server refused record " + r.id + " (" + resultado.error + "); it is kept aside");
    r.apartado = true;
    Escribir("X " + r.id + " " + Codificar(r.motivo.empty() ? "refused" : r.motivo));
    pausa = kPrimeraPausa;
    return;
  }
  pausa = kPrimeraPausa;
  // The server answers again: a question about events that failed while it was away is asked now.
  if (eventos_ == Eventos::desconocido && !pregunta_) {
    proximaPregunta_ = 0;
    pausaPregunta_ = kPrimeraPausa;
  }
  std::optional<int32_t> numero;
  if (respuestas_.alConfirmar) numero = respuestas_.alConfirmar(r, resultado);
  if (CreaNumero(r.tipo) && numero) {
    numeros_[r.id] = *numero;
    ultimosCreados_.push_back(r.id);
    if (ultimosCreados_.size() > kCreadosRecordados) ultimosCreados_.erase(ultimosCreados_.begin());
  }
  Escribir("A " + r.id + " " + std::to_string(numero.value_or(0)));
  cola_.erase(it);
  Compactar();
}

void Outbox::Compactar() {
  // The journal is written anew, holding only what is still needed, once nothing waits to be
  // sent (so the rewrite is short and never lands in a frame that is busy draining) and the
  // file has grown past what it must hold.
  // Event records a server cannot take do not count: they may wait for weeks.
  const bool esperan = std::any_of(cola_.begin(), cola_.end(), [&](const Registro& r) {
    return !r.apartado && (r.tipo != Tipo::evento || eventos_ == Eventos::aceptados);
  });
  if (esperan || lineasEscritas_ < 2 * (cola_.size() + numeros_.size()) + 64) return;
  Reescribir();
}

void Outbox::VigilarDisco(double ahora) {
  // Every write the disk refused is made good by a rewrite queued after it, which holds all that
  // is in memory, in order (an append of only what failed would put records out of their order).
  const uint64_t fallo = archivo_->LastFailed();
  if (fallo == 0 || fallo < ultimaReescritura_) {
    if (sinDisco_ && archivo_->Durable(ultimaReescritura_)) {
      sinDisco_ = false;
      pausaDisco_ = kPrimeraPausa;
      Log::Info("The research journal is written again: every waiting record is on the disk");
    }
    return;
  }
  if (!sinDisco_) {
    sinDisco_ = true;
    const size_t enMemoria = static_cast<size_t>(
        std::count_if(cola_.begin(), cola_.end(), [&](const Registro& r) { return !archivo_->Durable(r.escrito); }));
    Log::Info("The research journal could not be written (" + archivo_->WriteError() + "): " +
              std::to_string(enMemoria) + " research records are kept in memory and written again");
  }
  if (ahora < proximaReparacion_) return;
  proximaReparacion_ = ahora + pausaDisco_;
  pausaDisco_ = std::min(pausaDisco_ * 2, kPausaDiscoMaxima);
  Reescribir();
}

void Outbox::Reescribir() {
  std::map<std::string, bool> necesarios;
  for (const Registro& r : cola_)
    for (const Enlace& e : r.enlaces) necesarios[e.registro] = true;
  for (const std::string& id : ultimosCreados_) necesarios[id] = true;
  std::erase_if(numeros_, [&](const auto& par) { return !necesarios.count(par.first); });
  std::string texto;
  size_t lineas = 0;
  auto linea = [&](const std::string& l) {
    texto += Hex8(Crc32(l)) + " " + l + "\n";
    ++lineas;
  };
  for (const auto& [id, n] : numeros_) linea("N " + id + " " + std::to_string(n));
  for (const Registro& r : cola_) {
    linea(LineaDeRegistro(r));
    if (r.apartado) linea("X " + r.id + " " + Codificar(r.motivo.empty() ? "refused" : r.motivo));
  }
  // Lines still queued go to the old file first: the new one holds what they say.
  Volcar();
  ultimaEscritura_ = ultimaReescritura_ = archivo_->Rewrite(std::move(texto));
  lineasEscritas_ = lineas;
  // A record not on the disk yet is in the new file: it is on the disk once that is. One that is
  // on the disk already stays there whether the rewrite succeeds or not.
  for (Registro& r : cola_)
    if (!archivo_->Durable(r.escrito)) r.escrito = ultimaEscritura_;
}
