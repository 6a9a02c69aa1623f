#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The registration form: every answer goes into the shared state as it is entered; the done
// button registers the player with the research server once a nickname is given and every
// number field holds a number within its bounds (a field outside them is marked and stores 0).
// The back button leaves at any time, after asking when something typed would be lost.
class Juego_newUser : public Component {
  ZV_COMPONENT(Juego_newUser)
  ZV_FIELDS(Juego_newUser)
 public:
  static inline Juego_newUser* newUser = nullptr;

  int userID = 0;
  bool exito = false;
  bool exito2 = false;
  bool paso = false;
  Ref<InputField> nombre;
  Ref<InputField> edadyears;
  Ref<InputField> edadmeses;
  Ref<InputField> centro;
  Ref<InputField> claseNumero;
  Ref<InputField> claseLetra;
  Ref<Toggle> generoF, generoM;
  Ref<Toggle> necespSI, necespNO;
  Ref<Toggle> usoprogSI, usoprogNO;
  Ref<Toggle> usodispSI, usodispNO;
  Ref<Toggle> usoplatSI, usoplatNO;
  Ref<Toggle> etapaI, etapaP;
  Ref<InputField> otros;
  Ref<InputField> nacimientoDia, nacimientoMes, nacimientoAnno;
  Ref<Label> mensajesError;
  Ref<Label> mensajesError2;
  ObjRef botonAtras;
  ObjRef botonHecho;
  ObjRef newUserImage;
  Ref<Label> textoNewId;
  ObjRef confirmarSalir;  // "leave the form?", with yes and no

  // The bounds of a number answer, both included; nothing for a name that has none.
  struct Limites {
    int32_t minimo, maximo;
  };
  static std::optional<Limites> LimitesDe(const std::string& dato);

  void Awake() override;
  void Update(float dt) override;
  ~Juego_newUser() override;

  void AlmacenarDatoString(const std::string& dato);
  // `dato`: the answer the text is for; a field holding something that is not a number keeps
  // the error shown until that field is corrected.
  int32_t ConvertirAInt(const std::string& texto, const std::string& dato = "");
  void MostrarError(const std::string& error);
  void MostrarError2(const std::string& error);
  void BotonPlay();
  void BotonAtras();
  void BotonSalirSi();
  void BotonSalirNo();

 private:
  // The last registration number outside the roster when the screen opened: a different one is
  // the answer to this screen's registration, shown so the adult can note it.
  int32_t idAlAbrir_ = 0;
  // Number answers whose text is not a number yet, or a number outside its bounds.
  std::set<std::string> camposMal_;
  bool registrado_ = false;
  InputField* CampoDelDato(const std::string& dato) const;
  void Marcar(const std::string& dato, bool mal, const std::string& mensaje);
  void ComprobarFecha();
  bool AlgoEscrito() const;

};
