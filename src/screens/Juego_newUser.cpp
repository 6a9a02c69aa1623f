/*
 * Runs the registration form an adult fills in for a new child. Each answer arrives by name in
 * AlmacenarDatoString and is stored in the shared Investigacion; numbers pass through
 * ConvertirAInt, which marks a bad field and stores 0 instead. The names of the marked fields
 * collect in camposMal_, and BotonPlay saves nothing until that is empty and there is a nickname.
 * After saving, Update watches each frame for the new number, or for a failed try still waiting in
 * the outbox.
 */
#include "screens/Juego_newUser.h"

#include <optional>

#include "platform/Clock.h"
#include "platform/Engine.h"
#include "research/Outbox.h"
#include "platform/Log.h"
#include "data/SoundClips.h"
#include "screens/Juego_login.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"

// Keeps the last registered number from before this form opened, so that Update does not show an
// earlier child's number as the new one.
void Juego_newUser::Awake() {
  newUser = this;
  if (Parametros* p = Parametros::parametros) idAlAbrir_ = p->investigacion.ultimoIdRegistrado;
}

// The pointer is cleared only if it still points here: another instance's Awake may already have
// replaced it.
Juego_newUser::~Juego_newUser() {
  if (newUser == this) newUser = nullptr;
}

void Juego_newUser::Update(float) {
  Parametros* p = Parametros::parametros;
  if (!p || !textoNewId) return;
  // 0 means no number yet. If the form opened with 41, a value of 41 shows nothing and 42 is shown
  // as the new number. This comes before the outbox check, so a number that has arrived replaces
  // the "later" message.
  if (p->investigacion.ultimoIdRegistrado != 0 && p->investigacion.ultimoIdRegistrado != idAlAbrir_) {
    textoNewId->text = Texto("id_usuario", std::to_string(p->investigacion.ultimoIdRegistrado));
    return;
  }
  // The server has not answered the registration yet and a try has failed: it waits in the
  // journal, and the adult is told the number will come later.
  if (!registrado_) return;
  // kSinRoster is the slot BotonPlay saves with, which tells this form's kind of registration from
  // those tied to a roster place. A record with no tries yet shows nothing, since its answer may
  // still be on the way.
  if (Outbox* o = p->OutboxSiHay())
    for (const Outbox::Registro* r : o->Pendientes())
      if (r->tipo == Outbox::Tipo::usuario && r->slot == Parametros::kSinRoster && r->intentos > 0) {
        textoNewId->text = Texto("f_mas_tarde");
        return;
      }
}

namespace {
// A field that is not set reads as empty text, so the callers need no null check.
std::string Texto(const Ref<InputField>& campo) { return campo ? campo->text : std::string(); }
}  // namespace

void Juego_newUser::AlmacenarDatoString(const std::string& dato) {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  Investigacion& r = p->investigacion;
  // The answers the login's new-player panel shows next.
  if (dato == "nombre" || dato == "edadyears" || dato == "generoF" || dato == "generoM") r.datosDelFormulario = true;
  // The names come from the form's controls and must match these exactly; an unknown one changes
  // no answer. The two choices of a pair write 1 and 0 (1 and 2 for etapa) to the same value, so
  // the last one chosen counts.
  if (dato == "nombre") r.nombre = Texto(nombre);
  else if (dato == "edadyears") r.edadyears = ConvertirAInt(Texto(edadyears), dato);
  else if (dato == "edadmeses") r.edadmeses = ConvertirAInt(Texto(edadmeses), dato);
  else if (dato == "centro") r.centro = Texto(centro);
  else if (dato == "claseNumero") r.claseNumero = ConvertirAInt(Texto(claseNumero), dato);
  else if (dato == "claseLetra") r.claseLetra = Texto(claseLetra);
  else if (dato == "generoF") r.genero = 1;
  else if (dato == "generoM") r.genero = 0;
  else if (dato == "necespSI") r.necesp = 1;
  else if (dato == "necespNO") r.necesp = 0;
  else if (dato == "usoprogSI") r.usoprog = 1;
  else if (dato == "usoprogNO") r.usoprog = 0;
  else if (dato == "usodispSI") r.usodisp = 1;
  else if (dato == "usodispNO") r.usodisp = 0;
  else if (dato == "usoplatSI") r.usoplat = 1;
  else if (dato == "usoplatNO") r.usoplat = 0;
  else if (dato == "etapaI") r.etapa = 1;
  else if (dato == "etapaP") r.etapa = 2;
  else if (dato == "otros") r.otros = Texto(otros);
  else if (dato == "birthDay") r.birthDay = ConvertirAInt(Texto(nacimientoDia), dato);
  else if (dato == "birthMonth") r.birthMonth = ConvertirAInt(Texto(nacimientoMes), dato);
  else if (dato == "birthYear") r.birthYear = ConvertirAInt(Texto(nacimientoAnno), dato);
  // Runs after any of the three parts, as they can be filled in any order. It must follow
  // ConvertirAInt, which clears the day's mark for any day from 1 to 31.
  if (dato == "birthDay" || dato == "birthMonth" || dato == "birthYear") ComprobarFecha();
}

// Both ends are allowed values. A name without limits gives nothing, and ConvertirAInt then
// accepts any whole number.
std::optional<Juego_newUser::Limites> Juego_newUser::LimitesDe(const std::string& dato) {
  // Ages of school children, a class of a school, a calendar date within the last 20 years.
  if (dato == "edadyears") return Limites{1, 18};
  if (dato == "edadmeses") return Limites{0, 11};
  if (dato == "claseNumero") return Limites{1, 99};
  if (dato == "birthDay") return Limites{1, 31};
  if (dato == "birthMonth") return Limites{1, 12};
  if (dato == "birthYear") {
    // Relies on the formatted time starting with a four-digit year: with 2030 on the clock, the
    // years 2010 to 2030 are accepted.
    const int32_t anno = static_cast<int32_t>(std::stoi(Clock::Now().Format().substr(0, 4)));
    return Limites{anno - 20, anno};
  }
  return std::nullopt;
}

int32_t Juego_newUser::ConvertirAInt(const std::string& texto, const std::string& dato) {
  std::optional<int32_t> n = Juego_login::LeerEntero(texto);
  if (!n) {
    Log::Info("Se requiere un numero");
    Marcar(dato, true, Texto("f_numero"));
    return 0;
  }
  // A number outside its bounds is not stored: it stays 0, not known, until it is corrected.
  if (std::optional<Limites> l = LimitesDe(dato); l && (*n < l->minimo || *n > l->maximo)) {
    // Texto receives only the minimum; the "{}" still left in the message takes the maximum. For
    // month 14 the numbers are 1 and 12.
    std::string mensaje = Texto("f_entre", std::to_string(l->minimo));
    if (size_t at = mensaje.find("{}"); at != std::string::npos) mensaje.replace(at, 2, std::to_string(l->maximo));
    Marcar(dato, true, mensaje);
    return 0;
  }
  Marcar(dato, false, "");
  return *n;
}

// Links an answer's name to its input field, as the two differ for the birth date. Names outside
// the six numeric answers give null, and Marcar then has no field to flag.
InputField* Juego_newUser::CampoDelDato(const std::string& dato) const {
  const Ref<InputField>* campo = dato == "edadyears"     ? &edadyears
                                 : dato == "edadmeses"   ? &edadmeses
                                 : dato == "claseNumero" ? &claseNumero
                                 : dato == "birthDay"    ? &nacimientoDia
                                 : dato == "birthMonth"  ? &nacimientoMes
                                 : dato == "birthYear"   ? &nacimientoAnno
                                                         : nullptr;
  return campo ? campo->get() : nullptr;
}

// Keeps the field's flag, camposMal_ and the error line in step. With two fields marked,
// correcting one leaves the message up; it goes when the last is corrected.
void Juego_newUser::Marcar(const std::string& dato, bool mal, const std::string& mensaje) {
  if (InputField* f = CampoDelDato(dato)) f->flagged = mal;
  if (mal) {
    if (!dato.empty()) camposMal_.insert(dato);
    MostrarError(mensaje);
    return;
  }
  camposMal_.erase(dato);
  if (camposMal_.empty()) MostrarError("");
}

void Juego_newUser::ComprobarFecha() {
  // A day the month does not have (31 April, 29 February of a common year) marks the day.
  if (!Parametros::parametros) return;
  Investigacion& r = Parametros::parametros->investigacion;
  // Waits until all three parts are known, 0 being unknown. The month's range also keeps the index
  // into kDias within its twelve entries.
  if (r.birthDay < 1 || r.birthMonth < 1 || r.birthMonth > 12 || r.birthYear < 1) return;
  static constexpr int kDias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dias = kDias[r.birthMonth - 1];
  const int y = r.birthYear;
  // February starts at 29 and drops to 28 in a common year: 2024 keeps 29, while 2100 divides by
  // 100 but not by 400 and gets 28.
  if (r.birthMonth == 2 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) dias = 28;
  if (r.birthDay > dias) {
    // For 31 April, kDias[3] is 30, so the day goes back to unknown and stays marked until it is
    // entered again.
    r.birthDay = 0;
    Marcar("birthDay", true, Texto("f_fecha"));
  }
}

bool Juego_newUser::AlgoEscrito() const {
  // Every field and every choice of the form counts.
  bool algo = false;
  // Going through Table() means a field counts only if it is listed there; a new input or toggle
  // must be added to it for BotonAtras to ask before leaving.
  Table().Each<Ref<InputField>>(*this, [&algo](const char*, const Ref<InputField>& f) { algo |= f && !f->text.empty(); });
  Table().Each<Ref<Toggle>>(*this, [&algo](const char*, const Ref<Toggle>& t) { algo |= t && t->isOn; });
  return algo;
}

void Juego_newUser::MostrarError(const std::string& error) {
  if (mensajesError) mensajesError->text = error;
}
void Juego_newUser::MostrarError2(const std::string& error) {
  if (mensajesError2) mensajesError2->text = error;
}

// Checks the stored nickname, not the text in the field, so AlmacenarDatoString("nombre") must
// have run first.
void Juego_newUser::BotonPlay() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // Nothing goes out for a child with no nickname, or with an answer that is not a number yet.
  if (Parametros::SinNombre(p->investigacion.nombre)) {
    if (Sacudida* s = nombre ? nombre->gameObject()->GetComponent<Sacudida>() : nullptr) s->Empezar();
    return;
  }
  if (!camposMal_.empty()) {
    // The marked fields show what is still to correct; the line says it again if it went.
    if (mensajesError && mensajesError->text.empty()) MostrarError(Texto("f_numero"));
    return;
  }
  p->SaveUsuario(Parametros::kSinRoster);
  // From here Update looks for a waiting registration, and BotonAtras leaves without asking.
  registrado_ = true;
  // Swapping the buttons takes the save button away once the child has been saved.
  if (botonAtras) botonAtras->SetActive(true);
  if (botonHecho) botonHecho->SetActive(false);
}

// If confirmarSalir is not set there is nothing to ask with, and the form closes at once.
void Juego_newUser::BotonAtras() {
  // What was typed and not registered yet would be lost: the adult is asked first.
  if (!registrado_ && AlgoEscrito() && confirmarSalir) {
    confirmarSalir->SetActive(true);
    return;
  }
  Engine::Get().LoadScene("escena_login");
}
void Juego_newUser::BotonSalirSi() { Engine::Get().LoadScene("escena_login"); }
// Only the question closes; the answers stay as they were.
void Juego_newUser::BotonSalirNo() {
  if (confirmarSalir) confirmarSalir->SetActive(false);
}

// AlgoEscrito also walks this table, so its entries decide what counts as typed, besides giving
// the fields their names.
const FieldTable<Juego_newUser>& Juego_newUser::Table() {
  static const FieldTable<Juego_newUser> table{
      {"userID", &Juego_newUser::userID},
      {"exito", &Juego_newUser::exito},
      {"exito2", &Juego_newUser::exito2},
      {"paso", &Juego_newUser::paso},
      {"nombre", &Juego_newUser::nombre},
      {"edadyears", &Juego_newUser::edadyears},
      {"edadmeses", &Juego_newUser::edadmeses},
      {"centro", &Juego_newUser::centro},
      {"claseNumero", &Juego_newUser::claseNumero},
      {"claseLetra", &Juego_newUser::claseLetra},
      {"generoF", &Juego_newUser::generoF},
      {"generoM", &Juego_newUser::generoM},
      {"necespSI", &Juego_newUser::necespSI},
      {"necespNO", &Juego_newUser::necespNO},
      {"usoprogSI", &Juego_newUser::usoprogSI},
      {"usoprogNO", &Juego_newUser::usoprogNO},
      {"usodispSI", &Juego_newUser::usodispSI},
      {"usodispNO", &Juego_newUser::usodispNO},
      {"usoplatSI", &Juego_newUser::usoplatSI},
      {"usoplatNO", &Juego_newUser::usoplatNO},
      {"etapaI", &Juego_newUser::etapaI},
      {"etapaP", &Juego_newUser::etapaP},
      {"otros", &Juego_newUser::otros},
      {"nacimientoDia", &Juego_newUser::nacimientoDia},
      {"nacimientoMes", &Juego_newUser::nacimientoMes},
      {"nacimientoAnno", &Juego_newUser::nacimientoAnno},
      {"mensajesError", &Juego_newUser::mensajesError},
      {"mensajesError2", &Juego_newUser::mensajesError2},
      {"botonAtras", &Juego_newUser::botonAtras},
      {"botonHecho", &Juego_newUser::botonHecho},
      {"newUserImage", &Juego_newUser::newUserImage},
      {"textoNewId", &Juego_newUser::textoNewId},
      {"confirmarSalir", &Juego_newUser::confirmarSalir},
      {"idAlAbrir", &Juego_newUser::idAlAbrir_},
      {"camposMal", &Juego_newUser::camposMal_},
      {"registrado", &Juego_newUser::registrado_},
  };
  return table;
}
