/*
 * Runs the sign-in screen and decides what it shows. InicializaPartida reads the shared Parametros
 * and picks the form: the mood question after a match, two player numbers, the class's pictures,
 * or the roster with its new-player panel; it is called again after changes, to redraw. Taps
 * change Parametros or start a lookup, whose answer comes back through a static callback to
 * UsuarioComprobado. Jugar and BotonJugar lead into a match: they begin and save it, then load the
 * next scene. The class's children can arrive late, so Update watches for them.
 */
#include "screens/Juego_login.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Engine.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "data/SoundClips.h"
#include "screens/Sacudida.h"
#include "state/Parametros.h"
#include "research/Eventos.h"
#include "data/GameSettings.h"

void Juego_login::Awake() {
  // The callback captures nothing and goes through the static pointer, so an answer that arrives
  // with no screen set finds null and does nothing.
  login = this;
  // A lookup that finds its player confirms that player here, so the tick can show play.
  BaseDatos::alComprobar = [](int numeroUsuario, bool encontrado) {
    if (login) login->UsuarioComprobado(numeroUsuario, encontrado);
  };
}

Juego_login::~Juego_login() {
  // A newer screen may have set itself as login before this one is destroyed; its pointer and
  // callback are then left alone.
  if (login == this) {
    login = nullptr;
    BaseDatos::alComprobar = nullptr;
  }
}

void Juego_login::Start() {
  ColocarCaritas();
  // The panels are set before the voice line, which plays only if the second row of faces is
  // really visible after that.
  InicializaPartida();
  // The faces are there for a child who cannot read yet: the question is spoken.
  if (SoundSource* v = voz.get(); v && caritas2 && caritas2->ActiveInHierarchy()) {
    v->clip = ClipDeVoz("animo", GameSettings::Get().idioma);
    v->Play();
  }
}

void Juego_login::Update(float dt) {
  // The class's children came from the server while the roster was shown: show them instead.
  Parametros* p = Parametros::parametros;
  // The class replaces what is shown as soon as it is there, except while the new-player panel is
  // open on a device with a roster: somebody may be filling it in. Without a roster that panel is
  // the default one, so the class may take its place.
  if (p && p->GetNumeroDeJugadores() == 1 && p->partida.inicioPartida && p->EnClase() && !p->clase.ninos.empty() &&
      clasePanel && !clasePanel->ActiveSelf() && !(masivo && masivo->ActiveSelf() && p->roster.hayUsuarios))
    InicializaPartida();
  // The wait counts only while the question is on the screen and goes back to 0 when it is hidden;
  // when it runs out, the question closes with whatever was answered.
  if (despuesDeJugar && despuesDeJugar->ActiveSelf()) {
    esperandoAnimo += dt;
    if (esperandoAnimo >= kEsperaAnimoDespues) CerrarAnimos();
  } else {
    esperandoAnimo = 0;
  }
  // The prompt in a field goes when the field is tapped, and comes back if it is left empty.
  for (const Indicacion& i : Indicaciones()) {
    if (i.campo->Focused() && i.campo->text == i.texto) i.campo->text.clear();
    else if (!i.campo->Focused() && i.campo->text.empty()) i.campo->text = i.texto;
  }
}

// Only fields that are set go in, so Update can use the pointers unchecked. The list is built anew
// at each call.
std::vector<Juego_login::Indicacion> Juego_login::Indicaciones() const {
  std::vector<Indicacion> out;
  if (nombre) out.push_back({nombre.get(), Texto("nick")});
  if (user1) out.push_back({user1.get(), Texto("user_1")});
  if (user2) out.push_back({user2.get(), Texto("user_2")});
  if (claseCodigo) out.push_back({claseCodigo.get(), Texto("class_code")});
  return out;
}

void Juego_login::ColocarCaritas() {
  Parametros* p = Parametros::parametros;
  // With one player the first row is hidden and the second moves to the single place, so a lone
  // child's mood arrives through AlmacenarFeelingUser2.
  bool dos = p && p->GetNumeroDeJugadores() == 2;
  if (caritas) caritas->SetActive(dos);
  if (caritas) caritas->localPosition = posicionCaritas1;
  if (caritas2) caritas2->localPosition = dos ? posicionCaritas2 : posicionCaritasUnJugador;
  if (user1Caritas) user1Caritas->gameObject()->SetActive(dos);
  if (user2Caritas) user2Caritas->gameObject()->SetActive(dos);
}

void Juego_login::InicializaPartida() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  int jugadores = p->GetNumeroDeJugadores();
  // While inicioPartida is false the screen belongs to the child who has just played and asks for
  // the mood first; CerrarAnimos sets it back to true.
  const bool despues = !p->partida.inicioPartida;
  if (despuesDeJugar) despuesDeJugar->SetActive(despues && (jugadores == 1 || jugadores == 2));
  if (jugadores == 2) {
    if (nubeDespues) nubeDespues->SetActive(false);
    if (user1) user1->text = Texto("user_1");
    if (user2) user2->text = Texto("user_2");
    return;
  }
  if (jugadores != 1) return;
  // These panels go off first and the branches below switch on what they need, so a redraw leaves
  // none of them over from the form before.
  for (ObjRef* o : {&loginImagen, &boton_tick, &boton_play, &masivoRegistro, &masivo})
    if (*o) (*o)->SetActive(false);
  for (int i = 0; i < p->roster.numeroMaxMasivos && i < static_cast<int>(nubesBotones.size()); ++i)
    if (nubesBotones[static_cast<size_t>(i)]) nubesBotones[static_cast<size_t>(i)]->SetActive(false);
  ValoresDelPanelNuevo();
  if (despues) {
    // The child who played, beside the faces; the roster comes once the mood is given.
    const bool elegido = p->roster.jugadorElegido && p->roster.jugadorActual >= 0 &&
                         p->roster.jugadorActual < static_cast<int>(p->roster.vectorNamesMasivo.size());
    if (nubeDespues) nubeDespues->SetActive(elegido);
    if (nombreDespues)
      nombreDespues->text = elegido ? NombreParaNube(p->roster.vectorNamesMasivo[static_cast<size_t>(p->roster.jugadorActual)]) : "";
    feelingsIntroduced = true;
    return;
  }
  if (clasePanel) clasePanel->SetActive(false);
  // The class comes before the roster. While its children have not arrived the roster shows
  // instead, and Update calls this method again once they have.
  if (p->EnClase() && !p->clase.ninos.empty()) {
    // A device of a class: the class's children by their pictures, no reading needed.
    MostrarClase();
    feelingsIntroduced = true;
    return;
  }
  if (p->roster.hayUsuarios) {
    if (masivoRegistro) masivoRegistro->SetActive(true);
    // The plus cloud while the roster has room: also again once an adult has freed a cloud.
    if (nubeBotonMas) nubeBotonMas->SetActive(p->roster.numeroDeUsuariosMasivos < p->roster.numeroMaxMasivos);
    for (int i = 0; i < p->roster.numeroDeUsuariosMasivos; ++i) {
      auto k = static_cast<size_t>(i);
      if (k >= nubesBotones.size() || k >= p->roster.vectorNamesMasivo.size()) break;
      if (nubesBotones[k]) nubesBotones[k]->SetActive(true);
      if (k < nombreNube.size() && nombreNube[k]) nombreNube[k]->text = NombreParaNube(p->roster.vectorNamesMasivo[k]);
      if (k < scoreNube.size() && scoreNube[k]) scoreNube[k]->text = std::to_string(p->roster.vectorScoresMasivo[k]);
    }
  } else {
    if (masivo) masivo->SetActive(true);
    if (boton_play) boton_play->SetActive(true);
  }
  feelingsIntroduced = true;
}

void Juego_login::MostrarClase() {
  Parametros* p = Parametros::parametros;
  if (!p || !clasePanel) return;
  const int total = static_cast<int>(p->clase.ninos.size());
  // Rounds up: with 12 places on a page, 25 children would give (25 + 11) / 12 = 3 pages. An empty
  // class still has one page, which keeps the clamp below valid.
  const int paginas = std::max(1, (total + kNinosPorPagina - 1) / kNinosPorPagina);
  // PaginaClase steps without looking at the ends; the page is brought back into range here, also
  // when the class has shrunk.
  paginaClase = std::clamp(paginaClase, 0, paginas - 1);
  clasePanel->SetActive(true);
  for (int i = 0; i < static_cast<int>(ninosClase.size()); ++i) {
    SceneObject* o = ninosClase[static_cast<size_t>(i)].get();
    if (!o) continue;
    // With 12 to a page, place 3 of page 2, both counted from 0, would be child 27. Places past
    // the last child are hidden.
    const int indice = paginaClase * kNinosPorPagina + i;
    o->SetActive(indice < total);
    if (indice >= total) continue;
    if (Image* img = o->GetComponent<Image>()) img->picture = "pic_" + p->clase.ninos[static_cast<size_t>(indice)].dibujo;
  }
  if (paginaAnterior) paginaAnterior->SetActive(paginas > 1 && paginaClase > 0);
  if (paginaSiguiente) paginaSiguiente->SetActive(paginas > 1 && paginaClase < paginas - 1);
}

void Juego_login::PaginaClase(int paso) {
  Click();
  paginaClase += paso < 0 ? -1 : 1;
  MostrarClase();
}

void Juego_login::UnirseAClase() {
  Parametros* p = Parametros::parametros;
  if (!p || !claseCodigo) return;
  if (claseCodigo->text == Texto("class_code") || claseCodigo->text.empty()) return;
  if (!p->UnirseAClase(claseCodigo->text)) {
    if (Sacudida* s = claseCodigo->gameObject()->GetComponent<Sacudida>()) s->Empezar();
    return;
  }
  claseCodigo->text.clear();  // the prompt comes back
  paginaClase = 0;
  // Update redraws the class only while this panel is off, so hiding it lets the new children
  // replace those shown before.
  if (clasePanel) clasePanel->SetActive(false);  // shown again once the class's children are in
}

void Juego_login::JugarClase(int n) {
  Parametros* p = Parametros::parametros;
  if (!p || n < 0 || n >= kNinosPorPagina) return;
  const int indice = paginaClase * kNinosPorPagina + n;
  if (indice >= static_cast<int>(p->clase.ninos.size())) return;
  // The slot is a place in the roster, so from here the start is the same as for a cloud; a
  // negative slot stops it.
  const int32_t slot = p->ElegirNinoDeClase(static_cast<size_t>(indice));
  if (slot < 0) return;
  Jugar(slot);
}

void Juego_login::ValoresDelPanelNuevo() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  if (p->investigacion.edadyears == 0) p->investigacion.edadyears = 6;
  // With no form data the panel gets the defaults, age 6 and genero 0; otherwise it is filled from
  // what was stored, with "NA" as a nickname left out.
  if (!p->investigacion.datosDelFormulario) {
    edadInt = 6;
    generoInt = 0;
    if (nombre) nombre->text = Texto("nick");
    if (edad) edad->text = std::to_string(edadInt);
    if (ninya) ninya->SetIsOn(false);
    if (ninyo) ninyo->SetIsOn(true);
    return;
  }
  if (p->investigacion.nombre != "NA" && nombre) nombre->text = p->investigacion.nombre;
  edadInt = p->investigacion.edadyears;
  if (edadInt == 0) {
    edadInt = 6;
    p->investigacion.edadyears = 6;
  }
  if (edad) edad->text = std::to_string(edadInt);
  ActivarGenero();
}

void Juego_login::ActivarGenero() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // The other toggle goes off first, so the one switched on reports last.
  bool chica = p->investigacion.genero != 0;
  const Ref<Toggle>& on = chica ? ninya : ninyo;
  const Ref<Toggle>& off = chica ? ninyo : ninya;
  if (off) off->SetIsOn(false);
  if (on) on->SetIsOn(true);
  generoInt = chica ? 1 : 0;
}

// Reads a whole number and refuses anything else, instead of taking the digits at the front: " +42
// " gives 42, while "4 2", "-" and "12a" give nothing.
std::optional<int32_t> Juego_login::LeerEntero(const std::string& texto) {
  size_t b = texto.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return std::nullopt;
  size_t e = texto.find_last_not_of(" \t\r\n\v\f");
  std::string t = texto.substr(b, e - b + 1);
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // At most 12 characters, sign included, cannot overflow strtoll, so the range test after it is
  // exact: 2147483647 passes and 2147483648 does not.
  if (i >= t.size() || t.size() > 12) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Begins the check of a player number: the old result is cleared, the number is read and compared
// with the other player's, and then BaseDatos is asked. The answer reaches UsuarioComprobado.
// textoID holds the number; campo gives the words for the progress line and is what shakes.
void Juego_login::AlmacenarID(int numeroUsuario, const Ref<Label>& textoID, const Ref<InputField>& campo,
                              const Ref<Label>& progreso) {
  Parametros* p = Parametros::parametros;
  std::optional<int32_t> numero = LeerEntero(textoID ? textoID->text : std::string());
  // Whatever was confirmed for this player before no longer holds.
  (numeroUsuario == 1 ? usuario1Comprobado : usuario2Comprobado) = false;
  if (boton_play) boton_play->SetActive(false);
  MarcarUsuario(numeroUsuario, false, false);
  if (!numero) {
    Log::Info("The user id is not a number");
    MostrarError("User Id must be a number");
    if (p) p->investigacion.IdDelJugador(numeroUsuario) = 0;
    return;
  }
  // One child cannot be both players: the other field's number gets a cross here, and a shake.
  const int32_t otro = p ? p->investigacion.IdDelJugador(numeroUsuario == 1 ? 2 : 1) : 0;
  // 0 stands for no number and does not count as a match. If player 1 has 17 and 17 is typed for
  // player 2, player 2 is set to 0 and no lookup is sent.
  if (p && p->GetNumeroDeJugadores() == 2 && otro != 0 && *numero == otro) {
    p->investigacion.IdDelJugador(numeroUsuario) = 0;
    MostrarError("");
    if (progreso) progreso->text.clear();
    MarcarUsuario(numeroUsuario, false, true);
    if (Sacudida* sacudida = campo ? campo->gameObject()->GetComponent<Sacudida>() : nullptr) sacudida->Empezar();
    return;
  }
  if (p) p->investigacion.IdDelJugador(numeroUsuario) = *numero;
  MostrarError("");
  std::string quien = campo ? campo->text : std::string();
  if (progreso) progreso->text = Texto("conectando", quien);
  if (BaseDatos::bbdd) BaseDatos::bbdd->ComprobarUsuario(numeroUsuario, *numero);
}

void Juego_login::AlmacenarID1() { AlmacenarID(1, user1ID, user1, mensajesError2); }
void Juego_login::AlmacenarID2() { AlmacenarID(2, user2ID, user2, mensajesError3); }

void Juego_login::MostrarError(const std::string& error) {
  if (mensajesError) mensajesError->text = error;
}
void Juego_login::MostrarError2(const std::string& error) {
  if (mensajesError2) mensajesError2->text = error;
}
void Juego_login::MostrarError3(const std::string& error) {
  if (mensajesError3) mensajesError3->text = error;
}

// The age stays between 0 and 99: 98 can still go up to 99, and 99 stays. A step other than 1 or
// -1 only writes the label again.
void Juego_login::Boton_edad(int suma) {
  // The gender the child picked stays picked.
  if (suma == 1 && edadInt <= 98) ++edadInt;
  else if (suma == -1 && edadInt > 0) --edadInt;
  if (edad) edad->text = std::to_string(edadInt);
}

void Juego_login::Boton_genero(int genero) {
  if (genero == 0 || genero == 1) generoInt = genero;
}

void Juego_login::BotonFlecha() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // The count is also the first free place: with 3 children in 0 to 2 the new one goes to 3. It
  // has to fit both the limit and the stored names.
  int i = p->roster.numeroDeUsuariosMasivos;
  if (i < 0 || i >= p->roster.numeroMaxMasivos || i >= static_cast<int>(p->roster.vectorNamesMasivo.size())) {
    Log::Info("The device roster is full");
    return;
  }
  auto k = static_cast<size_t>(i);
  // A child with no nickname yet is not added: the field shakes, gently.
  const std::string typed = nombre ? nombre->text : std::string();
  if (Parametros::SinNombre(typed) || (typed == Texto("nick") && nombre && !nombre->Focused())) {
    if (Sacudida* s = nombre ? nombre->gameObject()->GetComponent<Sacudida>() : nullptr) s->Empezar();
    return;
  }
  p->roster.hayUsuarios = true;
  p->roster.vectorEdadMasivo[k] = edadInt;
  p->roster.vectorGeneroMasivo[k] = generoInt;
  p->roster.vectorNamesMasivo[k] = nombre ? nombre->text : std::string();
  // The child's data is in place before the count rises and the roster is saved. BotonJugar tells
  // by the raised count that the child was added.
  p->ActualizarGuardarUsuarioActual(i);
  ++p->roster.numeroDeUsuariosMasivos;
  ++p->roster.numUsuarioMasivo;
  p->roster.SaveGamePrefs();
  InicializaPartida();
}

void Juego_login::Jugar(int numNube) {
  Parametros* p = Parametros::parametros;
  Click();
  if (!p || numNube < 0 || numNube >= static_cast<int>(p->roster.vectorScoresMasivo.size())) return;
  // The child is made the current one before the match begins and is saved, and the scene change
  // comes last.
  p->ActualizarGuardarUsuarioActual(numNube);
  p->EmpezarPartida();
  p->SavePartida("@PartidaData", true);
  Eventos::NuevoJugador();
  Engine::Get().LoadScene(p->roster.vectorScoresMasivo[static_cast<size_t>(numNube)] == 0 ? "escena_tutorial"
                                                                                   : "escena_menu");
}

void Juego_login::Boton_tick() {
  Parametros* p = Parametros::parametros;
  if (!p || !boton_play) return;
  // When records do not go to the database no check is needed. A lone player's result is kept as
  // the second player's, so that one counts; two players need both. The button is only switched on
  // here; a new number or a failed lookup switches it off.
  bool mostrar = false;
  if (!p->GetGuardoABaseDeDatos()) mostrar = true;
  else if (p->GetNumeroDeJugadores() == 1) mostrar = usuario2Comprobado;
  else if (p->GetNumeroDeJugadores() == 2) mostrar = usuario1Comprobado && usuario2Comprobado;
  if (mostrar) boton_play->SetActive(true);
}

void Juego_login::NewUser() {
  Click();
  Engine::Get().LoadScene("escena_newUser");
}

void Juego_login::BotonUsuarioMasivoNuevo() {
  for (ObjRef* o : {&loginImagen, &boton_tick, &boton_play, &masivoRegistro, &masivo})
    if (*o) (*o)->SetActive(false);
  ValoresDelPanelNuevo();
  // ValoresDelPanelNuevo may have filled in the nickname from the stored form; a new child begins
  // with the prompt.
  if (nombre) nombre->text = Texto("nick");
  if (masivo) masivo->SetActive(true);
  if (boton_play) boton_play->SetActive(true);
  feelingsIntroduced = true;
}

void Juego_login::AlmacenarFeelingUser1(int feeling) {
  Click();
  Parametros* p = Parametros::parametros;
  if (!p) return;
  Eventos::Animo(1, feeling);
  bool uno = p->GetNumeroDeJugadores() == 1;
  // inicioPartida decides whether the answer counts as the mood before or after the match; 0
  // stands for no answer.
  if (p->partida.inicioPartida) {
    p->investigacion.animoPre1 = feeling;
    if ((feeling != 0 || uno) && p->investigacion.animoPre2 != 0) feelingsIntroduced = true;
  } else {
    p->investigacion.animoPos1 = feeling;
    if ((uno || p->investigacion.animoPre1 != 0) && p->investigacion.animoPos2 != 0) {
      feelingsIntroduced = true;
      CerrarAnimos();
    }
  }
}

void Juego_login::AlmacenarFeelingUser2(int feeling) {
  Click();
  Parametros* p = Parametros::parametros;
  if (!p) return;
  Eventos::Animo(2, feeling);
  bool despues = !p->partida.inicioPartida;
  if (despues) p->investigacion.animoPos2 = feeling;
  else p->investigacion.animoPre2 = feeling;
  if (feeling != 0 && (p->GetNumeroDeJugadores() != 2 || p->investigacion.animoPre1 != 0)) {
    feelingsIntroduced = true;
    // A lone player's answer is enough to close the question; with two, it waits until the first
    // player has answered as well.
    if (despues && (p->GetNumeroDeJugadores() != 2 || p->investigacion.animoPos1 != 0)) CerrarAnimos();
  }
}

// Ends the mood question, answered or not. The final data is saved before the moods go back to 0,
// and only if there is a match and at least one answer. inicioPartida must be true before the
// redraw, or InicializaPartida would open the question again.
void Juego_login::CerrarAnimos() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  const bool alguno = p->investigacion.animoPos1 != 0 || p->investigacion.animoPos2 != 0;
  if (!p->investigacion.partidaActual.empty() && alguno) p->SavePartida("@PartidaFinalData", false);
  p->partida.inicioPartida = true;
  p->investigacion.animoPre1 = p->investigacion.animoPre2 = p->investigacion.animoPos1 = p->investigacion.animoPos2 = 0;
  // The screen is the next child's now: no face chosen, and the way to play.
  LimpiarCaras();
  InicializaPartida();
}

void Juego_login::BotonOtroNino() {
  Click();
  Parametros* p = Parametros::parametros;
  // Before a match this does nothing more: CerrarAnimos would wipe the moods already given for it.
  if (!p || p->partida.inicioPartida) return;
  CerrarAnimos();
}

void Juego_login::LimpiarCaras() {
  for (const ObjRef& fila : {caritas, caritas2}) {
    if (!fila) continue;
    for (auto& cara : fila->Children())
      if (auto* t = cara->GetComponent<Toggle>()) t->SetIsOn(false);
  }
}

void Juego_login::UsuarioComprobado(int numeroUsuario, bool encontrado) {
  if (numeroUsuario != 1 && numeroUsuario != 2) return;
  (numeroUsuario == 1 ? usuario1Comprobado : usuario2Comprobado) = encontrado;
  if (const Ref<Label>& progreso = numeroUsuario == 1 ? mensajesError2 : mensajesError3) progreso->text.clear();
  MarcarUsuario(numeroUsuario, encontrado, !encontrado);
  if (!encontrado) {
    // A number the server does not know never goes out in a match.
    if (Parametros* p = Parametros::parametros) p->investigacion.IdDelJugador(numeroUsuario) = 0;
    if (boton_play) boton_play->SetActive(false);
  }
}

void Juego_login::MarcarUsuario(int numeroUsuario, bool bien, bool mal) {
  const ObjRef& si = numeroUsuario == 1 ? marcaBien1 : marcaBien2;
  const ObjRef& no = numeroUsuario == 1 ? marcaMal1 : marcaMal2;
  if (si) si->SetActive(bien);
  if (no) no->SetActive(mal);
}

void Juego_login::BotonJugar() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  if (p->GetNumeroDeJugadores() == 2) {
    if (p->investigacion.idNum1 == p->investigacion.idNum2) return;  // one child in both fields never starts a match
    Click();
    p->EmpezarPartida();
    // The score cards show each child's player number.
    p->partida.user1ID = std::to_string(p->investigacion.idNum1);
    p->partida.user2ID = std::to_string(p->investigacion.idNum2);
    p->SavePartida("@PartidaData", true);
    Eventos::NuevoJugador();
    Engine::Get().LoadScene("escena_menu");
    return;
  }
  // One player: the play button stands on the new-player panel.
  if (!masivo || !masivo->ActiveSelf()) return;
  int nuevo = p->roster.numeroDeUsuariosMasivos;
  // BotonFlecha may refuse for want of a nickname or a free place; the count then stays and no
  // match starts. With 3 children before and 4 after, the new one is at index 3.
  BotonFlecha();
  if (p->roster.numeroDeUsuariosMasivos == nuevo + 1) Jugar(nuevo);
}

// Cuts by characters, not bytes, so a UTF-8 character of several bytes is not split. Were the
// limit 8, a name of 8 letters would stay whole, and a ninth letter would make it return the first
// 7 and one closing character.
std::string Juego_login::NombreParaNube(const std::string& nombre) {
  std::string limpio = NombreSinControles(nombre);
  size_t letras = 0, corte = std::string::npos;
  for (size_t i = 0; i < limpio.size(); ++i) {
    if ((static_cast<unsigned char>(limpio[i]) & 0xC0) == 0x80) continue;  // inside a letter
    if (letras == kLetrasNube - 1) corte = i;
    if (++letras > kLetrasNube) return limpio.substr(0, corte) + "\xE2\x80\xA6";
  }
  return limpio;
}

// Only remembers the cloud and asks; the child is removed in BotonQuitarSi. Places at or past the
// count have no child and are ignored.
void Juego_login::PedirQuitar(int numNube) {
  Parametros* p = Parametros::parametros;
  if (!p || numNube < 0 || numNube >= p->roster.numeroDeUsuariosMasivos || !confirmarQuitar) return;
  nubeAQuitar = numNube;
  if (nombreQuitar) nombreQuitar->text = NombreParaNube(p->roster.vectorNamesMasivo[static_cast<size_t>(numNube)]);
  confirmarQuitar->SetActive(true);
}

void Juego_login::BotonQuitarSi() {
  Parametros* p = Parametros::parametros;
  // BotonQuitarNo sets nubeAQuitar back to -1, so a second tap on yes removes nobody. The redraw
  // comes after the removal, so the clouds show the roster as it is then.
  if (p && nubeAQuitar >= 0) p->QuitarJugador(nubeAQuitar);
  BotonQuitarNo();
  InicializaPartida();
}

void Juego_login::BotonQuitarNo() {
  nubeAQuitar = -1;
  if (confirmarQuitar) confirmarQuitar->SetActive(false);
}

void Juego_login::Click() {
  if (sonidoBoton) sonidoBoton->Play();
}

const FieldTable<Juego_login>& Juego_login::Table() {
  static const FieldTable<Juego_login> table{
      {"clasePanel", &Juego_login::clasePanel},
      {"paginaClase", &Juego_login::paginaClase},
      {"boton_play", &Juego_login::boton_play},
      {"boton_tick", &Juego_login::boton_tick},
      {"caritas", &Juego_login::caritas},
      {"caritas2", &Juego_login::caritas2},
      {"loginImagen", &Juego_login::loginImagen},
      {"masivo", &Juego_login::masivo},
      {"edadInt", &Juego_login::edadInt},
      {"generoInt", &Juego_login::generoInt},
      {"ninya", &Juego_login::ninya},
      {"ninyo", &Juego_login::ninyo},
      {"nombre", &Juego_login::nombre},
      {"masivoRegistro", &Juego_login::masivoRegistro},
      {"nubeBotonMas", &Juego_login::nubeBotonMas},
      {"nombreNube", &Juego_login::nombreNube},
      {"scoreNube", &Juego_login::scoreNube},
      {"nubesBotones", &Juego_login::nubesBotones},
      {"edad", &Juego_login::edad},
      {"user1ID", &Juego_login::user1ID},
      {"user2ID", &Juego_login::user2ID},
      {"user1", &Juego_login::user1},
      {"user2", &Juego_login::user2},
      {"user1Caritas", &Juego_login::user1Caritas},
      {"user2Caritas", &Juego_login::user2Caritas},
      {"imfeeling", &Juego_login::imfeeling},
      {"feelingsIntroduced", &Juego_login::feelingsIntroduced},
      {"cuadroUser1", &Juego_login::cuadroUser1},
      {"mensajesError", &Juego_login::mensajesError},
      {"mensajesError2", &Juego_login::mensajesError2},
      {"mensajesError3", &Juego_login::mensajesError3},
      {"sonidoBoton", &Juego_login::sonidoBoton},
      {"voz", &Juego_login::voz},
      {"user2Position", &Juego_login::user2Position},
      {"finActualizarPartida", &Juego_login::finActualizarPartida},
      {"usuario1Comprobado", &Juego_login::usuario1Comprobado},
      {"usuario2Comprobado", &Juego_login::usuario2Comprobado},
      {"confirmarQuitar", &Juego_login::confirmarQuitar},
      {"nombreQuitar", &Juego_login::nombreQuitar},
      {"nubeAQuitar", &Juego_login::nubeAQuitar},
      {"despuesDeJugar", &Juego_login::despuesDeJugar},
      {"nubeDespues", &Juego_login::nubeDespues},
      {"nombreDespues", &Juego_login::nombreDespues},
      {"esperandoAnimo", &Juego_login::esperandoAnimo},
      {"marcaBien1", &Juego_login::marcaBien1},
      {"marcaMal1", &Juego_login::marcaMal1},
      {"marcaBien2", &Juego_login::marcaBien2},
      {"marcaMal2", &Juego_login::marcaMal2},
      {"intentadoGuardar", &Juego_login::intentadoGuardar},
      {"ninosClase", &Juego_login::ninosClase},
      {"paginaAnterior", &Juego_login::paginaAnterior},
      {"paginaSiguiente", &Juego_login::paginaSiguiente},
      {"claseCodigo", &Juego_login::claseCodigo},
      {"posicionCaritas1", &Juego_login::posicionCaritas1},
      {"posicionCaritas2", &Juego_login::posicionCaritas2},
      {"posicionCaritasUnJugador", &Juego_login::posicionCaritasUnJugador},
  };
  return table;
}
