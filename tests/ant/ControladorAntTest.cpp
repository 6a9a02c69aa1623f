/*
 * Checks a whole run of the ant's program from the proposal text through steps, walls and bumps to
 * the winner, the scores and the saved roster. A test fills a Board with slots, closed sides,
 * colours and objects, loads it, starts the program and advances frames until the run ends;
 * RunBoard does all of this in one call. Results are then read from the ant, from the match
 * controller juego and from the shared state p. That shared state outlives a board, so tests that
 * loop over several boards reset the scores they compare, or build their expected values on them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ant/AntBoard.h"

using namespace antboard;

class ControladorAntTest : public AntFixture {};

// ------------------------------------------------------------------ the proposed program

struct Proposal {
  const char* name;
  int level;
  std::vector<P> code;
  // A 0 stands for no number. An arrow beside 0 counts as 1, while an empty slot beside 0 stays 0,
  // so {derecha, abajo, empty} with {3, 0, 0} reads 3, 1, 0. At level 4 one number belongs to a
  // pair of code slots.
  std::vector<int> numbers;
  // Colour i belongs to code slot i. A VACIO slot drops its arrow from the text without shifting
  // the later ones: gris, VACIO, amarillo over abajo, derecha, arriba leaves gris with abajo and
  // amarillo with arriba.
  std::vector<C> colours;
  const char* texto;
  // The proposed count is not the number of moves. At level 3 the numbers are summed, even beside
  // an empty slot. At level 4 a pair's number counts once although it repeats two arrows, and an
  // empty pair counts 0, so (derecha,arriba,2)(abajo,empty,1) proposes 3. At levels 5 and 6 a
  // colour bound to an empty slot adds nothing.
  int steps;
};

TEST_F(ControladorAntTest, ProposedProgramTextAndStepsForEveryLevel) {
  const Proposal casos[] = {
      {"1 sequence with an empty slot", 1, {P::derecha, P::derecha, P::abajo, P::empty}, {}, {},
       "[(derecha,1)(derecha,1)(abajo,1)(empty,0)]", 3},
      {"1 only empty slots", 1, {P::empty, P::empty}, {}, {}, "[(empty,0)(empty,0)]", 0},
      {"2 sequence", 2, {P::izquierda, P::arriba}, {}, {}, "[(izquierda,1)(arriba,1)]", 2},
      {"3 numbers and none", 3, {P::derecha, P::abajo, P::empty}, {3, 0, 0}, {}, "[(derecha,3)(abajo,1)(empty,0)]", 4},
      {"3 number 0 then 2", 3, {P::derecha, P::derecha}, {0, 2}, {}, "[(derecha,1)(derecha,2)]", 3},
      {"3 empty slot beside a number", 3, {P::empty}, {2}, {}, "[(empty,2)]", 2},
      {"4 three pairs", 4, {P::derecha, P::arriba, P::abajo, P::empty, P::empty, P::empty}, {2, 0, 0}, {},
       "[(derecha,arriba,2)(abajo,empty,1)(empty,empty,0)]", 3},
      {"4 only the second arrow", 4, {P::empty, P::abajo}, {0}, {}, "[(empty,abajo,1)]", 1},
      {"4 empty pair beside a number", 4, {P::empty, P::empty}, {3}, {}, "[(empty,empty,3)]", 0},
      {"5 two colours", 5, {P::derecha, P::abajo}, {}, {C::amarillo, C::azul}, "[(amarillo,derecha)(azul,abajo)]", 2},
      {"6 colours in the order of their slots", 6, {P::abajo, P::derecha, P::arriba, P::izquierda}, {},
       {C::azul, C::amarillo, C::gris, C::rojo}, "[(azul,abajo)(amarillo,derecha)(gris,arriba)(rojo,izquierda)]", 4},
      {"6 a slot left free between two colours", 6, {P::abajo, P::derecha, P::arriba}, {},
       {C::gris, C::VACIO, C::amarillo}, "[(gris,abajo)(amarillo,arriba)]", 2},
      {"5 a colour beside an empty slot", 5, {P::empty, P::derecha}, {}, {C::verde, C::VACIO}, "[(verde,empty)]", 0},
      {"5 no colour placed", 5, {P::derecha}, {}, {C::VACIO}, "[]", 0},
  };
  for (const Proposal& c : casos) {
    SCOPED_TRACE(c.name);
    Board t;
    t.level = c.level;
    t.cols = t.rows = (c.level == 1 || c.level == 5) ? 3 : 4;
    // A start tile other than 0, so that the path check below cannot pass on a value that was
    // merely left at zero.
    t.antTile = 4;
    t.codeSlots = c.code;
    t.numberSlots = c.numbers;
    t.colourSlots = c.colours;
    Load(t);
    RunProgram();
    EXPECT_EQ(ant->vectorPropuesto, c.texto);
    // The text is kept twice, on the ant and in the shared research data, and the two must agree.
    EXPECT_EQ(p->investigacion.vectorPropuesto, c.texto);
    EXPECT_EQ(p->partida.pasosPropuestos, c.steps);
    EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{4}));  // the path starts with the start tile
  }
}

// ------------------------------------------------------------------ steps, walls and paths

struct Walk {
  const char* name;
  Board t;
  int steps;
  // Tiles are numbered row by row from the top left, so moving up subtracts the column count and
  // moving down adds it. On three columns, right, right, up from 6 gives 6, 7, 8, 5. The start
  // tile comes first, and a step against a wall adds no entry.
  std::vector<int32_t> path;
};

TEST_F(ControladorAntTest, StepsAndPathsAtEveryLevel) {
  // Builds a board from just the values these cases vary. A closed side is a tile number with the
  // direction that is blocked, so {0, P::derecha} shuts the way from tile 0 to tile 1.
  auto tablero = [](int nivel, int cols, int rows, int hormiga, std::vector<P> codigo, std::vector<int> numeros = {},
                    std::vector<Side> cerrados = {}) {
    Board t;
    t.level = nivel;
    t.cols = cols;
    t.rows = rows;
    t.antTile = hormiga;
    t.codeSlots = std::move(codigo);
    t.numberSlots = std::move(numeros);
    t.closedSides = std::move(cerrados);
    return t;
  };
  // Against a wall, a step counts only where a number was placed: number 3 spends three steps
  // without moving, while a slot with no number spends none. With number 3 and a wall after tile
  // 1, one move and two blocked tries still make 3. The repeated pair from tile 12 goes 13, 9, 10,
  // 6 and then down to 10, which makes 5 steps.
  const Walk casos[] = {
      {"1 right, right, up: [6,7,8,5]", tablero(1, 3, 3, 6, {P::derecha, P::derecha, P::arriba}), 3, {6, 7, 8, 5}},
      {"1 empty slot skipped without a step", tablero(1, 3, 3, 0, {P::empty, P::derecha, P::empty}), 1, {0, 1}},
      {"1 closed side skipped", tablero(1, 3, 3, 0, {P::derecha, P::abajo}, {}, {{0, P::derecha}}), 1, {0, 3}},
      {"1 board edge is closed", tablero(1, 3, 3, 0, {P::izquierda, P::arriba, P::derecha}), 1, {0, 1}},
      {"2 closed side skipped", tablero(2, 4, 4, 0, {P::abajo, P::derecha}, {}, {{0, P::abajo}}), 1, {0, 1}},
      {"3 right x2 then down", tablero(3, 4, 4, 0, {P::derecha, P::abajo}, {2, 0}), 3, {0, 1, 2, 6}},
      {"3 number 3 against a wall: three steps, no move", tablero(3, 4, 4, 0, {P::izquierda, P::abajo}, {3, 0}), 4, {0, 4}},
      {"3 number 1 against a wall: one step", tablero(3, 4, 4, 0, {P::izquierda}, {1}), 1, {0}},
      {"3 no number against a wall: no step", tablero(3, 4, 4, 0, {P::izquierda}, {0}), 0, {0}},
      {"3 number 3, wall at the second move", tablero(3, 4, 4, 0, {P::derecha}, {3}, {{1, P::derecha}}), 3, {0, 1}},
      {"4 pairs repeated", tablero(4, 4, 4, 12, {P::derecha, P::arriba, P::abajo, P::empty}, {2, 0}), 5,
       {12, 13, 9, 10, 6, 10}},
      {"4 closed side skipped", tablero(4, 4, 4, 0, {P::derecha, P::abajo}, {0}, {{0, P::derecha}}), 1, {0, 4}},
  };
  for (const Walk& c : casos) {
    SCOPED_TRACE(c.name);
    // The match scores carry over into the next board, so without this reset the expected steps
    // plus ten would also contain the points of the cases before.
    p->partida.intScore1 = p->partida.intScore2 = 0;
    RunBoard(c.t);
    ASSERT_TRUE(ant->fin);
    EXPECT_EQ(p->partida.pasosDados, c.steps);
    // The loop sets pasosTotales back to 0 after each board, which is why it can be compared with
    // the steps of this run alone.
    EXPECT_EQ(p->partida.pasosTotales, c.steps);
    EXPECT_EQ(WalkedPath(), c.path);
    EXPECT_EQ(Parametros::PasarListToString(WalkedPath()).find(' '), std::string::npos);
    // One point a step, ten for the program running out.
    EXPECT_EQ(juego->intScore1, c.steps + 10);
    EXPECT_TRUE(juego->player1win);
    // The ant ends at the centre of the last tile it entered.
    Vec3 d = AntObject()->WorldPosition() - TileObject(c.path.back())->WorldPosition();
    // The limit applies to a squared distance, so the ant has to be within 0.001 units of the
    // centre.
    EXPECT_LT(d.SqrMagnitude(), 1e-6f);
    p->partida.pasosTotales = 0;
  }
  Board t = tablero(1, 3, 3, 6, {P::derecha, P::derecha, P::arriba});
  RunBoard(t);
  EXPECT_EQ(Parametros::PasarListToString(WalkedPath()), "[6,7,8,5]");
}

TEST_F(ControladorAntTest, WalkIsOneTileASecondAndTheMarkerShowsTheWay) {
  Board t;
  t.codeSlots = {P::derecha, P::izquierda, P::abajo};
  Load(t);
  RunProgram();
  Frames(1);  // at the centre already: the first move starts
  EXPECT_TRUE(ant->derecha);
  EXPECT_TRUE(Shown(ant->refDcha));
  EXPECT_FALSE(Shown(ant->refIzda));
  EXPECT_TRUE(ant->anim->GetBool("andando"));
  Vec3 x0 = AntObject()->WorldPosition();
  Frames(12);
  // Twelve frames at 60 a second are 0.2 seconds, and at one unit a second that is 0.2 units of
  // travel.
  EXPECT_NEAR(AntObject()->WorldPosition().x - x0.x, 12.0f / 60.0f, 1e-4f);
  UntilRunEnds();
  // Going back to tile 0 is recorded as a new entry; the path is a log of entries and not a set of
  // visited tiles.
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 0, 3}));
}

TEST_F(ControladorAntTest, MovesMirrorTheAntAndMultiplyTheCostumeSize) {
  Board t;
  t.codeSlots = {P::derecha, P::izquierda, P::abajo, P::arriba};
  Load(t);
  AntObject()->localScale = {2, 2, 2};  // as a costume size leaves it
  RunProgram();
  EXPECT_EQ(ant->sizeactual, (Vec3{2, 2, 2}));
  struct Step {
    // Pointers to members let one loop check a different flag and marker in each row.
    bool ControladorAnt::*flag;
    ObjRef ControladorAnt::*marker;
    const char* animation;
    // The sign mirrors the ant on the axis it walks along, and the size 2 set before the run must
    // survive. A move that assigned plain 1 or -1 would lose the costume size.
    Vec3 scale;
    Vec3 markerAt;  // where the marker must stand
  };
  // The rows stand in the order of the program's arrows, because the loop below waits for each
  // flag in turn while the same run goes on.
  const Step pasos[] = {
      {&ControladorAnt::derecha, &ControladorAnt::refDcha, "andando", {2, 2, 2}, {1, 0, 0}},
      {&ControladorAnt::izquierda, &ControladorAnt::refIzda, "andando", {-2, 2, 2}, {-1, 0, 0}},
      {&ControladorAnt::abajo, &ControladorAnt::refAbajo, "andandoVertical", {2, -2, 2}, {0, -1, 0}},
      {&ControladorAnt::arriba, &ControladorAnt::refArriba, "andandoVertical", {2, 2, 2}, {0, 1, 0}},
  };
  for (const Step& s : pasos) {
    SCOPED_TRACE(s.animation);
    // Limits the wait to about 400 frames, so an ant that never turns this way fails the assertion
    // below and does not hang the test.
    int n = 0;
    while (!(ant->*s.flag) && n++ < 400) Frames();
    ASSERT_TRUE(ant->*s.flag);
    EXPECT_EQ(AntObject()->localScale, s.scale);
    EXPECT_TRUE(Shown(ant->*s.marker));
    EXPECT_TRUE(ant->anim->GetBool(s.animation));
    // Each bool adds 0 or 1, so the sum is the number of markers on show.
    int markers = Shown(ant->refDcha) + Shown(ant->refIzda) + Shown(ant->refArriba) + Shown(ant->refAbajo);
    EXPECT_EQ(markers, 1);
    // The marker stands beside the ant on the side it walks to, and reads true.
    Vec3 d = (ant->*s.marker)->WorldPosition() - AntObject()->WorldPosition();
    // While the ant's own scale is -2 on one axis, the marker's world scale must stay positive on
    // both, or its picture would appear mirrored.
    Vec3 ws = (ant->*s.marker)->WorldScale();
    EXPECT_GT(ws.x, 0);
    EXPECT_GT(ws.y, 0);
    // Projects the marker's offset onto the walking direction. For izquierda, an offset of x = -1
    // times the direction -1 gives 1, which passes; a marker on the wrong side gives a negative
    // value.
    EXPECT_GT(d.x * s.markerAt.x + d.y * s.markerAt.y, 0.5f);
  }
  UntilRunEnds();
  EXPECT_FALSE(Shown(ant->refDcha) || Shown(ant->refIzda) || Shown(ant->refArriba) || Shown(ant->refAbajo));
}

TEST_F(ControladorAntTest, OnlyEmptySlotsStillCentreTheAntBeforeTheRunEnds) {
  Board t;
  t.antOffset = {0.3f, 0.2f, 0};  // dropped off the tile's centre
  t.codeSlots = {P::empty, P::empty};
  Load(t);
  RunProgram();
  Frames(1);
  // The program holds nothing to execute, yet the run may not end while the ant is still off the
  // centre.
  EXPECT_FALSE(ant->fin);
  int n = UntilRunEnds();
  // The offset (0.3, 0.2) is about 0.36 units long, roughly 22 frames at one unit a second, so
  // ending within 10 frames would mean the ant had jumped to the centre.
  EXPECT_GT(n, 10);
  EXPECT_LT((AntObject()->WorldPosition() - TileObject(0)->WorldPosition()).SqrMagnitude(), 1e-6f);
  EXPECT_EQ(p->partida.pasosDados, 0);
  // No steps were taken, so these ten points come from the program running out alone.
  EXPECT_EQ(juego->intScore1, 10);
}

// ------------------------------------------------------------------ levels 5 and 6

TEST_F(ControladorAntTest, Level5YellowBoundToRightMovesAtMostTwelveTimes) {
  Board t;
  t.level = 5;
  // Fourteen tiles leave room beyond the budget: twelve moves from tile 0 end on tile 12, with
  // tile 13 still ahead, so the budget stops the ant and not the edge.
  t.cols = 14;
  t.rows = 1;
  t.defaultColour = C::amarillo;
  t.codeSlots = {P::derecha};
  t.colourSlots = {C::amarillo};
  RunBoard(t);
  EXPECT_EQ(p->partida.pasosDados, 12);
  EXPECT_EQ(ant->caminosRecorridos, 12);
  std::vector<int32_t> esperado;
  for (int i = 0; i <= 12; ++i) esperado.push_back(i);
  EXPECT_EQ(WalkedPath(), esperado);
  EXPECT_TRUE(juego->player1win);
}

TEST_F(ControladorAntTest, ColourLevelsEndAtOnceOnAnUnboundColour) {
  for (int nivel : {5, 6}) {
    SCOPED_TRACE(nivel);
    Board t;
    t.level = nivel;
    t.defaultColour = C::amarillo;
    // Tile 1 gets a colour that has no arrow bound to it, so the ant makes one move and then finds
    // nothing to follow.
    t.tileColours = {{1, C::azul}};
    t.codeSlots = {P::derecha};
    t.colourSlots = {C::amarillo};
    Load(t);
    RunProgram();
    int frames = 0;
    while (WalkedPath().size() < 2 && frames++ < 400) Frames();
    ASSERT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1}));
    int restantes = UntilRunEnds();
    EXPECT_LT(restantes, 60);  // the skips use up the budget within one request, at the centre
    // The budget is 12 requests at level 5 and 24 at level 6. Requests that find no arrow use it
    // up as well, so the counter reaches the limit although only one step was walked.
    EXPECT_EQ(ant->caminosRecorridos, nivel == 5 ? 12 : 24);
    EXPECT_EQ(p->partida.pasosDados, 1);
  }
}

// Against a closed side the colour levels would ask again on the same tile for ever: the ant
// bumps the fence once, where the child can see it, and the budget is then spent at once.
TEST_F(ControladorAntTest, ColourLevelsBumpAClosedSideOnceAndSpendTheBudget) {
  for (int nivel : {5, 6}) {
    SCOPED_TRACE(nivel);
    Board t;
    t.level = nivel;
    t.antTile = 1;  // top row: up is closed
    t.defaultColour = C::verde;
    t.codeSlots = {P::arriba};
    t.colourSlots = {C::verde};
    Load(t);
    RunProgram();
    Frames(5);
    // The first request has started the bump; the rest of the budget must wait until the bump is
    // over.
    EXPECT_EQ(ant->caminosRecorridos, 1);
    EXPECT_FALSE(ant->fin);
    int restantes = UntilRunEnds();
    // Five frames of the bump have already passed before the counting starts, so the lower limit
    // allows 8 frames less than its full duration.
    EXPECT_GE(restantes, static_cast<int>(ant->duracionChoque * 60) - 8);
    EXPECT_LT(restantes, static_cast<int>(ant->duracionChoque * 60) + 5);
    EXPECT_EQ(ant->caminosRecorridos, nivel == 5 ? 12 : 24);
    EXPECT_EQ(ant->schoque->playCount, 1);
    EXPECT_EQ(p->partida.pasosDados, 0);
    EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{1}));
  }
}

// A step against a fence is seen and heard: the ant leans towards the fence and springs back,
// taking its time, while the glow stays on the block being run; then the next block runs.
TEST_F(ControladorAntTest, AClosedSideIsABumpThatTakesTimeWithItsOwnSound) {
  struct Case {
    const char* caso;
    int nivel;
    std::vector<P> codigo;
    std::vector<int> numeros;
    int choques;  // bumps heard
    // At levels 1 and 4 the blocked arrow costs no step, leaving just the move to the right. At
    // level 3 the three numbered tries against the edge count too, and 3 + 1 makes 4.
    int pasos;
  };
  const Case cases[] = {
      {"level 1, left at the left edge", 1, {P::izquierda, P::derecha}, {}, 1, 1},
      {"level 3, left three times at the edge", 3, {P::izquierda, P::derecha}, {3, 0}, 4, 4},
      {"level 4, left in a pair", 4, {P::izquierda, P::derecha}, {0}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caso);
    Board t;
    t.level = c.nivel;
    t.cols = t.rows = c.nivel == 1 ? 3 : 4;
    t.antTile = 0;
    t.codeSlots = c.codigo;
    t.numberSlots = c.numeros;
    Load(t);
    Vec3 casa = TileObject(0)->WorldPosition();
    RunProgram();
    Frames(2);
    // At level 3 the bump is not required to be under way this early, so that row is let through.
    ASSERT_TRUE(ant->EstaChocando() || c.nivel == 3);
    float masLejos = 0;
    int frames = 0;
    SceneObject* glow = AntObject()->GetComponent<AntLook>()->glowCodigo.get();
    for (; frames < 600; ++frames) {
      Frames();
      if (ant->ordenEjecucion > 1 || ant->derecha) break;  // the next block runs
      Vec3 d = AntObject()->WorldPosition() - casa;
      // The fence is on the left, where x falls, so the sign is turned to keep the greatest lean
      // as a positive distance.
      masLejos = std::max(masLejos, -d.x);
      EXPECT_LE(d.x, 1e-5f) << "only towards the fence";
      EXPECT_EQ(glow->Parent(), engine->FindByName("slot_0")) << "frame " << frames;
      EXPECT_TRUE(glow->ActiveSelf());
    }
    EXPECT_GT(masLejos, 0.15f) << "the lean is seen";
    EXPECT_LT(masLejos, 0.45f) << "never onto the next tile";
    EXPECT_GE(frames, static_cast<int>(c.choques * ant->duracionChoque * 60) - 4) << "it takes its time";
    EXPECT_EQ(ant->schoque->playCount, c.choques);
    UntilRunEnds();
    EXPECT_EQ(p->partida.pasosDados, c.pasos);
    EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1}));
  }
}

TEST_F(ControladorAntTest, ColourLevelsWithNoColourEndAtTheFirstRequest) {
  Board t;
  t.level = 6;
  t.cols = t.rows = 4;
  t.defaultColour = C::rojo;
  t.codeSlots = {P::derecha};
  t.colourSlots = {C::VACIO};
  Load(t);
  RunProgram();
  // A VACIO slot binds nothing, so the first request finds an empty table and ends the run without
  // touching the budget.
  EXPECT_TRUE(ant->dicColoresFlechas.empty());
  Frames(1);
  EXPECT_TRUE(ant->fin);
  EXPECT_FALSE(ant->enJuego);
  EXPECT_EQ(ant->caminosRecorridos, 0);
}

// ------------------------------------------------------------------ outcomes

TEST_F(ControladorAntTest, RedAntEndsTheRunForPlayer1) {
  Board t;
  t.level = 2;
  t.cols = t.rows = 4;
  // Maps a tile number to the object lying on it; the red ant on tile 6 is met on the third move,
  // 0, 1, 2, 6.
  t.objects = {{1, O::leaf}, {2, O::leaf2}, {6, O::redAnt}};
  t.codeSlots = {P::derecha, P::derecha, P::abajo, P::abajo};
  RunBoard(t);
  EXPECT_TRUE(ant->llevaHoja && ant->llevaHoja2);  // both leaves do not help against a red ant
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 2, 6}));
  EXPECT_TRUE(juego->player1win);
  EXPECT_FALSE(juego->player2win);
  EXPECT_TRUE(juego->fase2Terminada);
  EXPECT_EQ(p->partida.ganador, 1);
  EXPECT_EQ(p->partida.partidasWinPlayer1, 1);
  // Three tiles entered give 3 points and the win gives 10. Player 2 keeps 2 points for each of
  // the two leaves despite losing.
  EXPECT_EQ(juego->intScore1, 3 + 10);
  EXPECT_EQ(juego->intScore2, 4);
  EXPECT_FALSE(Shown(ant->acc_BA));
  EXPECT_TRUE(Shown(ant->acc_die));
  EXPECT_TRUE(Shown(ant->acc_red));
  EXPECT_FALSE(Shown(ant->acc_sad));
  EXPECT_FALSE(Shown(ant->redAnt));
  EXPECT_FALSE(Shown(ant->hormigueroEncima));
  EXPECT_EQ(AntObject()->localScale, (Vec3{1.5f, 1.5f, 1}));
  EXPECT_TRUE(ant->anim->GetBool("lucha"));
  EXPECT_EQ(ant->sroja->playCount, 1);
  EXPECT_EQ(ant->striste->playCount, 0);
  EXPECT_EQ(ant->schipBien->playCount, 0);
  // It stops where the contact happened, before the tile's centre.
  float y = AntObject()->WorldPosition().y - TileObject(2)->WorldPosition().y;
  // Tile 6 lies one unit below tile 2, so a stop at about -0.5 is halfway between the two centres.
  EXPECT_LT(y, -0.4f);
  EXPECT_GT(y, -0.6f);
}

TEST_F(ControladorAntTest, HeapWithTheLeavesEndsTheRunForPlayer2) {
  Board t;
  t.objects = {{1, O::leaf}, {2, O::leaves}};
  // The third arrow must stay unused: the heap on tile 2 ends the run first, and the expected path
  // stops there.
  t.codeSlots = {P::derecha, P::derecha, P::abajo};
  RunBoard(t);
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(juego->player2win);
  EXPECT_FALSE(juego->player1win);
  EXPECT_TRUE(juego->fase2Terminada);
  EXPECT_EQ(p->partida.ganador, 2);
  EXPECT_EQ(p->partida.partidasWinPlayer2, 1);
  EXPECT_EQ(juego->intScore1, 2);
  // Two points for the leaf on tile 1 and ten for reaching the heap with it.
  EXPECT_EQ(juego->intScore2, 2 + 10);
  EXPECT_TRUE(Shown(ant->acc_BA));
  EXPECT_FALSE(Shown(ant->acc_sad));
  EXPECT_EQ(AntObject()->localScale, (Vec3{1.5f, 1.5f, 1}));
  EXPECT_TRUE(ant->anim->GetBool("saltar"));
  EXPECT_EQ(ant->shojaMonton->playCount, 1);
  EXPECT_EQ(ant->schipBien->playCount, 1);
  EXPECT_EQ(ant->shoja->playCount, 1);
  EXPECT_FALSE(Shown(ant->hormigueroEncima));
  // The picked leaf left the board at the ant's next move and rides on the ant.
  EXPECT_FALSE(Shown(ant->hoja));
  EXPECT_TRUE(Shown(ant->acc_hoja));
}

TEST_F(ControladorAntTest, ProgramRunningOutEndsTheRunForPlayer1WithTheSadLook) {
  Board t;
  t.codeSlots = {P::derecha};
  RunBoard(t);
  EXPECT_TRUE(juego->player1win);
  EXPECT_FALSE(juego->fase2Terminada);  // only encounters set it
  EXPECT_EQ(p->partida.ganador, 1);
  EXPECT_EQ(p->partida.partidasWinPlayer1, 1);
  EXPECT_EQ(juego->intScore1, 1 + 10);
  EXPECT_EQ(juego->intScore2, 0);
  EXPECT_FALSE(Shown(ant->acc_BA));
  EXPECT_TRUE(Shown(ant->acc_sad));
  EXPECT_EQ(AntObject()->localScale, (Vec3{1.5f, 1.5f, 1}));
  EXPECT_TRUE(ant->anim->GetBool("fin"));
  EXPECT_FALSE(ant->anim->GetBool("andando"));
  EXPECT_EQ(ant->striste->playCount, 1);
  // Play counts cannot be negative, so a sum of 0 shows that none of the three sounds was played.
  EXPECT_EQ(ant->sroja->playCount + ant->shojaMonton->playCount + ant->schipBien->playCount, 0);
  EXPECT_FALSE(Shown(ant->hormigueroEncima));
  EXPECT_EQ(ant->ordenEjecucion, 0);
}

struct Goal {
  const char* name;
  int level;
  std::map<int, O> objects;
  std::vector<P> code;
  bool player2Wins;
  std::vector<int32_t> path;
};

// The heap ends the run only when the level's demand is met: the leaf at level 1, both leaves at
// levels 2 to 4, nothing at levels 5 and 6. Otherwise the ant walks over it as over a plain tile
// and player 1 wins when the program runs out.
TEST_F(ControladorAntTest, HeapNeedsTheLeavesOfTheLevel) {
  const Goal casos[] = {
      {"1 without the leaf: walks on over the heap", 1, {{1, O::leaves}}, {P::derecha, P::derecha}, false, {0, 1, 2}},
      {"1 with the leaf", 1, {{1, O::leaf}, {2, O::leaves}}, {P::derecha, P::derecha}, true, {0, 1, 2}},
      {"2 one leaf is not enough", 2, {{1, O::leaf}, {2, O::leaves}}, {P::derecha, P::derecha, P::derecha}, false,
       {0, 1, 2, 3}},
      {"3 only the second leaf", 3, {{1, O::leaf2}, {2, O::leaves}}, {P::derecha, P::derecha}, false, {0, 1, 2}},
      {"4 both leaves", 4, {{1, O::leaf}, {2, O::leaf2}, {3, O::leaves}}, {P::derecha, P::derecha, P::derecha, P::empty},
       true, {0, 1, 2, 3}},
      {"5 no leaf needed", 5, {{1, O::leaves}}, {P::derecha}, true, {0, 1}},
      {"6 no leaf needed", 6, {{1, O::leaves}}, {P::derecha}, true, {0, 1}},
  };
  for (const Goal& c : casos) {
    SCOPED_TRACE(c.name);
    Board t;
    t.level = c.level;
    t.cols = t.rows = (c.level == 1 || c.level == 5) ? 3 : 4;
    t.objects = c.objects;
    t.codeSlots = c.code;
    // Zeros mean no number, so each arrow or pair is carried out once.
    if (c.level == 3) t.numberSlots = {0, 0};
    if (c.level == 4) t.numberSlots = {0, 0};
    if (c.level >= 5) {
      t.defaultColour = C::amarillo;
      t.colourSlots = {C::amarillo};
    }
    RunBoard(t);
    EXPECT_EQ(juego->player2win, c.player2Wins);
    EXPECT_EQ(juego->player1win, !c.player2Wins);
    EXPECT_EQ(WalkedPath(), c.path);
    EXPECT_EQ(ant->shojaMonton->playCount, c.player2Wins ? 1 : 0);
  }
}

TEST_F(ControladorAntTest, LeafScoresOnEveryEntryAndChimesOnce) {
  Board t;
  t.objects = {{1, O::leaf}};
  t.codeSlots = {P::derecha, P::izquierda, P::derecha};
  Load(t);
  RunProgram();
  int n = 0;
  while (WalkedPath().size() < 2 && n++ < 400) Frames();
  EXPECT_TRUE(ant->llevaHoja);
  EXPECT_EQ(juego->intScore2, 2);
  // Picked up, but still lying on the board until the next move.
  EXPECT_TRUE(Shown(ant->hoja));
  EXPECT_FALSE(Shown(ant->acc_hoja));
  UntilRunEnds();
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 0, 1}));
  // The path enters tile 1 twice, at 2 points an entry, while the chime checked next sounds for
  // the first pickup alone.
  EXPECT_EQ(juego->intScore2, 4);
  EXPECT_EQ(ant->shoja->playCount, 1);
  EXPECT_EQ(TileObject(1)->GetComponent<Casilla>()->tipo, O::leaf);  // the tile keeps its kind
  EXPECT_FALSE(Shown(ant->hoja));
  EXPECT_TRUE(Shown(ant->acc_hoja));
}

TEST_F(ControladorAntTest, UnwiredSceneryIsNoTrouble) {
  Board t;
  t.level = 2;
  t.cols = t.rows = 4;
  t.wire = false;
  t.objects = {{1, O::leaf}, {2, O::leaf2}, {3, O::redAnt}};
  t.codeSlots = {P::derecha, P::derecha, P::derecha};
  RunBoard(t);
  EXPECT_TRUE(juego->player1win);
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(Shown(ant->acc_hoja));
}

// ------------------------------------------------------------------ after the run

TEST_F(ControladorAntTest, NothingHappensAfterTheRunEnds) {
  Board t;
  t.objects = {{1, O::redAnt}};
  t.codeSlots = {P::derecha, P::derecha};
  RunBoard(t);
  ASSERT_TRUE(ant->fin);
  Vec3 donde = AntObject()->WorldPosition();
  auto camino = WalkedPath();
  int s1 = juego->intScore1;
  // Even a touch of another tile is ignored now.
  ant->OnTriggerEnter(TileObject(2));
  // Puts the ant on another tile by hand; neither the path nor the scores may react, since the run
  // is over.
  AntObject()->SetWorldPosition(TileObject(4)->WorldPosition());
  Frames(120);
  EXPECT_EQ(WalkedPath(), camino);
  EXPECT_EQ(juego->intScore1, s1);
  EXPECT_EQ(ant->sroja->playCount, 1);
  AntObject()->SetWorldPosition(donde);
  Frames(10);
  EXPECT_EQ(AntObject()->WorldPosition(), donde);
}

TEST_F(ControladorAntTest, EndOfRunStepRunsOnceAndCopiesTheScoresBack) {
  // Starting from scores other than zero shows that the run adds to the match scores and does not
  // replace them.
  p->partida.intScore1 = 5;
  p->partida.intScore2 = 7;
  Board t;
  t.objects = {{1, O::leaf}, {2, O::leaves}};
  t.codeSlots = {P::derecha, P::derecha};
  Load(t);
  EXPECT_TRUE(Shown(juego->botonAtras));
  RunProgram();
  std::filesystem::path archivo = p->roster.RutaArchivo();
  // A write still under way could put the file back after it is removed, and the check that it is
  // absent would then fail for the wrong reason.
  WritesDone();
  std::filesystem::remove(archivo);
  // Stops on the very frame that sets fin, so that the state between the encounter and the
  // end-of-run step can be examined.
  for (int n = 0; !ant->fin && n < 400; ++n) Frames();
  ASSERT_TRUE(ant->fin);
  EXPECT_TRUE(ant->enJuego);  // after an encounter the step comes with the next frame's work
  WritesDone();
  EXPECT_FALSE(std::filesystem::exists(archivo));
  Frames();
  EXPECT_FALSE(ant->enJuego);
  EXPECT_EQ(p->partida.intScore1, 5 + 2);
  // The 7 from before, 2 for the leaf and 10 for the heap make 19, the value that must still stand
  // after the later change to 999.
  EXPECT_EQ(p->partida.intScore2, 7 + 2 + 10);
  WritesDone();
  EXPECT_TRUE(std::filesystem::exists(archivo));
  EXPECT_TRUE(Shown(juego->botonReset));
  EXPECT_FALSE(Shown(juego->botonAtras));
  // Once only: a later change of the match scores is not copied, and the file is not written.
  std::filesystem::remove(archivo);
  juego->intScore2 = 999;
  Frames(30);
  EXPECT_EQ(p->partida.intScore2, 19);
  WritesDone();
  EXPECT_FALSE(std::filesystem::exists(archivo));
}

TEST_F(ControladorAntTest, RosterSlotTakesPlayer2sScoreOnlyForAChosenRosterPlayer) {
  for (bool elegido : {false, true}) {
    SCOPED_TRACE(elegido);
    p->roster.vectorScoresMasivo.assign(6, 3);
    p->roster.jugadorActual = 2;
    p->roster.jugadorElegido = elegido;  // two-player matches never choose one
    p->partida.intScore2 = 3;
    Board t;
    t.objects = {{1, O::leaf}};
    t.codeSlots = {P::derecha};
    RunBoard(t);
    ASSERT_FALSE(ant->enJuego);
    EXPECT_EQ(p->partida.intScore2, 5);
    EXPECT_EQ(juego->score2->text, "5");
    std::vector<int32_t> esperado(6, 3);
    // Only the current player's slot changes: the match score of 3 plus 2 for the leaf makes 5,
    // and the other five slots keep their 3.
    if (elegido) esperado[2] = 5;
    EXPECT_EQ(p->roster.vectorScoresMasivo, esperado);
    // The roster file is written in both modes and holds what the shared state holds.
    p->roster.vectorScoresMasivo.assign(6, 0);
    // The list in memory was just cleared, so once the write has finished, the values compared
    // below can come only from the loaded file.
    WritesDone();
    ASSERT_TRUE(p->roster.LoadGamePrefs());
    EXPECT_EQ(p->roster.vectorScoresMasivo, esperado);
  }
}

TEST_F(ControladorAntTest, OnePlayerPlacementRunsToAnEnd) {
  p->SetNumeroDeJugadores(1);
  Board t;
  t.onTiles = false;
  t.objects = {{2, O::leaf}, {6, O::redAnt}, {8, O::leaves}};
  t.codeSlots = {P::derecha, P::abajo, P::izquierda, P::arriba};
  Load(t);  // the match controller places every object at random
  ASSERT_TRUE(juego->fase1Terminada);
  auto* a = AntObject()->GetComponent<AnthillObject>();
  RunProgram();
  // Placement is random, so the start tile is read from the ant's own object and not given as a
  // fixed number.
  EXPECT_EQ(WalkedPath().front(), a->posicionDeCasilla);
  EXPECT_EQ(AntObject()->Parent()->GetComponent<Casilla>()->posicionCasilla, a->posicionDeCasilla);
  UntilRunEnds();
  EXPECT_TRUE(ant->fin);
  EXPECT_FALSE(ant->enJuego);
  // The outcome depends on the placement, but exactly one of the two players must have won.
  EXPECT_NE(juego->player1win, juego->player2win);
}

TEST_F(ControladorAntTest, StateDumpNamesTheFields) {
  Board t;
  t.level = 5;
  t.defaultColour = C::amarillo;
  t.codeSlots = {P::derecha};
  t.colourSlots = {C::amarillo};
  Load(t);
  RunProgram();
  std::string dump = engine->DumpState();
  EXPECT_NE(dump.find("\"dicColoresFlechas\":{\"amarillo\":\"derecha\"}"), std::string::npos) << dump.substr(0, 400);
  EXPECT_NE(dump.find("\"acc_BA\":\"blueAnt_acc_BA\""), std::string::npos);
  EXPECT_NE(dump.find("\"vectorPropuesto\":\"[(amarillo,derecha)]\""), std::string::npos);
  EXPECT_NE(dump.find("\"colorActual\":\"amarillo\""), std::string::npos);
  // No leaf was put on this board, so the reference is written as null.
  EXPECT_NE(dump.find("\"hoja\":null"), std::string::npos);
}

TEST_F(ControladorAntTest, WalkThatMeetsNoTileReturnsToItsTile) {
  Board t;
  t.codeSlots = {P::derecha, P::derecha, P::derecha, P::abajo};
  Load(t);
  TileObject(2)->GetComponent<Casilla>()->restDerecha = false;  // a board left open on that side
  RunProgram();
  int n = UntilRunEnds();
  // A generous limit of 6000 frames, 100 seconds at 60 a second, tells a slow return from an ant
  // that walks on for ever.
  EXPECT_LT(n, 6000);
  // Coming back, it enters its tile again; then the program goes on from there.
  EXPECT_EQ(WalkedPath(), (std::vector<int32_t>{0, 1, 2, 2, 5}));
  // The walk off the board counts as a step although it ends on the tile it began from: two moves
  // to tile 2, the failed one, and the move down to 5 make 4.
  EXPECT_EQ(p->partida.pasosDados, 4);
}
