#pragma once
#include <algorithm>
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
#include "state/GameData.h"
#include "data/Tipos.h"

class HttpCall;

// The one state object of the game: it lives across every scene load.
class Parametros : public Component, public EstadoParaInvestigacion {
  ZV_COMPONENT(Parametros)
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

 private:
  std::string myFilePath;
  std::string myFilePath2;

 public:
  DateTime dateInicial;
  int32_t contadorSubpartida = 0;
  bool nuevaPartida = true;
  bool primeraSubpartida = true;
  bool primerNuevoUsuario = true;
  std::string publicacionDescriptiva;
  std::string user1ID;
  std::string user2ID;
  int32_t idPartida = 0;

 private:
  std::vector<std::string> items;

 public:
  int32_t newIdNum = 0;
  int32_t idNum1 = 0;
  int32_t idNum2 = 0;
  int32_t idSubpartida = 0;
  std::string centro = "NA";
  int32_t claseNumero = 0;
  std::string claseLetra = "NA";
  std::string nombre = "NA";
  int32_t edadyears = 0;
  int32_t edadmeses = 0;
  int32_t genero = 0;
  int32_t necesp = 0;
  int32_t usoprog = 0;
  int32_t usodisp = 0;
  int32_t usoplat = 0;
  std::string otros = "NA";
  std::string dispositivo = "NA";
  int32_t birthDay = 0;
  int32_t birthMonth = 0;
  int32_t birthYear = 0;
  int32_t etapa = 0;
  int32_t nivel = 0;
  DateTime tiempoInicioPartida;
  DateTime tiempoInicioSubpartida;
  DateTime tiempoFinFase1;
  DateTime tiempoFinFase2;
  // Steady readings taken with the three times above: the phases' lengths are measured between
  // these, so a device clock set back or forward during a level changes no length.
  SteadyTime marcaInicioSubpartida;
  SteadyTime marcaFinFase1;
  SteadyTime marcaFinFase2;
  int32_t tiempo1 = 0;
  int32_t tiempo2 = 0;
  int32_t pasosPropuestos = 0;
  int32_t pasosDados = 0;
  int32_t pasosTotales = 0;
  int32_t pasosOptimo = 0;
  std::string vectorPosiciones;
  std::string vectorPropuesto;
  std::string vectorEjecutado;
  int32_t animoPre1 = 0;
  int32_t animoPre2 = 0;
  int32_t animoPos1 = 0;
  int32_t animoPos2 = 0;
  int32_t ganador = 0;
  int32_t ganadorTotal = 0;
  std::vector<int32_t> vectorPosicionesInts;
  std::vector<int32_t> vectorEjecutadoInts;
  int32_t intScore1 = 0;
  int32_t intScore2 = 0;
  int32_t partidasWinPlayer1 = 0;
  int32_t partidasWinPlayer2 = 0;
  bool inicioPartida = true;

 private:
  std::string sep = ";";
  std::string nombreArchivoUserPrefs = "/ZorvikData";
  std::string nombreArchivoUserExten = ".dat";

 public:
  int32_t numUsuarioMasivo = 0;

 private:
  bool tieneID = false;

 public:
  int32_t numeroDeUsuariosMasivos = 0;
  bool hayUsuarios = false;
  std::vector<int32_t> vectorScoresMasivo;
  std::vector<int32_t> vectorIdsMasivo;
  std::vector<int32_t> vectorGeneroMasivo;
  std::vector<int32_t> vectorEdadMasivo;
  std::vector<std::string> vectorNamesMasivo;
  std::vector<std::vector<int32_t>> tiendaColoursMasivo;
  std::vector<std::vector<int32_t>> tiendaSizeMasivo;
  std::vector<std::vector<int32_t>> tiendaAccesoriesMasivo;
  std::vector<bool> vectorDisfracesAccesoriosActivados;
  std::vector<bool> vectorDisfracesColoresActivados;
  std::vector<bool> vectorDisfracesSizesActivados;
  int32_t numeroMaxMasivos = 6;
  int32_t jugadorActual = 0;

  // Beyond the record: a roster player has been chosen in this run of the game, so the roster
  // slot `jugadorActual` belongs to the child now playing (two-player matches never choose one).
  bool jugadorElegido = false;
  // The nickname, age and gender in the shared state are the registration form's answers (not
  // a roster child's): the login's new-player panel starts from them.
  bool datosDelFormulario = false;
  // The roster file's library name, kept when the game rewrites a file it read.
  std::string nombreLibreriaArchivo;
  // The roster file could not be read: it is kept aside before the next save.
  bool archivoIlegible = false;
  // The roster file was taken without the entries beyond the game's shape: kept aside likewise.
  bool archivoRecortado = false;
  // The run of the current level now played: 1 for the first, one more for each try again.
  int32_t intento = 1;
  // The kinds of level whose demonstration the child of this match has seen.
  std::vector<std::string> demostracionesVistas;

  // ---- lifecycle ----
  void Awake() override;
  void Start() override;
  void Update(float dt) override;
  ~Parametros() override;
  void Describe(Fields& f) const override;

  // ---- accessors ----
  int32_t GetExperiencia() const { return experiencia; }
  Publicacion GetPublicacion() const { return publicacion; }
  Plataforma GetPlataforma() const { return plataforma; }
  int32_t GetNumeroDeJugadores() const { return numeroDeJugadores; }
  void SetNumeroDeJugadores(int32_t jugadores) { numeroDeJugadores = jugadores; }
  bool GetGuardoABaseDeDatos() const { return guardoABaseDeDatos; }
  void SetGuardoABaseDeDatos(bool guardar) { guardoABaseDeDatos = guardar; }  // tests and settings
  int32_t GetScore1() const { return intScore1; }
  int32_t GetScore2() const { return intScore2; }
  void SetScore1(int32_t score1) { intScore1 = score1; }
  void SetScore2(int32_t score2) { intScore2 = score2; }
  const std::string& GetUser1ID() const { return user1ID; }
  const std::string& GetUser2ID() const { return user2ID; }
  bool SetUser1ID(const std::string& id1) { user1ID = id1; return true; }
  bool SetUser2ID(const std::string& id2) { user2ID = id2; return true; }
  int32_t GetNivel() const { return nivel; }
  void SetNivel(int32_t n) { nivel = n; }
  void AumentarPasosPropuestos(int32_t pasos) { pasosPropuestos += pasos; }
  void AumentarPasosDados() { ++pasosDados; ++pasosTotales; }
  void ResetPasosPropuestos() { pasosPropuestos = 0; }
  void ResetPasosDados() { pasosDados = 0; }
  void Player1Ganador() { ganador = 1; ++partidasWinPlayer1; }
  void Player2Ganador() { ganador = 2; ++partidasWinPlayer2; }
  static std::string PasarArrayToString(const std::vector<int32_t>& vector);
  static std::string PasarListToString(const std::vector<int32_t>& vector);
  // The age in months, years and months together (5 years 3 months is 63); an age typed past
  // any real one saturates rather than overflow.
  int32_t DimeloEnMeses() const {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{edadyears} * 12 + int64_t{edadmeses}, INT32_MIN, INT32_MAX));
  }
  // A nickname not given: empty, blank, or the mark of a text not given.
  static bool SinNombre(const std::string& nombre);
  std::string DimeLetraDeEtapa() const;
  static int32_t ConvertirAInt(const std::string& texto);

  // ---- what research reads of it ----
  bool GuardaRegistros() const override { return guardoABaseDeDatos; }
  int32_t Jugadores() const override { return numeroDeJugadores; }
  int32_t NumeroDeJugador(int posicion) const override { return posicion == 1 ? idNum1 : idNum2; }
  void PonerNumeroDeJugador(int posicion, int32_t numero) override { (posicion == 1 ? idNum1 : idNum2) = numero; }
  bool HayJugadorElegido() const override { return jugadorElegido; }
  int32_t JugadorElegido() const override { return jugadorActual; }
  const std::string& Partida() const override { return partidaActual; }
  int32_t NumeroDePartida() const override { return idPartida; }
  int32_t NivelActual() const override { return nivel; }
  std::string Tablero() const override { return PasarArrayToString(vectorPosicionesInts); }
  std::string ProgramaPropuesto() const override { return vectorPropuesto; }
  std::string PasosDados() const override { return PasarListToString(vectorEjecutadoInts); }
  bool AntesDePartida() const override { return inicioPartida; }
  void ResetParametros();
  // A new match: the counters its records send start from zero (a roster child's own points
  // stay theirs).
  void EmpezarPartida();
  const std::vector<std::string>& GetItems() const { return items; }

  // ---- the roster file ----
  std::string RutaArchivo() const;
  void CargarCrearGamePrefs();
  bool LoadGamePrefs();
  void SaveGamePrefs();
  void ActualizarGuardarUsuarioActual(int32_t numUsu);
  // The roster as the file's record, and back (the count stays the caller's).
  GameData DatosDelRoster() const;
  void TomarDatos(GameData&& d);
  // Takes the child in roster slot `slot` off the roster: the children after it move up one
  // slot, with their points, numbers and purchases, and the file is saved.
  void QuitarJugador(int32_t slot);
  // The points of the child now playing (player 2): read and written here, so that a chosen
  // roster player's slot always holds the same number. Saving the file is the caller's step.
  int32_t PuntosJugadorActual() const { return intScore2; }
  void SetPuntosJugadorActual(int32_t puntos) {
    intScore2 = puntos;
    if (jugadorElegido && jugadorActual >= 0 && jugadorActual < static_cast<int32_t>(vectorScoresMasivo.size()))
      vectorScoresMasivo[static_cast<size_t>(jugadorActual)] = puntos;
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
  // The number of the last registration made outside the roster (the new-user form), once its
  // reply has been stored; 0 before.
  int32_t ultimoIdRegistrado = 0;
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
  // The outbox id of the current match's first record: the match's number, once the server
  // gives it, goes into every later record of the match.
  std::string partidaActual;
  // A registration of this roster slot waits for the server's reply.
  bool RegistroEnCurso(int32_t slot);
  // Reads a record's reply as its kind asks; the number the server gave it, if any.
  std::optional<int32_t> LeerRespuesta(const Outbox::Registro& registro, const HttpResult& r);
  // Reads the record number out of a reply's second piece; false when the reply cannot be read.
  // `guardarItems`: the pieces replace `items` and the second one is logged (match and level
  // records).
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
