#include "screens/Juego_newUser.h"

#include <optional>

#include "platform/Engine.h"
#include "platform/Log.h"
#include "scenes/SoundClips.h"
#include "screens/Juego_login.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"

void Juego_newUser::Awake() {
  newUser = this;
  if (Parametros* p = Parametros::parametros) idAlAbrir_ = p->ultimoIdRegistrado;
}

Juego_newUser::~Juego_newUser() {
  if (newUser == this) newUser = nullptr;
}

void Juego_newUser::Update(float) {
  Parametros* p = Parametros::parametros;
  if (!p || !textoNewId) return;
  if (p->ultimoIdRegistrado != 0 && p->ultimoIdRegistrado != idAlAbrir_)
    textoNewId->text = Texto("id_usuario", std::to_string(p->ultimoIdRegistrado));
}

namespace {
std::string Texto(const Ref<InputField>& campo) { return campo ? campo->text : std::string(); }
}  // namespace

void Juego_newUser::AlmacenarDatoString(const std::string& dato) {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // The answers the login's new-player panel shows next.
  if (dato == "nombre" || dato == "edadyears" || dato == "generoF" || dato == "generoM") p->datosDelFormulario = true;
  if (dato == "nombre") p->nombre = Texto(nombre);
  else if (dato == "edadyears") p->edadyears = ConvertirAInt(Texto(edadyears), dato);
  else if (dato == "edadmeses") p->edadmeses = ConvertirAInt(Texto(edadmeses), dato);
  else if (dato == "centro") p->centro = Texto(centro);
  else if (dato == "claseNumero") p->claseNumero = ConvertirAInt(Texto(claseNumero), dato);
  else if (dato == "claseLetra") p->claseLetra = Texto(claseLetra);
  else if (dato == "generoF") p->genero = 1;
  else if (dato == "generoM") p->genero = 0;
  else if (dato == "necespSI") p->necesp = 1;
  else if (dato == "necespNO") p->necesp = 0;
  else if (dato == "usoprogSI") p->usoprog = 1;
  else if (dato == "usoprogNO") p->usoprog = 0;
  else if (dato == "usodispSI") p->usodisp = 1;
  else if (dato == "usodispNO") p->usodisp = 0;
  else if (dato == "usoplatSI") p->usoplat = 1;
  else if (dato == "usoplatNO") p->usoplat = 0;
  else if (dato == "etapaI") p->etapa = 1;
  else if (dato == "etapaP") p->etapa = 2;
  else if (dato == "otros") p->otros = Texto(otros);
  else if (dato == "birthDay") p->birthDay = ConvertirAInt(Texto(nacimientoDia), dato);
  else if (dato == "birthMonth") p->birthMonth = ConvertirAInt(Texto(nacimientoMes), dato);
  else if (dato == "birthYear") p->birthYear = ConvertirAInt(Texto(nacimientoAnno), dato);
}

int32_t Juego_newUser::ConvertirAInt(const std::string& texto, const std::string& dato) {
  if (std::optional<int32_t> n = Juego_login::LeerEntero(texto)) {
    camposMal_.erase(dato);
    if (camposMal_.empty()) MostrarError("");
    return *n;
  }
  Log::Info("Se requiere un numero");
  MostrarError("A number is required");
  if (!dato.empty()) camposMal_.insert(dato);
  return 0;
}

void Juego_newUser::MostrarError(const std::string& error) {
  if (mensajesError) mensajesError->text = error;
}
void Juego_newUser::MostrarError2(const std::string& error) {
  if (mensajesError2) mensajesError2->text = error;
}

void Juego_newUser::BotonPlay() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // Nothing goes out for a child with no nickname, or with an answer that is not a number yet.
  if (Parametros::SinNombre(p->nombre)) {
    if (Sacudida* s = nombre ? nombre->gameObject()->GetComponent<Sacudida>() : nullptr) s->Empezar();
    return;
  }
  if (!camposMal_.empty()) {
    MostrarError("A number is required");
    return;
  }
  p->SaveUsuario(Parametros::kSinRoster);
  if (botonAtras) botonAtras->SetActive(true);
  if (botonHecho) botonHecho->SetActive(false);
}

void Juego_newUser::BotonAtras() { Engine::Get().LoadScene("escena_login"); }

void Juego_newUser::Describe(Fields& f) const {
  f.Add("userID", userID);
  f.Add("exito", exito);
  f.Add("exito2", exito2);
  f.Add("paso", paso);
  f.Add("nombre", nombre.objRef());
  f.Add("edadyears", edadyears.objRef());
  f.Add("edadmeses", edadmeses.objRef());
  f.Add("centro", centro.objRef());
  f.Add("claseNumero", claseNumero.objRef());
  f.Add("claseLetra", claseLetra.objRef());
  f.Add("generoF", generoF.objRef());
  f.Add("generoM", generoM.objRef());
  f.Add("necespSI", necespSI.objRef());
  f.Add("necespNO", necespNO.objRef());
  f.Add("usoprogSI", usoprogSI.objRef());
  f.Add("usoprogNO", usoprogNO.objRef());
  f.Add("usodispSI", usodispSI.objRef());
  f.Add("usodispNO", usodispNO.objRef());
  f.Add("usoplatSI", usoplatSI.objRef());
  f.Add("usoplatNO", usoplatNO.objRef());
  f.Add("etapaI", etapaI.objRef());
  f.Add("etapaP", etapaP.objRef());
  f.Add("otros", otros.objRef());
  f.Add("nacimientoDia", nacimientoDia.objRef());
  f.Add("nacimientoMes", nacimientoMes.objRef());
  f.Add("nacimientoAnno", nacimientoAnno.objRef());
  f.Add("mensajesError", mensajesError.objRef());
  f.Add("mensajesError2", mensajesError2.objRef());
  f.Add("botonAtras", botonAtras);
  f.Add("botonHecho", botonHecho);
  f.Add("newUserImage", newUserImage);
  f.Add("textoNewId", textoNewId.objRef());
}
