#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The login screen: the roster's clouds and the new-player panel with one player, the two
// number fields with two players, and the mood faces before and after the match.
class Juego_login : public Component {
  ZV_COMPONENT(Juego_login)
  ZV_FIELDS(Juego_login)
 public:
  static inline Juego_login* login = nullptr;

  ObjRef boton_play;
  ObjRef boton_tick;
  ObjRef caritas;
  ObjRef caritas2;
  ObjRef loginImagen;
  ObjRef masivo;

 private:
  int edadInt = 6;
  int generoInt = 0;

 public:
  Ref<Toggle> ninya;
  Ref<Toggle> ninyo;
  Ref<InputField> nombre;
  ObjRef masivoRegistro;
  ObjRef nubeBotonMas;
  std::vector<Ref<Label>> nombreNube;
  std::vector<Ref<Label>> scoreNube;
  std::vector<ObjRef> nubesBotones;
  Ref<Label> edad;
  Ref<Label> user1ID;
  Ref<Label> user2ID;
  Ref<InputField> user1;
  Ref<InputField> user2;
  Ref<Label> user1Caritas;
  Ref<Label> user2Caritas;
  Ref<Label> imfeeling;
  bool feelingsIntroduced = false;
  ObjRef cuadroUser1;
  Ref<Label> mensajesError;
  Ref<Label> mensajesError2;
  Ref<Label> mensajesError3;
  Ref<SoundSource> sonidoBoton;
  Ref<SoundSource> voz;  // asks how the child feels, in the child's language
  ObjRef user2Position;
  bool finActualizarPartida = false;
  bool usuario1Comprobado = false;
  bool usuario2Comprobado = false;
  // Taking a child off the roster: a long press on the cloud asks, a long press on the bin
  // confirms (a child's tap never does it).
  ObjRef confirmarQuitar;
  Ref<Label> nombreQuitar;
  int nubeAQuitar = -1;
  static constexpr float kPulsacionQuitar = 2.0f;
  // After play: the faces ask the children who played how they feel now. With one player the
  // cloud of the child who played stands beside them; a button lets the next child (or pair)
  // begin without that mood, so a mood owed is never taken from the next child's face.
  ObjRef despuesDeJugar;
  ObjRef nubeDespues;
  Ref<Label> nombreDespues;
  // A child who has just ended play answers at once; past this wait without a face the screen
  // is the next child's, and the mood after play stays unknown.
  static constexpr float kEsperaAnimoDespues = 60.0f;
  float esperandoAnimo = 0;
  // A tick or a cross beside each number field once the server has answered.
  // The class this device joined: its children's pictures, a page of them at a time.
  static constexpr int kNinosPorPagina = 6;
  ObjRef clasePanel;
  std::vector<ObjRef> ninosClase;
  ObjRef paginaAnterior;
  ObjRef paginaSiguiente;
  int paginaClase = 0;
  Ref<InputField> claseCodigo;
  ObjRef marcaBien1;
  ObjRef marcaMal1;
  ObjRef marcaBien2;
  ObjRef marcaMal2;

 private:
  bool intentadoGuardar = false;

 public:
  // Where the faces stand: player 1 and player 2 side by side with two players, player 2 (the
  // child; player 1 is the computer's red ant) alone below the clouds with one.
  Vec3 posicionCaritas1{-300, 40, 0};
  Vec3 posicionCaritas2{300, 40, 0};
  Vec3 posicionCaritasUnJugador{0, -290, 0};

  void Awake() override;
  void Start() override;
  void Update(float dt) override;
  ~Juego_login() override;

  void InicializaPartida();
  void ActivarGenero();
  void AlmacenarID1();
  void AlmacenarID2();
  void MostrarError(const std::string& error);
  void MostrarError2(const std::string& error);
  void MostrarError3(const std::string& error);
  void Boton_edad(int suma);
  void Boton_genero(int genero);
  void BotonFlecha();
  void Jugar(int numNube);
  // A child of the class taps her picture (the n-th of the page shown).
  void JugarClase(int n);
  void PaginaClase(int paso);
  // An adult typed a class code: the device joins that class (a text that is no code shakes).
  void UnirseAClase();
  void Boton_tick();
  void NewUser();
  void BotonUsuarioMasivoNuevo();
  void PedirQuitar(int numNube);
  void BotonQuitarSi();
  void BotonQuitarNo();
  // A roster name as its cloud shows it: no control characters, and at most kLetrasNube letters
  // (a longer one ends in an ellipsis), so it reads at the cloud's own size.
  static constexpr size_t kLetrasNube = 10;
  static std::string NombreParaNube(const std::string& nombre);
  void AlmacenarFeelingUser1(int feeling);
  void AlmacenarFeelingUser2(int feeling);
  // The next child's turn: the moods after play not given stay unknown.
  void BotonOtroNino();
  // The server answered the lookup for the player at this position (1 or 2).
  void UsuarioComprobado(int numeroUsuario, bool encontrado);
  // The play button: with two players a new match and the level menu; with one player, on the
  // new-player panel, the new player is added and plays at once.
  void BotonJugar();

  int GetEdadInt() const { return edadInt; }
  int GetGeneroInt() const { return generoInt; }

  // A whole decimal number (sign and surrounding blanks allowed) that fits 32 bits, or nothing.
  static std::optional<int32_t> LeerEntero(const std::string& texto);

 private:
  void AlmacenarID(int numeroUsuario, const Ref<Label>& textoID, const Ref<InputField>& campo,
                   const Ref<Label>& progreso);
  void ColocarCaritas();
  void MostrarClase();
  void MarcarUsuario(int numeroUsuario, bool bien, bool mal);
  // After play, once every child's mood is given: the moods go to the server with the match
  // they follow, and the next match starts without them.
  void CerrarAnimos();
  // No face chosen, so the next child's tap always records.
  void LimpiarCaras();
  // The new-player panel's age and gender: the registration form's answers when it has just
  // been filled, else a new child's defaults (never the previous child's).
  void ValoresDelPanelNuevo();
  void Click();
  struct Indicacion {
    InputField* campo;
    std::string texto;
  };
  std::vector<Indicacion> Indicaciones() const;
};
