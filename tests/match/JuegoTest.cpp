/*
 * Checks the match controller of a small level built by Load, reading both the scene's objects and
 * the shared match state in Parametros. One test steps the placement counter directly, another
 * lets a single player's objects be placed by the game under many random seeds, and two follow a
 * scene change: scores carried into a level that starts again, and the way back to the menu.
 */
#include <set>

#include "support/MiniLevel.h"

class JuegoTest : public MiniLevelTest {};

TEST_F(JuegoTest, CounterIsClampedIntoItsRange) {
  Load({});
  struct Case {
    int start;
    bool increment;
    int after;
    bool buttonShown;
  };
  // A count already outside 0 to 4 is pulled to the nearer bound and not stepped as well: 7 gives
  // 4 both ways. One inside takes its step unchecked, so 0 goes down to -1.
  const Case cases[] = {
      {-3, true, 0, false}, {-3, false, 0, false}, {7, true, 4, true}, {7, false, 4, false},
      {3, true, 4, true},   {4, false, 3, false},  {0, false, -1, false},
  };
  for (const Case& c : cases) {
    J()->contadorAnthillObjects = c.start;
    // Hidden again before each case, or the button shown by 7 and an increment would still be
    // there for 7 and a decrement.
    J()->botonFinFase1->SetActive(false);
    if (c.increment) J()->IncrementaContador();
    else J()->DecrementaContador();
    EXPECT_EQ(J()->contadorAnthillObjects, c.after) << c.start << (c.increment ? " +" : " -");
    EXPECT_EQ(J()->botonFinFase1->ActiveSelf(), c.buttonShown) << c.start;
  }
}

TEST_F(JuegoTest, OnePlayerPlacementDealsDistinctTilesThatAgreeEverywhere) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Random::Seed(seed);
    SetUp();
    // Seeded again after SetUp, so the placement depends on the seed alone, whatever SetUp may
    // draw.
    Random::Seed(seed);
    Load({.level = 2, .side = 4, .players = 1,
          .objects = {TipoDeObjeto::blueAnt, TipoDeObjeto::redAnt, TipoDeObjeto::leaf, TipoDeObjeto::leaf2,
                      TipoDeObjeto::leaves}});
    ASSERT_EQ(J()->numeroObjetosNivel, 5);
    EXPECT_TRUE(J()->fase1Terminada) << seed;
    EXPECT_FALSE(J()->botonFinFase1->ActiveSelf()) << seed;
    EXPECT_TRUE(J()->botonFinFase2->ActiveSelf()) << seed;
    std::set<int> tiles;
    int occupied = 0;
    for (AnthillObject* o : engine->FindAll<AnthillObject>()) {
      ASSERT_TRUE(o->estaEnCasilla) << seed;
      auto* tile = o->gameObject()->Parent()->GetComponent<Casilla>();
      ASSERT_NE(tile, nullptr);
      EXPECT_EQ(o->posicionDeCasilla, tile->posicionCasilla);
      EXPECT_EQ(tile->tipo, o->tipoObjeto);
      EXPECT_FALSE(tile->dropable);
      EXPECT_EQ(P()->partida.vectorPosicionesInts[tile->posicionCasilla], static_cast<int>(o->tipoObjeto));
      tiles.insert(tile->posicionCasilla);
    }
    // A stale or doubled entry in the shared vector would push this count past 5, while two
    // objects on one tile would leave the set short.
    for (int v : P()->partida.vectorPosicionesInts) occupied += v != 0;
    EXPECT_EQ(tiles.size(), 5u) << seed;
    EXPECT_EQ(occupied, 5) << seed;
    // The blue ant's tile is drawn over the others.
    SceneObject* antTile = engine->FindWithTag("blueAnt")->Parent();
    EXPECT_EQ(antTile->SiblingIndex(), static_cast<int>(antTile->Parent()->ChildCount()) - 1);
    TearDown();
  }
  // The last round tore the fixture down, and gtest still runs its own TearDown after the body.
  SetUp();
}

TEST_F(JuegoTest, LevelStartShowsTheMatchScoresAndRecordsThePhaseTimes) {
  Load({.players = 1});
  EXPECT_EQ(J()->score1name->text, "Red Ant");
  EXPECT_EQ(J()->score2name->text, "Score");
  EXPECT_EQ(P()->partida.marcaFinFase1.MillisSince(P()->partida.marcaInicioSubpartida), 0);  // placed at once
  P()->partida.intScore1 = 7;
  P()->partida.intScore2 = 12;
  P()->SetNumeroDeJugadores(2);
  engine->LoadScene("mini");
  Frames();
  EXPECT_EQ(J()->score1->text, "7");
  EXPECT_EQ(J()->score2->text, "12");
  EXPECT_FALSE(J()->fase1Terminada);
  EXPECT_TRUE(J()->bunkerFase1->ActiveSelf());
  EXPECT_TRUE(J()->hormiguero1->ActiveSelf());
  EXPECT_FALSE(J()->flechas->ActiveSelf());
  // Player one goes 7 + 10 = 17 and player two 12 + 2 - 1 = 13, on the labels only.
  J()->IncrementarContadorP1(10);
  J()->IncrementarContadorP2(2);
  J()->DecrementarContadorP2();
  EXPECT_EQ(J()->score1->text, "17");
  EXPECT_EQ(J()->score2->text, "13");
  EXPECT_EQ(P()->partida.intScore1, 7);  // the shared scores change only at the end of a run
}

TEST_F(JuegoTest, BackAndResetButtonsReturnToTheMenu) {
  bool menuBuilt = false;
  engine->RegisterScene("escena_menu", [&](Engine& e) {
    menuBuilt = true;
    e.CreateObject("Parametros")->AddComponent<Parametros>();
  });
  Load({});
  J()->BotonBackMenu();
  Frames();
  EXPECT_TRUE(menuBuilt);
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
}
