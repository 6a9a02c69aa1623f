#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.h"

class JournalFile;

// The research records on their way to the server. Every record is written to a journal in the
// data folder when it is made, and leaves it only when the server has acknowledged it. Records
// of the four kinds go out one at a time, in the order they were made; event records go side by
// side (up to kEnVueloMaximo requests at once). Each carries a key of its own, so that a server
// that stored a record whose reply was lost can recognise it when it comes again.
//
// A record may name another record whose number it needs (a match names the registration of its
// child, a level names its match): the field is filled, when the record is sent, with the
// number the server gave that other record. Since the four kinds leave in order, that number is
// known by then. In an event record the link fills that field of every event the record holds,
// and the record waits until the record it is linked to has been answered.
//
// Event records (the detailed stream) go only to a server that says it takes them: the outbox
// asks the server once a start. Until one that does is reached they wait in the journal, the
// newest kEventosMaximos events kept, and the other records go past them; so do they while
// their own sending is paused after a failure.
class Outbox {
 public:
  // `clase`: what changed for children of the class the device joined (points earned and
  // purchases); its form's first field kCampoClase holds the class code, which goes in a
  // header, not in the body. A code the server does not know (404: the teacher made a new one)
  // keeps the record waiting, as a failure to reach the server does, until the device has the
  // new code.
  enum class Tipo { usuario = 0, partida = 1, partidaFinal = 2, estadistica = 3, evento = 4, clase = 5 };
  static constexpr const char* kCampoClase = "clase";
  // Whether the server takes event records: not known until it has answered the question.
  enum class Eventos { desconocido, aceptados, rechazados };

  // A field filled at sending time with the number that record `registro` was given.
  struct Enlace {
    std::string campo;
    std::string registro;
  };

  struct Registro {
    std::string id;  // unique across installations: also the request's idempotency key
    Tipo tipo = Tipo::usuario;
    int32_t slot = -1;  // the roster slot a registration belongs to; -1 outside the roster
    FormFields form;
    std::vector<Enlace> enlaces;
    bool apartado = false;  // the server refused it: kept aside, never sent again
    std::string motivo;     // why it was set aside, or the last failure
    int intentos = 0;
    uint64_t escrito = 0;  // the journal write that holds it; sent once that is on the disk
  };

  // What the game does with the replies. `alConfirmar` reads a successful reply and gives the
  // number the server gave the record, if it gave one; `alFallar` writes a failure to the log.
  struct Respuestas {
    std::function<std::optional<int32_t>(const Registro&, const HttpResult&)> alConfirmar;
    std::function<void(const Registro&, const HttpResult&)> alFallar;
    // The class code the device has now: class changes go with it, so a code the teacher
    // replaced and an adult typed anew carries what was made under the old one. Empty: the
    // code the record was made with.
    std::function<std::string()> codigoDeClase = {};
  };

  static constexpr const char* kArchivo = "/ZorvikOutbox.journal";
  // Pauses between attempts while the server cannot be reached: doubling, up to the last one.
  static constexpr double kPrimeraPausa = 1.0;
  static constexpr double kPausaMaxima = 300.0;
  // Most events kept waiting in the journal; older event records are dropped past it.
  static constexpr size_t kEventosMaximos = 20000;
  // Requests out at once. The HTTP layer keeps a few connections to the server alive and sends
  // the next request on one as soon as it is free, so a backlog drains at the server's pace rather
  // than at one record per frame.
  static constexpr size_t kEnVueloMaximo = 32;

  Outbox(std::string ruta, Respuestas respuestas);
  ~Outbox();

  // Adds a record at the end of the queue; returns its id.
  std::string Agregar(Tipo tipo, FormFields form, std::vector<Enlace> enlaces = {}, int32_t slot = -1);
  // Sends, reads replies and retries; call once a frame with the game time. Never blocks.
  void Pump(double ahora);

  bool Cargado() const { return cargado_; }
  // True while some of what the journal should hold could not be written to the disk: the
  // records stay in memory (and are sent only once on the disk) and the journal is written
  // anew, whole and in order, after a pause that grows.
  bool SinDisco() const { return sinDisco_; }
  Eventos EventosDelServidor() const { return eventos_; }
  // Events in a record: the number of its event fields.
  static size_t EventosEn(const Registro& r);
  // Records of the four kinds still to be sent (not set aside), in order.
  std::vector<const Registro*> Pendientes() const;
  // Event records still to be sent, in order; they may wait for a server that takes them.
  std::vector<const Registro*> EventosPendientes() const;
  std::vector<const Registro*> Apartados() const;
  // The number the server gave a record, once acknowledged.
  std::optional<int32_t> Numero(const std::string& id) const;
  // The registration still waiting for the given roster slot, if any.
  const Registro* RegistroPendienteDe(int32_t slot) const;
  // A child was taken off the roster at `slot` and the children after it moved up one: a
  // registration still waiting for that child gets no slot any more (its number is sent on for
  // the records that name it, but stored in no slot), and those of later slots follow them.
  static constexpr int32_t kSlotQuitado = -2;
  void QuitarSlot(int32_t slot);
  // Every record set aside goes back into the queue (for the person who looks after devices).
  void Reintentar();
  // What a browser page sends as it is hidden or closed: every waiting record whose linked
  // numbers are known, with its idempotency key, the four kinds first, then the events (to a
  // server that takes them), up to kDespedidaMaxima bytes of forms. The outbox itself sends
  // them again later; the server recognises each by its key.
  static constexpr size_t kDespedidaMaxima = 1u << 20;
  std::vector<Http::PartingRequest> Despedida() const;
  // Records waiting that the server is expected to take (shown to the adult).
  size_t Esperando() const;
  // The page is shown again or the network is back: the next attempt is now.
  void Despertar();

  // Blocks until the journal is read and every write is on the disk (tools and tests only).
  void Esperar();

  // The address path of a record, given its filled form.
  static std::string Ruta(Tipo tipo, const FormFields& form);
  // The journal's text read back; `roto` is set when a line other than a torn last one is
  // damaged. Exposed for the tool that shows a journal.
  struct Lectura {
    std::deque<Registro> registros;
    std::map<std::string, int32_t> numeros;
    bool roto = false;
  };
  static Lectura Leer(const std::string& texto);

 private:
  void Apartar(Lectura l, const std::string& error);
  void Cargar();
  // A journal line, queued in memory; Volcar() hands every queued line to the journal as one
  // write (one fsync for all the replies of a frame).
  void Escribir(const std::string& linea);
  void Volcar();
  struct EnVuelo {
    std::string id;
    Tipo tipo = Tipo::usuario;
    std::shared_ptr<HttpCall> llamada;
  };
  bool Volando(const std::string& id) const;
  void Enviar(double ahora);
  void Enviar(const Registro& r);
  void Compactar();
  void Reescribir();
  void VigilarDisco(double ahora);
  FormFields Rellenar(const Registro& r) const;
  bool NumerosConocidos(const Registro& r) const;
  void Terminar(const EnVuelo& v, const HttpResult& r, double ahora);
  void Preguntar(double ahora);
  void Recortar();

  std::string ruta_;
  Respuestas respuestas_;
  // Filled by the journal's worker when it has read the file, before Loaded() turns true.
  Lectura leido_;
  std::string avisoDeLectura_;
  std::unique_ptr<JournalFile> archivo_;
  bool cargado_ = false;
  std::deque<Registro> cola_;  // loaded records first, then the ones made in this run
  std::deque<Registro> nuevos_;  // made before the journal was read
  std::map<std::string, int32_t> numeros_;
  std::vector<std::string> ultimosCreados_;  // the latest acknowledged records that hand out numbers
  std::string prefijo_;
  uint64_t contador_ = 0;
  uint64_t ultimaEscritura_ = 0;
  size_t lineasEscritas_ = 0;
  std::string porEscribir_;  // journal lines not yet handed to the journal
  std::vector<EnVuelo> enVuelo_;
  double proximoIntento_ = 0;
  double pausa_ = kPrimeraPausa;
  // The question about event records, and the event records' own pause after failures.
  Eventos eventos_ = Eventos::desconocido;
  std::shared_ptr<HttpCall> pregunta_;
  double proximaPregunta_ = 0;
  double pausaPregunta_ = kPrimeraPausa;
  double proximoEvento_ = 0;
  double pausaEvento_ = kPrimeraPausa;
  // Writes the disk refused: the latest rewrite queued (which holds everything written before
  // it), and the pause before the next attempt.
  uint64_t ultimaReescritura_ = 0;
  bool sinDisco_ = false;
  double proximaReparacion_ = 0;
  double pausaDisco_ = kPrimeraPausa;
  static constexpr double kPausaDiscoMaxima = 60.0;
};
