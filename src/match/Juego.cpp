/*
 * Runs one level through its phases: scenery on the tiles, arrows in the slots, then the ant's
 * run, with buttons shown and hidden along the way. Start reads the match from Parametros and, for
 * one player, deals the board itself and goes straight to the second phase. EjecutarCodigoFase2
 * hands over to the CorredorDelNivel, and ActivarBotonReset opens the choice between leaving and
 * another try. The phase flags, the run count and the times kept in partida tie these steps
 * together.
 */
#include "match/Juego.h"

#include <algorithm>

#include "board/ProgramaEnCasillas.h"
#include "match/CorredorDelNivel.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "platform/Engine.h"
#include "match/Solucionador.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "data/LevelTables.h"
#include "state/Parametros.h"
#include "research/Eventos.h"

namespace {
void Show(const ObjRef& o, bool shown) {
  if (o) o->SetActive(shown);
}
}  // namespace

int Juego::ObjetosDelNivel(int n) {
  const NivelLayout* L = BuscarNivel(n);
  return L ? static_cast<int>(L->objetos.size()) : 0;
}

void Juego::Awake() {
  juego = this;
  enCurso = this;
  // The research events read the program from this level's slots.
  Eventos::programaEnCasillas = &programa::EnCasillas;
}
// Each pointer is cleared only while it still names this object: if another Juego has already
// registered itself in Awake, its entry stays.
Juego::~Juego() {
  if (juego == this) juego = nullptr;
  if (enCurso == this) enCurso = nullptr;
}

void Juego::Start() {
  Parametros* p = Parametros::parametros;
  Reset();
  Show(bunkerFase1, true);
  Show(hormiguero1, true);
  intScore1 = p->partida.intScore1;
  intScore2 = p->partida.intScore2;
  MostrarScores();
  if (score1name) score1name->text = p->partida.user1ID;
  if (score2name) score2name->text = p->partida.user2ID;
  p->partida.tiempoInicioSubpartida = Clock::Now();
  p->partida.marcaInicioSubpartida = Clock::Steady();
  p->partida.intento = 1;
  nivel = p->partida.nivel;
  // A level outside the table keeps the object count it already has, where ObjetosDelNivel would
  // give 0. The deal below uses both nivel and this count, so they are set first.
  if (BuscarNivel(nivel)) numeroObjetosNivel = ObjetosDelNivel(nivel);
  if (p->GetNumeroDeJugadores() == 1) ColocarObjetosModo1Jugador();
  if (scoreRedAntMasivo) {
    Vec3 own = gameObject()->WorldPosition();
    scoreRedAntMasivo->localPosition = {5000, own.y, own.z};
  }
  Eventos::NivelAbierto();
}

// Puts the buttons, panels and phase flags back to the opening state. carrerasTerminadas and the
// scores are left alone.
void Juego::Reset() {
  Show(botonFinFase1, false);
  Show(botonFinFase2, false);
  Show(botonReset, false);
  Show(botonOtraVez, false);
  Show(botonAtras, true);
  Show(flechas, false);
  Show(hormiguero1, false);
  Show(hormigueroEncima, false);
  Show(bunkerFase1, false);
  Show(bunkerFase2, false);
  contadorAnthillObjects = 0;
  fase1Terminada = faseEjecucion = fase2Terminada = player1win = player2win = false;
}

void Juego::ColocarObjetosModo1Jugador() {
  Engine& e = Engine::Get();
  casillas = e.FindAll<Casilla>();
  objetos = e.FindAll<AnthillObject>();
  // A scene with too few tiles or objects places what it can, so the level never hangs.
  size_t wanted = std::min({static_cast<size_t>(std::max(numeroObjetosNivel, 0)), casillas.size(), objetos.size()});
  // The child plays alone against the deal: it is dealt again until the level's slots can win it.
  // The draws all come from the seeded random source, so a seed gives the same deal every time.
  for (int intento = 1;; ++intento) {
    // Tiles are drawn and repeats thrown away until enough different ones are found. This ends
    // because wanted is never above the number of tiles.
    randomObjects.clear();
    while (randomObjects.size() < wanted) {
      Casilla* drawn = casillas[Random::Range(0, static_cast<int>(casillas.size()))];
      ObjRef tile(drawn->gameObject());
      if (std::find(randomObjects.begin(), randomObjects.end(), tile) == randomObjects.end())
        randomObjects.push_back(tile);
    }
    // The test comes before the count, so the last allowed deal is judged too. The scene is still
    // untouched here, and a refused deal needs no undoing.
    if (RepartoResoluble()) break;
    if (intento >= kIntentosDeReparto) {
      Log::Info("Juego: none of " + std::to_string(kIntentosDeReparto) +
                " deals can be won in the slots; the last is kept");
      break;
    }
  }
  auto& cells = Parametros::parametros->partida.vectorPosicionesInts;
  // Object i goes to drawn tile i, the same pairing RepartoResoluble judged; another order here
  // would put down a board that was never tested.
  for (size_t i = 0; i < randomObjects.size(); ++i) {
    SceneObject* tileObj = randomObjects[i].get();
    auto* casilla = tileObj->GetComponent<Casilla>();
    AnthillObject* objeto = objetos[i];
    objeto->estaEnCasilla = true;
    objeto->padreCasilla = tileObj;
    objeto->posicionDeCasilla = casilla->posicionCasilla;
    objeto->gameObject()->SetWorldPosition(tileObj->WorldPosition());
    objeto->gameObject()->SetParent(tileObj, true);
    casilla->SetDropable(false);
    casilla->tipo = objeto->tipoObjeto;
    if (casilla->posicionCasilla >= 0 && casilla->posicionCasilla < static_cast<int>(cells.size()))
      cells[casilla->posicionCasilla] = static_cast<int>(objeto->tipoObjeto);
  }
  ActivarFase2();
}

// Lays the drawn objects on a copy of the tiles and asks the solver for a winning program. True
// also stands for a board that cannot be judged: level not in the table, tile count other than
// columns times rows, a tile number out of range, or no blue ant to start from. The deal loop then
// stops at once.
bool Juego::RepartoResoluble() const {
  const NivelLayout* L = BuscarNivel(nivel);
  if (!L || static_cast<int>(casillas.size()) != L->columnas * L->filas) return true;  // nothing to judge by
  TableroLeido t = LeerCasillas(casillas, L->columnas);
  bool hormiga = false;
  for (size_t i = 0; i < randomObjects.size(); ++i) {
    auto* casilla = randomObjects[i]->GetComponent<Casilla>();
    if (!casilla || casilla->posicionCasilla < 0 || casilla->posicionCasilla >= static_cast<int>(t.celdas.size()))
      return true;
    t.celdas[static_cast<size_t>(casilla->posicionCasilla)].tipo = objetos[i]->tipoObjeto;
    if (objetos[i]->tipoObjeto == TipoDeObjeto::blueAnt) {
      t.inicio = casilla->posicionCasilla;
      hormiga = true;
    }
  }
  return !hormiga || BuscarPrograma(t, *L).has_value();
}

// A count outside 0 to n is first brought back to the nearer end, and that call counts nothing.
// With n = 4, going from 3 to 4 shows the end button.
void Juego::IncrementaContador() {
  int n = numeroObjetosNivel;
  if (contadorAnthillObjects < 0) contadorAnthillObjects = 0;
  else if (contadorAnthillObjects > n) contadorAnthillObjects = n;
  else ++contadorAnthillObjects;
  if (contadorAnthillObjects == n) Show(botonFinFase1, true);
}

void Juego::DecrementaContador() {
  int n = numeroObjetosNivel;
  if (contadorAnthillObjects < 0) {
    contadorAnthillObjects = 0;
  } else if (contadorAnthillObjects > n) {
    // The count was above n and is now n: the board still counts as full, so the button stays.
    contadorAnthillObjects = n;
    return;
  } else {
    --contadorAnthillObjects;
  }
  if (contadorAnthillObjects < n) Show(botonFinFase1, false);
}

void Juego::ActivarFase2() {
  if (schipBoton) schipBoton->Play();
  fase1Terminada = true;
  Show(botonFinFase1, false);
  Show(botonFinFase2, true);
  Show(flechas, true);
  Show(bunkerFase2, true);
  Show(hormigueroEncima, true);
  // The blue ant's tile is drawn over the other tiles.
  if (SceneObject* ant = Engine::Get().FindWithTag("blueAnt"); ant && ant->Parent()) ant->Parent()->SetAsLastSibling();
  Parametros::parametros->partida.tiempoFinFase1 = Clock::Now();
  Parametros::parametros->partida.marcaFinFase1 = Clock::Steady();
}

void Juego::EjecutarCodigoFase2() {
  if (schipBoton) schipBoton->Play();
  Show(botonFinFase2, false);
  // Set before the runner starts, and also when no runner is registered; BotonOtraVez does nothing
  // without it.
  faseEjecucion = true;
  Parametros::parametros->partida.tiempoFinFase2 = Clock::Now();
  Parametros::parametros->partida.marcaFinFase2 = Clock::Steady();
  if (CorredorDelNivel::enNivel) CorredorDelNivel::enNivel->ComenzarEjecucion();
}

// Call it once per ended run, after player2win is settled: the count decides how BotonBackMenu
// leaves, and the flag decides whether another try is offered.
void Juego::ActivarBotonReset() {
  Show(botonReset, true);
  Show(botonAtras, false);
  ++carrerasTerminadas;
  // A child who did not win may change the program and try again.
  Show(botonOtraVez, !player2win);
}

void Juego::BotonOtraVez() {
  CorredorDelNivel* ant = CorredorDelNivel::enNivel;
  if (!faseEjecucion || player2win || (ant && !ant->CarreraTerminada())) return;  // only after a lost run
  if (schipBoton) schipBoton->Play();
  Eventos::OtraVez();
  Show(botonOtraVez, false);
  Show(botonReset, false);
  Show(botonAtras, true);
  Show(botonFinFase2, true);
  Show(hormigueroEncima, true);
  // fase1Terminada stays true: the scenery keeps its places and only the program is open again.
  faseEjecucion = fase2Terminada = player1win = player2win = false;
  // The next run makes a level record of its own: its steps, path and times start anew. The
  // board is the same, so its placement takes no time.
  Parametros* p = Parametros::parametros;
  p->partida.ResetPasosPropuestos();
  p->partida.ResetPasosDados();
  p->partida.vectorEjecutadoInts.clear();
  p->partida.ganador = 0;
  ++p->partida.intento;
  // One reading fills both fields, so their difference, the placement time, is exactly zero.
  p->partida.tiempoInicioSubpartida = p->partida.tiempoFinFase1 = Clock::Now();
  p->partida.marcaInicioSubpartida = p->partida.marcaFinFase1 = Clock::Steady();
  if (ant) ant->VolverAlInicio();
}

// Ends the match: the finished event goes out and the match is saved before the menu scene is
// asked for.
void Juego::BotonReset() {
  if (schipBoton) schipBoton->Play();
  Reset();
  Eventos::NivelTerminado();
  Parametros::parametros->SavePartida("@PartidaFinalData", false);
  Engine::Get().LoadScene("escena_menu");
}

void Juego::BotonBackMenu() {
  // The back button is there only before a run ends: the attempt under way is left unfinished,
  // also after a try again.
  Eventos::NivelAbandonado();
  // Once a run of this level has sent its record, leaving closes the match as the reset does.
  if (carrerasTerminadas > 0) {
    // The count survives BotonOtraVez: one lost run, a retry and then back still gives 1 and comes
    // this way. BotonReset plays the click itself, so it is not played here.
    BotonReset();
    return;
  }
  if (schipBoton) schipBoton->Play();
  Engine::Get().LoadScene("escena_menu");
}

void Juego::MostrarScores() {
  if (score1) score1->text = std::to_string(intScore1);
  if (score2) score2->text = std::to_string(intScore2);
}
// The scores are copies taken from partida in Start: these four methods change the copy and its
// label, not partida, and set no lower limit.
void Juego::IncrementarContadorP1(int tanto) {
  intScore1 += tanto;
  MostrarScores();
}
void Juego::IncrementarContadorP2(int tanto) {
  intScore2 += tanto;
  MostrarScores();
}
void Juego::DecrementarContadorP1() {
  --intScore1;
  MostrarScores();
}
void Juego::DecrementarContadorP2() {
  --intScore2;
  MostrarScores();
}

const FieldTable<Juego>& Juego::Table() {
  // Built once, at the first call, and shared by all Juego objects; it holds member pointers, not
  // values.
  static const FieldTable<Juego> table{
      {"fase1Terminada", &Juego::fase1Terminada},
      {"faseEjecucion", &Juego::faseEjecucion},
      {"fase2Terminada", &Juego::fase2Terminada},
      {"player1win", &Juego::player1win},
      {"player2win", &Juego::player2win},
      {"contadorAnthillObjects", &Juego::contadorAnthillObjects},
      {"numeroObjetosNivel", &Juego::numeroObjetosNivel},
      {"nivel", &Juego::nivel},
      {"botonFinFase1", &Juego::botonFinFase1},
      {"botonFinFase2", &Juego::botonFinFase2},
      {"botonReset", &Juego::botonReset},
      {"botonAtras", &Juego::botonAtras},
      {"botonOtraVez", &Juego::botonOtraVez},
      {"carrerasTerminadas", &Juego::carrerasTerminadas},
      {"flechas", &Juego::flechas},
      {"hormiguero1", &Juego::hormiguero1},
      {"hormigueroEncima", &Juego::hormigueroEncima},
      {"bunkerFase1", &Juego::bunkerFase1},
      {"bunkerFase2", &Juego::bunkerFase2},
      {"score1", &Juego::score1},
      {"score2", &Juego::score2},
      {"score1name", &Juego::score1name},
      {"score2name", &Juego::score2name},
      {"intScore1", &Juego::intScore1},
      {"intScore2", &Juego::intScore2},
      {"schipBoton", &Juego::schipBoton},
      {"randomObjects", &Juego::randomObjects},
      {"casillas", &Juego::casillas},
      {"objetos", &Juego::objetos},
      {"scoreRedAntMasivo", &Juego::scoreRedAntMasivo},
      {"panelEnteroCanvas", &Juego::panelEnteroCanvas},
  };
  return table;
}
