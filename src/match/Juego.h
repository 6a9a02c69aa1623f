#pragma once
#include <vector>

#include "board/PartidaDelTablero.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

class Casilla;
class AnthillObject;

// The controller of one level scene: phases, counters and scores.
class Juego : public Component, public PartidaDelTablero {
  ZV_COMPONENT(Juego)
  ZV_FIELDS(Juego)
 public:
  static inline Juego* juego = nullptr;
  bool fase1Terminada = false;
  bool faseEjecucion = false;
  bool fase2Terminada = false;
  bool player1win = false;
  bool player2win = false;
  int contadorAnthillObjects = 0;
  int numeroObjetosNivel = 0;
  int nivel = 0;
  ObjRef botonFinFase1;
  ObjRef botonFinFase2;
  ObjRef botonReset;
  ObjRef botonAtras;
  // Shown beside the reset button after a run that did not win: the same board and program again.
  ObjRef botonOtraVez;
  // Runs of this level that have ended (each one sent its level record).
  int carrerasTerminadas = 0;
  ObjRef flechas;
  ObjRef hormiguero1;
  ObjRef hormigueroEncima;
  ObjRef bunkerFase1;
  ObjRef bunkerFase2;
  Ref<Label> score1, score2;
  Ref<Label> score1name, score2name;
  int intScore1 = 0;
  int intScore2 = 0;
  Ref<SoundSource> schipBoton;
  std::vector<ObjRef> randomObjects;
  std::vector<Casilla*> casillas;
  std::vector<AnthillObject*> objetos;
  ObjRef scoreRedAntMasivo;
  ObjRef panelEnteroCanvas;

  static int ObjetosDelNivel(int nivel);  // from the level table; 0 for a level it does not hold

  void Awake() override;
  void Start() override;
  ~Juego() override;
  void Reset();
  void ColocarObjetosModo1Jugador();
  void IncrementaContador() override;
  void DecrementaContador() override;
  bool Fase1Terminada() const override { return fase1Terminada; }
  bool FaseEjecucion() const override { return faseEjecucion; }
  void ActivarFase2();
  void EjecutarCodigoFase2();
  void ActivarBotonReset();
  void BotonReset();
  void BotonBackMenu();
  // Another run on the same board: the ant goes home, the blocks can be changed again.
  void BotonOtraVez();
  void IncrementarContadorP1(int tanto);
  void IncrementarContadorP2(int tanto);
  void DecrementarContadorP1();
  void DecrementarContadorP2();

  // Deals of the one-player placement tried before the last one is kept as it is.
  static constexpr int kIntentosDeReparto = 500;

 private:
  void MostrarScores();
  // The drawn tiles, given the scenery objects in order, make a board the level's slots can win.
  bool RepartoResoluble() const;
};
