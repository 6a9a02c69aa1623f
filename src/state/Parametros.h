#pragma once
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scene.h"
#include "research/Clase.h"
#include "research/EstadoParaInvestigacion.h"
#include "research/Outbox.h"
#include "platform/FieldTable.h"
#include "state/GameData.h"
#include "data/Tipos.h"
#include "state/Investigacion.h"
#include "state/Partida.h"
#include "state/Roster.h"

class HttpCall;

// The one state object of the game: it lives across every scene load. It holds three parts,
// each with its own fields and operations: what is saved (`roster`), what a match counts
// (`partida`) and what goes to research (`investigacion`); beside them the number of players,
// what the ant wears now, the class this device joined and the outbox of research records.
// Research reads it through EstadoParaInvestigacion.
class Parametros : public Component, public EstadoParaInvestigacion {
  ZV_COMPONENT(Parametros)
  ZV_FIELDS(Parametros)
 public:
  // The roster file record (state/GameData.h).
  using GameData = ::GameData;

  // Constants of the build.
  static constexpr int32_t experiencia = 51;
  static constexpr Publicacion publicacion = Publicacion::masiva;
  static constexpr Plataforma plataforma = Plataforma::androidMasivo;

 private:
  int32_t numeroDeJugadores = 2;
  bool guardoABaseDeDatos = true;

 public:
  static inline Parametros* parametros = nullptr;

  DateTime dateInicial;
  Roster roster;
  Partida partida;
  Investigacion investigacion;
  // What the ant wears now; not kept in the roster file.
  std::vector<bool> vectorDisfracesAccesoriosActivados;
  std::vector<bool> vectorDisfracesColoresActivados;
  std::vector<bool> vectorDisfracesSizesActivados;


  // ---- lifecycle ----
  void Awake() override;
  void Start() override;
  void Update(float dt) override;
  ~Parametros() override;

  // ---- accessors ----
  int32_t GetExperiencia() const { return experiencia; }
  Publicacion GetPublicacion() const { return publicacion; }
  Plataforma GetPlataforma() const { return plataforma; }
  int32_t GetNumeroDeJugadores() const { return numeroDeJugadores; }
  void SetNumeroDeJugadores(int32_t jugadores) { numeroDeJugadores = jugadores; }
  bool GetGuardoABaseDeDatos() const { return guardoABaseDeDatos; }
  void SetGuardoABaseDeDatos(bool guardar) { guardoABaseDeDatos = guardar; }  // tests and settings
  static std::string PasarArrayToString(const std::vector<int32_t>& vector);
  static std::string PasarListToString(const std::vector<int32_t>& vector);
  // A nickname not given: empty, blank, or the mark of a text not given.
  static bool SinNombre(const std::string& nombre);
  static int32_t ConvertirAInt(const std::string& texto);

  // ---- what research reads of it ----
  bool GuardaRegistros() const override { return guardoABaseDeDatos; }
  int32_t Jugadores() const override { return numeroDeJugadores; }
  int32_t NumeroDeJugador(int posicion) const override { return posicion == 1 ? investigacion.idNum1 : investigacion.idNum2; }
  void PonerNumeroDeJugador(int posicion, int32_t numero) override { investigacion.IdDelJugador(posicion) = numero; }
  bool HayJugadorElegido() const override { return roster.HayJugadorElegido(); }
  int32_t JugadorElegido() const override { return roster.jugadorActual; }
  const std::string& RegistroDePartida() const override { return investigacion.partidaActual; }
  int32_t NumeroDePartida() const override { return investigacion.idPartida; }
  int32_t NivelActual() const override { return partida.nivel; }
  std::string Tablero() const override { return PasarArrayToString(partida.vectorPosicionesInts); }
  std::string ProgramaPropuesto() const override { return investigacion.vectorPropuesto; }
  std::string PasosDados() const override { return PasarListToString(partida.vectorEjecutadoInts); }
  bool AntesDePartida() const override { return partida.inicioPartida; }
  void ResetParametros();
  // A new match: the counters its records send start from zero (a roster child's own points
  // stay theirs).
  void EmpezarPartida() { partida.Empezar(numeroDeJugadores); }

  // ---- the roster's child now playing ----
  // Roster slot `numUsu` becomes the player now playing: her name, points, age, gender and
  // server number; a child not registered yet is registered.
  void ActualizarGuardarUsuarioActual(int32_t numUsu);
  // Takes the child in roster slot `slot` off the roster: the children after it move up one
  // slot, with their points, numbers and purchases, and the file is saved.
  void QuitarJugador(int32_t slot);
  // The points of the child now playing (player 2): read and written here, so that a chosen
  // roster player's slot always holds the same number. Saving the file is the caller's step.
  int32_t PuntosJugadorActual() const { return partida.intScore2; }
  void SetPuntosJugadorActual(int32_t puntos) {
    partida.intScore2 = puntos;
    if (roster.HayJugadorElegido()) roster.vectorScoresMasivo[static_cast<size_t>(roster.jugadorActual)] = puntos;
  }

  // ---- the class this device joined (research/Clase.h) ----
  // The code given on the command line (--class) or in the browser's address (?class=), joined
  // at start-up; empty: the device keeps the class it has, or none.
  static inline std::string claseAlEmpezar;
  ClaseDelDispositivo clase;
  static constexpr double kIntervaloClase = 30.0;  // seconds between asking for the class
  // Joins the class of a typed code; false when the text cannot be a code.
  bool UnirseAClase(const std::string& escrito);
  bool EnClase() const { return clase.Unida(); }
  // Makes the class's child `indice` a roster slot of this device (found by her number, else a
  // free slot, else the slot of another class child); the slot, or -1 when none can be had.
  int32_t ElegirNinoDeClase(size_t indice);
  // The child now playing is a child of the class.
  bool NinoDeClaseActual() const;
  // What the child of the class now playing did: points earned, an item bought. Both go to the
  // outbox as one change record each.
  void PuntosGanadosEnClase(int32_t puntos);
  void CompraEnClase(const std::string& tipo, int32_t item, int32_t precio);
  // The class's state and the changes still waiting, into the roster slots of class children.
  // `sinContar`: a change record whose reply this is, already counted by the server.
  void AplicarClase(const std::string& sinContar = "");

  // ---- research records ----
  static constexpr int32_t kSinRoster = -1;
  // Registers a new player; `slot` is the roster slot the reply's number belongs to, or
  // kSinRoster for a registration made outside the roster.
  void SaveUsuario(int32_t slot);
  void SavePartida(const std::string& item, bool esPartidaNueva);
  void SaveSubpartida();
  // The records waiting for the server, kept in the data folder; made when first needed. A copy
  // of the shared state (which destroys itself at once) owns none.
  struct OutboxPropio {
    std::unique_ptr<Outbox> outbox;
    OutboxPropio() = default;
    OutboxPropio(const OutboxPropio&) {}
    OutboxPropio& operator=(const OutboxPropio&) { return *this; }
  };
  OutboxPropio propio;
  Outbox& Buzon() override;
  Outbox* OutboxSiHay() const { return propio.outbox.get(); }
  // A registration of this roster slot waits for the server's reply.
  bool RegistroEnCurso(int32_t slot);
  // Reads a record's reply as its kind asks; the number the server gave it, if any.
  std::optional<int32_t> LeerRespuesta(const Outbox::Registro& registro, const HttpResult& r);
  // Reads the record number out of a reply's second piece; false when the reply cannot be read.
  // `guardarItems`: the pieces replace the research part's items and the second one is logged
  // (match and level records).
  bool LeerIdDeRespuesta(const std::string& texto, bool guardarItems, int32_t* id);

 private:
  // Puts the number of `registro` into `campo` when it is known, or names the record to take
  // it from when the form is sent.
  void Enlazar(const std::string& campo, const std::string& registro, FormFields& form,
               std::vector<Outbox::Enlace>& enlaces);
  void ConsultarClase(double ahora);
  struct ConsultaPropia {  // a copy of the shared state asks nothing
    std::shared_ptr<HttpCall> llamada;
    ConsultaPropia() = default;
    ConsultaPropia(const ConsultaPropia&) {}
    ConsultaPropia& operator=(const ConsultaPropia&) { return *this; }
  };
  ConsultaPropia consultaClase;
  double proximaConsultaClase = 0;
  uint64_t respuestasDeClase = 0;  // change replies taken: a GET sent before one is stale
  uint64_t respuestasAlConsultar = 0;
};
