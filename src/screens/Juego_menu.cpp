/*
 * Runs the level menu: Start copies the match's points and names from Parametros into the labels
 * and sets the button pictures from the sound, language and motion settings. A level, end-of-play
 * or shop button reaches BotonNivel as one number, which NivelDelBoton sorts into a level or 0.
 * The choice goes into the shared partida, a scene load is requested, and the level records are
 * reset before that scene opens. The other buttons change a game-wide setting and update their own
 * picture or text.
 */
#include "screens/Juego_menu.h"

#include <string>

#include "platform/Engine.h"
#include "data/LevelTables.h"
#include "data/GameSettings.h"
#include "screens/Musica.h"
#include "state/Parametros.h"

void Juego_menu::Start() {
  if (Parametros* p = Parametros::parametros) {
    intScore1 = p->partida.intScore1;
    intScore2 = p->partida.intScore2;
    if (Label* l = score1.get()) l->text = std::to_string(intScore1);
    if (Label* l = score2.get()) l->text = std::to_string(intScore2);
    if (Label* l = score1name.get()) l->text = p->partida.user1ID;
    if (Label* l = score2name.get()) l->text = p->partida.user2ID;
  }
  // With no Musica object the speaker is shown as on.
  bool encendido = !Musica::musica || Musica::musica->sonidoEncendido;
  if (sonidoOFF) sonidoOFF->SetActive(!encendido);
  if (sonidoON) sonidoON->SetActive(encendido);
  if (Label* l = idioma.get()) l->text = GameSettings::Get().idioma == "es" ? "ES" : "EN";
  bool quieto = GameSettings::Get().movimientoReducido;
  if (movimientoON) movimientoON->SetActive(!quieto);
  if (movimientoOFF) movimientoOFF->SetActive(quieto);
  if (botonFinPartida) botonFinPartida->SetActive(false);
  // Out of view in every mode.
  if (SceneObject* s = scoreRedAntMasivo.get()) {
    Vec3 mio = gameObject()->WorldPosition();
    s->localPosition = {5000, mio.y, mio.z};
  }
}

// The button numbers skip the two of the end of play and the shop.
int Juego_menu::BotonDelNivel(int numero) { return numero < kBotonFinDePartida ? numero : numero + 2; }

// The inverse of BotonDelNivel, checked against the level table: button 9 gives 9 - 2 = level 7,
// buttons 7 and 8 give 0, and so does a number BuscarNivel does not find.
int Juego_menu::NivelDelBoton(int boton) {
  if (boton == kBotonFinDePartida || boton == kBotonTienda) return 0;
  int numero = boton < kBotonFinDePartida ? boton : boton - 2;
  return BuscarNivel(numero) ? numero : 0;
}

// The board record gets as many zeros as CasillasDelNivel gives for partida.nivel, so the level
// must be stored before this runs.
void Juego_menu::PrepararRegistrosDelNivel() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  p->partida.vectorPosicionesInts.assign(static_cast<size_t>(CasillasDelNivel(p->partida.nivel)), 0);
  p->partida.vectorEjecutadoInts.clear();
  p->partida.pasosPropuestos = 0;
  p->partida.pasosDados = 0;
}

void Juego_menu::BotonNivel(int nivelacceso) {
  if (SoundSource* s = sonidoBoton.get()) s->Play();
  Parametros* p = Parametros::parametros;
  if (!p) return;
  // 0 stands for "no level", so the two reserved numbers fall through to the branches below. Only
  // a level changes nivel and raises contadorSubpartida.
  if (int nivel = NivelDelBoton(nivelacceso)) {
    p->partida.nivel = nivel;
    ++p->partida.contadorSubpartida;
    Engine::Get().LoadScene(EscenaDelNivel(nivel));
  } else if (nivelacceso == kBotonFinDePartida) {
    p->partida.inicioPartida = false;
    QuitarTodosLosDisfraces();
    Engine::Get().LoadScene("escena_login");
  } else if (nivelacceso == kBotonTienda) {
    Engine::Get().LoadScene("escena_tienda");
  }
  // The load happens at the end of the frame: the records for the next level are made here.
  PrepararRegistrosDelNivel();
}

void Juego_menu::BotonAltavoz() {
  Musica* m = Musica::musica;
  if (!m) return;
  bool encender = !m->sonidoEncendido;
  m->sonidoOnOff(encender);
  // The speaker's picture says whether the game can be heard.
  if (sonidoOFF) sonidoOFF->SetActive(!encender);
  if (sonidoON) sonidoON->SetActive(encender);
}

void Juego_menu::BotonMovimiento() {
  if (SoundSource* s = sonidoBoton.get()) s->Play();
  bool quieto = !GameSettings::Get().movimientoReducido;
  GameSettings::Get().movimientoReducido = quieto;
  if (movimientoON) movimientoON->SetActive(!quieto);
  if (movimientoOFF) movimientoOFF->SetActive(quieto);
}

void Juego_menu::BotonIdioma() {
  if (SoundSource* s = sonidoBoton.get()) s->Play();
  // A reference into GameSettings, so the assignment below changes the setting itself. Any value
  // other than "es" becomes "es".
  std::string& i = GameSettings::Get().idioma;
  i = i == "es" ? "en" : "es";
  if (Label* l = idioma.get()) l->text = i == "es" ? "ES" : "EN";
}

// Parametros must exist here; BotonNivel has checked it before calling. Each list keeps its length
// and only its entries turn false, so indexes into it still fit.
void Juego_menu::QuitarTodosLosDisfraces() {
  Parametros* p = Parametros::parametros;
  for (auto* v : {&p->vectorDisfracesAccesoriosActivados, &p->vectorDisfracesColoresActivados,
                  &p->vectorDisfracesSizesActivados})
    v->assign(v->size(), false);
}

// Built once, on the first call. movimientoReducido goes through a function because its value
// lives in GameSettings, not in a member.
const FieldTable<Juego_menu>& Juego_menu::Table() {
  static const FieldTable<Juego_menu> table{
      {"score1", &Juego_menu::score1},
      {"score2", &Juego_menu::score2},
      {"intScore1", &Juego_menu::intScore1},
      {"intScore2", &Juego_menu::intScore2},
      {"score1name", &Juego_menu::score1name},
      {"score2name", &Juego_menu::score2name},
      {"sonidoBoton", &Juego_menu::sonidoBoton},
      {"sonidoON", &Juego_menu::sonidoON},
      {"sonidoOFF", &Juego_menu::sonidoOFF},
      {"movimientoON", &Juego_menu::movimientoON},
      {"movimientoOFF", &Juego_menu::movimientoOFF},
      {"movimientoReducido", [](const Juego_menu&) { return GameSettings::Get().movimientoReducido; }},
      {"idioma", &Juego_menu::idioma},
      {"botonFinPartida", &Juego_menu::botonFinPartida},
      {"botonAtrasMasivo", &Juego_menu::botonAtrasMasivo},
      {"scoreRedAntMasivo", &Juego_menu::scoreRedAntMasivo},
  };
  return table;
}
