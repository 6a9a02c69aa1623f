/*
 * Runs the ant on tiny boards and compares the pictures, tints, glows and visibility of its parts
 * with the state of the run. A test fills a Tablero, loads it with Cargar, starts the program with
 * Ejecutar and then steps frames, reading the look between them. Costume flags live in the shared
 * state and are set before the level loads. Loading replaces the ant, so the helpers read it
 * through the fixture's current pointer. A few tests call the picture-naming functions directly or
 * load the shop scene instead of a board.
 */
#include <gtest/gtest.h>

#include <set>

#include "ant/AntBoard.h"
#include "scenes/Scenes.h"
#include "shop/Juego_tienda.h"

using namespace antboard;

class AntLookTest : public AntFixture {
 protected:
  // Reads the normal look even while it is hidden and another look is shown. Needs a loaded level,
  // since the ant pointer is null before Cargar.
  std::string Picture() const { return ant->acc_BA->GetComponent<Image>()->picture; }
  AntLook* Look() const { return Hormiga()->GetComponent<AntLook>(); }
  // The pictures the normal look shows over some frames.
  std::set<std::string> Pictures(int frames) {
    // A set drops order and repeats, so tests can state which pictures alternate without fixing
    // the frame at which they change.
    std::set<std::string> seen;
    for (int i = 0; i < frames; ++i) {
      Frames();
      seen.insert(Picture());
    }
    return seen;
  }
};

// Pins down what the prefab delivers before any run: component order, part names, first pictures
// and which parts start hidden.
TEST_F(AntLookTest, PrefabBuildsTheAntWithUniquelyNamedParts) {
  Tablero t;
  Cargar(t);
  SceneObject* a = Hormiga();
  EXPECT_EQ(a->name, "blueAnt");
  EXPECT_EQ(a->tag, "blueAnt");
  EXPECT_FLOAT_EQ(a->size.x, 0.8f);
  std::vector<std::string> kinds;
  for (auto& c : a->Components()) kinds.push_back(c->TypeName());
  // The whole list is compared, so adding, removing or reordering a component fails here.
  EXPECT_EQ(kinds, (std::vector<std::string>{"AnthillObject", "ControladorAnt", "DisfracesAnt", "Animator", "AntLook",
                                             "TriggerArea"}));
  EXPECT_EQ(a->GetComponent<AnthillObject>()->tipoObjeto, O::blueAnt);
  EXPECT_FLOAT_EQ(ant->speed, 1.0f);
  std::set<std::string> names;
  for (auto& ch : a->Children()) {
    // rfind with position 0 matches only at the start, so this asks for the prefix. Unique names
    // matter because objects are found, and written in the state dump, by name.
    EXPECT_EQ(ch->name.rfind("blueAnt_", 0), 0u) << ch->name;
    EXPECT_TRUE(names.insert(ch->name).second) << ch->name;
  }
  struct Parte {
    // A pointer to member lets one loop check every part through the controller's own field, which
    // proves the wiring as well as the picture.
    ObjRef ControladorAnt::*campo;
    const char* picture;
    bool shown;
  };
  const Parte partes[] = {
      {&ControladorAnt::acc_BA, "ant_side_1", true},      {&ControladorAnt::acc_sad, "ant_sad", false},
      {&ControladorAnt::acc_die, "ant_die", false},       {&ControladorAnt::acc_red, "red_ant", false},
      {&ControladorAnt::acc_hoja, "acc_leaf", false},     {&ControladorAnt::refDcha, "marker_arrow", false},
      {&ControladorAnt::refIzda, "marker_left", false},   {&ControladorAnt::refArriba, "marker_up", false},
      {&ControladorAnt::refAbajo, "marker_down", false},
  };
  for (const Parte& s : partes) {
    SCOPED_TRACE(s.picture);
    const ObjRef& o = ant->*s.campo;
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Parent(), a);
    EXPECT_EQ(o->GetComponent<Image>()->picture, s.picture);
    EXPECT_EQ(o->ActiveSelf(), s.shown);
  }
  EXPECT_EQ(ant->shoja->clip, "chime");
  EXPECT_EQ(ant->sroja->clip, "fight");
  EXPECT_EQ(ant->shojaMonton->clip, "jump");
  EXPECT_EQ(ant->schipBien->clip, "fanfare");
  EXPECT_EQ(ant->striste->clip, "sad");
  // The animator sits on the ant itself, not on the child that draws the normal look.
  EXPECT_EQ(ant->anim.object(), a);
}

TEST_F(AntLookTest, WalkCyclesFollowTheDirectionAndIdleIsTheFirstSidePicture) {
  Tablero t;
  t.codigo = {P::derecha, P::derecha, P::abajo};
  Cargar(t);
  // Before the program starts the ant is idle, so 20 frames must show a single picture.
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_side_1"}));
  Ejecutar();
  // 40 frames are two thirds of a second, less than the first tile takes, so only the sideways
  // cycle can appear.
  EXPECT_EQ(Pictures(40), (std::set<std::string>{"ant_side_1", "ant_side_2"}));
  // Two tiles to the right take about 120 frames. The bound of 400 turns a walk that never gets
  // there into a failed assertion instead of an endless loop.
  int n = 0;
  while (!ant->abajo && n++ < 400) Frames();
  ASSERT_TRUE(ant->abajo);
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_up_1", "ant_up_2"}));
  // The same time of 0.2 gives the second picture while walking sideways and the first when both
  // direction flags are off, so idling ignores the clock.
  EXPECT_EQ(AntLook::PictureFor(true, false, 0.0f, 6), "ant_side_1");
  EXPECT_EQ(AntLook::PictureFor(true, false, 0.2f, 6), "ant_side_2");
  EXPECT_EQ(AntLook::PictureFor(false, false, 0.2f, 6), "ant_side_1");
}

TEST_F(AntLookTest, FightShakesACloudAndTheGoalBouncesTheLook) {
  Tablero t;
  t.objetos = {{1, O::redAnt}};
  t.codigo = {P::derecha};
  Cargar(t);
  SceneObject* cloud = Look()->fightCloud.get();
  ASSERT_NE(cloud, nullptr);
  EXPECT_FALSE(cloud->ActiveSelf());
  Ejecutar();
  HastaElFin();
  Frames();
  EXPECT_TRUE(cloud->ActiveSelf());
  // The position is copied, then compared three frames later: a cloud that is shown but stands
  // still would fail.
  Vec3 a = cloud->localPosition;
  Frames(3);
  EXPECT_FALSE(cloud->localPosition == a);

  // Level 5 needs no leaf, so one step onto the heap at tile 1 reaches the goal. Loading this
  // board replaces the first ant, and the cloud pointer above must not be used any more.
  Tablero g;
  g.nivel = 5;
  g.colorPorDefecto = C::amarillo;
  g.objetos = {{1, O::leaves}};
  g.codigo = {P::derecha};
  g.coloresSlots = {C::amarillo};
  Cargar(g);
  Ejecutar();
  HastaElFin();
  // The highest point over 30 frames is kept because a single sample could catch the bounce at its
  // bottom.
  float alto = 0;
  for (int i = 0; i < 30; ++i) {
    Frames();
    alto = std::max(alto, ant->acc_BA->localPosition.y);
  }
  EXPECT_GT(alto, 0.05f);
  EXPECT_FALSE(Look()->fightCloud->ActiveSelf());
}

TEST_F(AntLookTest, TheSlotBeingRunGlows) {
  Tablero t;
  t.nivel = 3;
  t.cols = t.rows = 4;
  t.codigo = {P::derecha, P::abajo};
  t.numeros = {2, 0};
  Cargar(t);
  // The same two glow objects are moved from slot to slot, so pointers taken before the run stay
  // good for the whole test.
  SceneObject* glow = Look()->glowCodigo.get();
  SceneObject* glowN = Look()->glowNumero.get();
  EXPECT_FALSE(glow->ActiveSelf());
  Ejecutar();
  Frames(2);
  SceneObject* slot0 = engine->FindByName("slot_0");
  EXPECT_EQ(glow->Parent(), slot0);
  EXPECT_TRUE(glow->ActiveInHierarchy());
  EXPECT_EQ(glowN->Parent(), engine->FindByName("num_0"));
  // The glow is drawing only: the slot list and the block order stay as they were.
  EXPECT_EQ(ant->listaBloquesCodigo.size(), 2u);
  // While the program runs, ordenEjecucion counts blocks from 1, so 2 means the second slot is
  // being run. The first block has the number 2 and takes two tiles.
  int n = 0;
  while (ant->ordenEjecucion < 2 && n++ < 400) Frames();
  Frames(2);
  EXPECT_EQ(glow->Parent(), engine->FindByName("slot_1"));
  HastaElFin();
  Frames();
  EXPECT_FALSE(glow->ActiveSelf());
  EXPECT_FALSE(glowN->ActiveSelf());
}

TEST_F(AntLookTest, ColourLevelsLightTheColourOfTheTileAndItsArrow) {
  Tablero t;
  t.nivel = 6;
  t.cols = t.rows = 4;
  t.colorPorDefecto = C::amarillo;
  // Tile 0 is amarillo, so the pair in slot 0 runs and leads right to tile 1. That tile is azul,
  // so the pair in slot 1 comes next.
  t.colores = {{1, C::azul}};
  t.codigo = {P::derecha, P::abajo};
  t.coloresSlots = {C::amarillo, C::azul};
  Cargar(t);
  Ejecutar();
  Frames(2);
  // In colour levels the second row of slots holds colours, and the number glow marks the colour
  // in use.
  EXPECT_EQ(Look()->glowNumero->Parent(), engine->FindByName("num_0"));
  EXPECT_EQ(Look()->glowCodigo->Parent(), engine->FindByName("slot_0"));
  int n = 0;
  while (ant->colorActual != C::azul && n++ < 400) Frames();
  Frames();
  EXPECT_EQ(Look()->glowNumero->Parent(), engine->FindByName("num_1"));
  EXPECT_EQ(Look()->glowCodigo->Parent(), engine->FindByName("slot_1"));
}

// A look with a body colour draws the light-bodied picture, which the colour then paints; the
// colour values themselves are left as they are.
TEST_F(AntLookTest, TintedLooksDrawTheLightPictures) {
  struct Caso {
    const char* caso;
    int color;  // shop colour flag; -1 for none
    const char* suffix;
  };
  const Caso casos[] = {{"untinted", -1, ""}, {"yellow", 0, "_light"}, {"red", 2, "_light"}, {"magenta", 4, "_light"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.caso);
    // All five flags are cleared first because the shared state outlives each level and would
    // carry the previous case's colour over.
    p->vectorDisfracesColoresActivados.assign(5, false);
    if (c.color >= 0) p->vectorDisfracesColoresActivados[static_cast<size_t>(c.color)] = true;
    Tablero t;
    t.codigo = {P::derecha, P::derecha, P::abajo};
    Cargar(t);
    Frames();
    std::string s = c.suffix;
    // Without a colour the image must stay white, which leaves the picture as drawn.
    Color esperado = c.color >= 0 ? Juego_tienda::DetectaColour(c.color) : Color::White();
    EXPECT_EQ(ant->acc_BA->GetComponent<Image>()->color, esperado);
    EXPECT_EQ(Picture(), "ant_side_1" + s);
    // The hidden looks are ready in case they are shown.
    EXPECT_EQ(ant->acc_sad->GetComponent<Image>()->picture, "ant_sad" + s);
    EXPECT_EQ(ant->acc_die->GetComponent<Image>()->picture, "ant_die" + s);
    Ejecutar();
    EXPECT_EQ(Pictures(40), (std::set<std::string>{"ant_side_1" + s, "ant_side_2" + s}));
    int n = 0;
    while (!ant->abajo && n++ < 400) Frames();
    ASSERT_TRUE(ant->abajo);
    EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_up_1" + s, "ant_up_2" + s}));
  }
}

TEST_F(AntLookTest, ATintedAntBeatenByTheRedAntShowsTheLightPicture) {
  p->vectorDisfracesColoresActivados.assign(5, false);
  // Set before Cargar, so the ant wears the colour from its first frame. The losing look is hidden
  // until the encounter and must already have the light picture when it appears.
  p->vectorDisfracesColoresActivados[1] = true;  // cyan
  Tablero t;
  t.objetos = {{1, O::redAnt}};
  t.codigo = {P::derecha};
  Cargar(t);
  Ejecutar();
  HastaElFin();
  Frames();
  ASSERT_TRUE(Shown(ant->acc_die));
  EXPECT_EQ(ant->acc_die->GetComponent<Image>()->picture, "ant_die_light");
}

// Tinted is called directly, without a level. It maps a picture name and a colour to the name to
// draw, and applying it again must not add a second suffix.
TEST_F(AntLookTest, TintedPictureNames) {
  struct Caso {
    const char* picture;
    Color color;
    const char* drawn;
  };
  const Caso casos[] = {
      {"ant_side_1", Color::White(), "ant_side_1"},
      {"ant_side_1", {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}, "ant_side_1_light"},
      {"ant_sad", {0, 1, 1, 1}, "ant_sad_light"},
      // Already light: stays light while tinted, goes back once the colour is off.
      {"ant_die_light", {1, 0, 1, 1}, "ant_die_light"},
      {"ant_die_light", Color::White(), "ant_die"},
      // A fade is not a body colour.
      {"ant_sad", {1, 1, 1, 0.5f}, "ant_sad"},
  };
  for (const Caso& c : casos) EXPECT_EQ(AntLook::Tinted(c.picture, c.color), c.drawn) << c.picture;
#ifdef ZORVIK_ASSET_DIR
  // Compiled only when the build names an asset folder; it then checks that a file stands behind
  // each light name.
  for (const char* pic : {"ant_side_1", "ant_side_2", "ant_up_1", "ant_up_2", "ant_sad", "ant_die"})
    EXPECT_TRUE(Files::Exists(std::string(ZORVIK_ASSET_DIR) + "/" + pic + "_light.svg")) << pic;
#endif
}

// The shop's display ant tries a colour on and off: the light picture follows.
TEST_F(AntLookTest, TheShopsDisplayAntDrawsTheLightPictureWhileAColourIsTriedOn) {
  engine->RegisterScene("escena_tienda", BuildShop);
  engine->LoadSceneNow("escena_tienda");
  Frames(2);
  auto tiendas = engine->FindAll<Juego_tienda>();
  // Asserted before indexing, because an empty list would make the next line read past its end.
  ASSERT_EQ(tiendas.size(), 1u);
  Juego_tienda* tienda = tiendas[0];
  ASSERT_TRUE(tienda->BA);
  // The same image component is read after each switch, so the test also shows that the picture
  // changes in place.
  auto* image = tienda->BA->GetComponent<Image>();
  EXPECT_EQ(image->picture, "ant_side_1");
  tienda->ActivarDesactivarItem("colour", 0, true);
  Frames();
  EXPECT_EQ(image->picture, "ant_side_1_light");
  tienda->ActivarDesactivarItem("colour", 0, false);
  Frames();
  EXPECT_EQ(image->picture, "ant_side_1");
}

// A painted ant keeps its own eyes, face and antennae above the paint, whatever look it shows,
// so a red ant of the child's never passes for an enemy; unpainted, its own picture has them.
TEST_F(AntLookTest, APaintedAntKeepsItsFeaturesUnpaintedThroughItsWalkAndItsEnd) {
  // The features are the first child of a look. An empty look gives null, which the assertion
  // below reports instead of a crash.
  auto rasgos = [](const ObjRef& look) { return look->Children().empty() ? nullptr : look->Children()[0].get(); };
  struct Caso {
    const char* caso;
    int color;  // shop colour flag; -1 for none
  };
  for (const Caso& c : {Caso{"own colour", -1}, Caso{"red", 2}, Caso{"yellow", 0}}) {
    SCOPED_TRACE(c.caso);
    p->vectorDisfracesColoresActivados.assign(5, false);
    if (c.color >= 0) p->vectorDisfracesColoresActivados[static_cast<size_t>(c.color)] = true;
    Tablero t;
    t.codigo = {P::derecha, P::derecha, P::abajo};
    Cargar(t);
    Frames();
    for (const ObjRef* look : {&ant->acc_BA, &ant->acc_sad, &ant->acc_die}) {
      SceneObject* r = rasgos(*look);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->name, (*look)->name + "_rasgos");
      // The features object exists in every case but is switched on only for a painted ant. Its
      // own colour stays white, so the paint never reaches it.
      EXPECT_EQ(r->ActiveSelf(), c.color >= 0);
      EXPECT_EQ(r->GetComponent<Image>()->color, Color::White());
    }
    Ejecutar();
    std::set<std::string> vistos;
    for (int i = 0; i < 40; ++i) {
      Frames();
      auto* image = ant->acc_BA->GetComponent<Image>();
      // The features must change in the same frame as the body, or eyes and legs would come from
      // different steps of the walk. This holds even while they are hidden on an unpainted ant.
      EXPECT_EQ(rasgos(ant->acc_BA)->GetComponent<Image>()->picture, AntLook::Rasgos(image->picture));
      vistos.insert(rasgos(ant->acc_BA)->GetComponent<Image>()->picture);
    }
    EXPECT_EQ(vistos, (std::set<std::string>{"ant_side_1_rasgos", "ant_side_2_rasgos"}));
    HastaElFin();
    Frames();
    // The program leads from tile 0 to tile 5 and meets nothing, so it runs out and the sad look
    // is shown.
    ASSERT_TRUE(Shown(ant->acc_sad));
    EXPECT_EQ(rasgos(ant->acc_sad)->ActiveSelf(), c.color >= 0);
    EXPECT_EQ(rasgos(ant->acc_sad)->GetComponent<Image>()->picture, "ant_sad_rasgos");
  }
}
