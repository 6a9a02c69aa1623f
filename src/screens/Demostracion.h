#pragma once
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// A short demonstration on the level's own board and blocks, the first time a level of a new
// kind opens in a match: the tutorial's hand shows what this kind of level asks for. Arrow
// levels: the hand goes from the ant to each leaf the level asks for, takes it along, and on to
// the heap. Repeat levels: it lays an arrow and a number beside it; pair levels two arrows and
// a number beside the pair; colour levels the colour of the ant's tile and an arrow beside it.
// The blocks it lays are those a winning program starts with on the board as it stands when
// the demonstration begins: at once with one player, when the program panel opens with two.
// The hand and what it carries are ghosts that take no touch. It gives way at the child's first
// touch or run; otherwise it shows twice, then goes. With reduced motion it is a still picture
// (the last piece laid, the finger on it) shown for a few seconds.
class Demostracion : public Component {
  ZV_COMPONENT(Demostracion)
  ZV_FIELDS(Demostracion)
 public:
  // What the demonstration shows: "hoja", "repeticion", "pareja", "colores"; empty for none.
  std::string tipo;
  int nivel = 0;  // the level whose board it shows, given by the scene that builds it
  ObjRef mano;                             // the pointing hand (world space, its fingertip at its top left)
  ObjRef fantasma1, fantasma2, fantasma3;  // what the hand carries
  float tiempo = 0;
  float periodo = 6.0f;
  int vueltas = 2;               // shown this many times, then hidden for good
  float segundosQuieto = 4.0f;   // with reduced motion: how long the still picture stays
  bool empezada = false;         // the board is ready and the hand has begun
  Vec3 punta{0.32f, -0.36f, 0};  // from the fingertip to the hand picture's centre

  // The demonstration a level's kind asks for; empty when it needs none.
  static std::string TipoDelNivel(int nivel);

  void Start() override;
  // The stops are where the pieces stand on the screen: found again after a turn.
  void ScreenResized() override {
    if (!paradas_.empty()) Preparar();
  }
  void Update(float dt) override;
  // Puts the hand and its ghosts where they are at time t of the loop.
  void Mostrar(float t);

 private:
  // The hand's way: the points it visits, and what each visit picks up or lays down.
  struct Parada {
    Vec3 donde;
    int coge = 0;   // 1 to 3: this ghost is taken here and follows the hand
    int deja = 0;   // 1 to 3: this ghost is laid here and stays
    static const FieldTable<Parada>& Table();
  };
  std::vector<Parada> paradas_;
  long long toquesAlEmpezar_ = 0;
  void Empezar();
  void Preparar();
  void Terminar();
  // The time of the loop at which the last piece is laid and the finger rests on it.
  float InstanteQuieto() const;
};
