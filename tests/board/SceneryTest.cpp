#include "support/MiniLevel.h"

class SceneryTest : public MiniLevelTest {
 protected:
  void SetUp() override {
    MiniLevelTest::SetUp();
    Load({});
  }
  // Drops an object onto a tile at an offset from the tile's centre.
  void Place(const std::string& obj, int tile, Vec3 offset = {}) {
    DragObjectTo(Obj(obj), Tile(tile)->WorldPosition() + offset);
  }
};

// Grabbed off-centre and let go near a tile's edge, an object sits on the centre of the tile that
// took it: it is drawn where it is recorded, and the tile beside it still looks and acts free.
TEST_F(SceneryTest, DropOnAFreeTileCentresTheObjectAndFillsTheRecord) {
  struct Case {
    const char* what;
    Vec3 grab;     // from the object's centre
    Vec3 release;  // from tile 4's centre
  };
  const Case cases[] = {
      {"grabbed at its centre", {0, 0, 0}, {0.2f, -0.1f, 0}},
      {"grabbed off-centre, let go at the right edge", {-0.35f, 0.3f, 0}, {0.45f, 0, 0}},
      {"grabbed off-centre, let go at the bottom edge", {0.3f, -0.35f, 0}, {0, -0.45f, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    SceneObject* ant = Obj("redAnt1");
    Drag(ant->WorldPosition() + c.grab, Tile(4)->WorldPosition() + c.release);
    auto* a = ant->GetComponent<AnthillObject>();
    EXPECT_TRUE(a->estaEnCasilla) << c.what;
    EXPECT_EQ(ant->Parent(), Tile(4)) << c.what;
    EXPECT_EQ(a->posicionDeCasilla, 4) << c.what;
    EXPECT_NEAR(ant->WorldPosition().x, Tile(4)->WorldPosition().x, 1e-4) << c.what;
    EXPECT_NEAR(ant->WorldPosition().y, Tile(4)->WorldPosition().y, 1e-4) << c.what;
    // On the screen too: the object's picture lies inside its tile's.
    Rect o = engine->ScreenRect(ant), t = engine->ScreenRect(Tile(4));
    EXPECT_GE(o.x, t.x - 0.5f) << c.what;
    EXPECT_LE(o.x + o.w, t.x + t.w + 0.5f) << c.what;
    EXPECT_GE(o.y, t.y - 0.5f) << c.what;
    EXPECT_LE(o.y + o.h, t.y + t.h + 0.5f) << c.what;
    EXPECT_FALSE(TileC(4)->dropable) << c.what;
    EXPECT_EQ(TileC(4)->tipo, TipoDeObjeto::redAnt) << c.what;
    EXPECT_EQ(P()->partida.vectorPosicionesInts[4], 2) << c.what;
    EXPECT_EQ(J()->contadorAnthillObjects, 1) << c.what;
    // The neighbours look free and are: the next object dropped on them is taken.
    Place("leaf2", 5);
    EXPECT_TRUE(Obj("leaf2")->GetComponent<AnthillObject>()->estaEnCasilla) << c.what;
    EXPECT_EQ(P()->partida.vectorPosicionesInts[5], 3) << c.what;
    TearDown();
  }
  SetUp();
}

TEST_F(SceneryTest, LiftingAndReleasingFollowsTheRules) {
  struct Case {
    const char* what;
    int releaseTile;  // -1: outside the board
    bool endsOnTile;
    int counter;
  };
  const Case cases[] = {
      {"same tile again", 4, true, 2},
      {"occupied tile", 0, false, 1},
      {"outside the board", -1, false, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    Place("leaf2", 0);
    Place("redAnt1", 4);
    ASSERT_EQ(J()->contadorAnthillObjects, 2) << c.what;
    Vec3 to = c.releaseTile >= 0 ? Tile(c.releaseTile)->WorldPosition() : Vec3{5, -3, 0};
    DragObjectTo(Obj("redAnt1"), to);
    auto* a = Obj("redAnt1")->GetComponent<AnthillObject>();
    EXPECT_EQ(a->estaEnCasilla, c.endsOnTile) << c.what;
    EXPECT_EQ(J()->contadorAnthillObjects, c.counter) << c.what;
    EXPECT_EQ(P()->partida.vectorPosicionesInts[4], c.endsOnTile ? 2 : 0) << c.what;
    EXPECT_EQ(TileC(4)->dropable, !c.endsOnTile) << c.what;
    EXPECT_EQ(P()->partida.vectorPosicionesInts[0], 3) << c.what;  // the leaf's tile is untouched
    if (!c.endsOnTile) {
      EXPECT_EQ(TileC(4)->tipo, TipoDeObjeto::empty) << c.what;
      EXPECT_NEAR(Obj("redAnt1")->WorldPosition().x, a->posicionOriginal.x, 1e-4) << c.what;
    }
    TearDown();
  }
  SetUp();
}

TEST_F(SceneryTest, TwoFingersStopTheFollowingButTheReleaseStillPlaces) {
  SceneObject* leaf = Obj("leaf2");
  Vec2 from = engine->WorldToScreen(leaf->WorldPosition());
  Vec2 mid = engine->WorldToScreen({-2, 2, 0});
  Pointer(InputEvent::Type::PointerDown, from);
  Frames();
  Pointer(InputEvent::Type::PointerMove, mid);
  Frames();
  Vec3 before = leaf->WorldPosition();
  Touches(2);
  Pointer(InputEvent::Type::PointerMove, engine->WorldToScreen(Tile(8)->WorldPosition()));
  Frames();
  EXPECT_EQ(leaf->WorldPosition(), before);
  Touches(1);
  Pointer(InputEvent::Type::PointerUp, engine->WorldToScreen(Tile(8)->WorldPosition()));
  Frames();
  EXPECT_TRUE(leaf->GetComponent<AnthillObject>()->estaEnCasilla);
  EXPECT_EQ(P()->partida.vectorPosicionesInts[8], 3);
  // It stopped over another tile, but it sits on the tile that took it.
  EXPECT_NEAR(leaf->WorldPosition().x, Tile(8)->WorldPosition().x, 1e-4);
  EXPECT_NEAR(leaf->WorldPosition().y, Tile(8)->WorldPosition().y, 1e-4);
}

TEST_F(SceneryTest, AfterPhaseOneDragsChangeNothing) {
  Place("redAnt1", 4);
  J()->ActivarFase2();
  Vec3 before = Obj("redAnt1")->WorldPosition();
  DragObjectTo(Obj("redAnt1"), Tile(8)->WorldPosition());
  DragObjectTo(Obj("leaf2"), Tile(6)->WorldPosition());
  EXPECT_EQ(Obj("redAnt1")->WorldPosition(), before);
  EXPECT_EQ(Obj("redAnt1")->Parent(), Tile(4));
  EXPECT_EQ(J()->contadorAnthillObjects, 1);
  EXPECT_EQ(P()->partida.vectorPosicionesInts, (std::vector<int32_t>{0, 0, 0, 0, 2, 0, 0, 0, 0}));
}

TEST_F(SceneryTest, EndOfPhaseOneButtonShowsExactlyWhileAllObjectsAreOnTiles) {
  SceneObject* boton = J()->botonFinFase1.get();
  Place("blueAnt0", 1);
  Place("leaf2", 4);
  Place("redAnt1", 6);
  EXPECT_FALSE(boton->ActiveSelf());
  Place("leaves3", 8);
  EXPECT_TRUE(boton->ActiveSelf());
  EXPECT_EQ(Parametros::PasarArrayToString(P()->partida.vectorPosicionesInts), "[0,1,0,0,3,0,2,0,4]");
  DragObjectTo(Obj("leaves3"), {5, -3, 0});
  EXPECT_FALSE(boton->ActiveSelf());
  Place("leaves3", 8);
  EXPECT_TRUE(boton->ActiveSelf());
  // The tick opens phase 2.
  TapObject(boton);
  EXPECT_TRUE(J()->fase1Terminada);
  EXPECT_TRUE(J()->botonFinFase2->ActiveSelf());
  EXPECT_FALSE(boton->ActiveSelf());
}
