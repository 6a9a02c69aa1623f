/*
 * Checks what the player sees of the blue ant: its prefab parts, walk pictures, fight cloud, goal
 * bounce, slot glow and body colours. Board tests describe a small board, load it, run the program
 * through real frames and read pictures, active flags and parents from the scene objects. Colour
 * flags live in the shared Parametros object, so they are set before the level is loaded. Load
 * sets the fixture's ant pointer again, so looks have to be fetched anew after it. The name table
 * calls AntLook directly, and the shop test loads the shop scene instead of a board.
 */
#include <gtest/gtest.h>

#include <set>

#include "ant/AntBoard.h"
#include "scenes/Scenes.h"
#include "shop/Juego_tienda.h"

using namespace antboard;

class AntLookTest : public AntFixture {
 protected:
  std::string Picture() const { return ant->acc_BA->GetComponent<Image>()->picture; }
  AntLook* Look() const { return AntObject()->GetComponent<AntLook>(); }
  // The pictures the normal look shows over some frames.
  std::set<std::string> Pictures(int frames) {
    // A set drops order and repeats, so comparing it proves which pictures appeared and that no
    // other did, but not their sequence. Sampling comes after each frame, so the picture shown
    // before the first one is not counted.
    std::set<std::string> seen;
    for (int i = 0; i < frames; ++i) {
      Frames();
      seen.insert(Picture());
    }
    return seen;
  }
};

TEST_F(AntLookTest, PrefabBuildsTheAntWithUniquelyNamedParts) {
  Board t;
  Load(t);
  SceneObject* a = AntObject();
  EXPECT_EQ(a->name, "blueAnt");
  EXPECT_EQ(a->tag, "blueAnt");
  EXPECT_FLOAT_EQ(a->size.x, 0.8f);
  std::vector<std::string> kinds;
  for (auto& c : a->Components()) kinds.push_back(c->TypeName());
  // The whole list is compared, so adding, removing or reordering a component of the prefab fails
  // here.
  EXPECT_EQ(kinds, (std::vector<std::string>{"AnthillObject", "ControladorAnt", "DisfracesAnt", "Animator", "AntLook",
                                             "TriggerArea"}));
  EXPECT_EQ(a->GetComponent<AnthillObject>()->tipoObjeto, O::blueAnt);
  EXPECT_FLOAT_EQ(ant->speed, 1.0f);
  std::set<std::string> names;
  for (auto& ch : a->Children()) {
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(ch->name.rfind("blueAnt_", 0), 0u) << ch->name;
    // insert reports false in its second member when the name is already there, which is how a
    // duplicate is caught.
    EXPECT_TRUE(names.insert(ch->name).second) << ch->name;
  }
  struct Part {
    // A pointer to member lets one loop check each part on the live ant, and a row names the field
    // it expects.
    ObjRef ControladorAnt::*field;
    const char* picture;
    bool shown;
  };
  const Part partes[] = {
      {&ControladorAnt::acc_BA, "ant_side_1", true},      {&ControladorAnt::acc_sad, "ant_sad", false},
      {&ControladorAnt::acc_die, "ant_die", false},       {&ControladorAnt::acc_red, "red_ant", false},
      {&ControladorAnt::acc_hoja, "acc_leaf", false},     {&ControladorAnt::refDcha, "marker_arrow", false},
      {&ControladorAnt::refIzda, "marker_left", false},   {&ControladorAnt::refArriba, "marker_up", false},
      {&ControladorAnt::refAbajo, "marker_down", false},
  };
  for (const Part& s : partes) {
    SCOPED_TRACE(s.picture);
    const ObjRef& o = ant->*s.field;
    // Stops the test on an unset reference, since the lines below go through it.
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
  EXPECT_EQ(ant->anim.object(), a);
}

TEST_F(AntLookTest, WalkCyclesFollowTheDirectionAndIdleIsTheFirstSidePicture) {
  Board t;
  t.codeSlots = {P::derecha, P::derecha, P::abajo};
  Load(t);
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_side_1"}));
  RunProgram();
  // The program is still on its sideways steps during these 40 frames; a turn within them would
  // add an ant_up picture and break the equality.
  EXPECT_EQ(Pictures(40), (std::set<std::string>{"ant_side_1", "ant_side_2"}));
  // The wait is capped at 400 rounds, so an ant that never turns down fails the assertion below
  // instead of hanging the test.
  int n = 0;
  while (!ant->abajo && n++ < 400) Frames();
  ASSERT_TRUE(ant->abajo);
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_up_1", "ant_up_2"}));
  EXPECT_EQ(AntLook::PictureFor(true, false, 0.0f, 6), "ant_side_1");
  EXPECT_EQ(AntLook::PictureFor(true, false, 0.2f, 6), "ant_side_2");
  EXPECT_EQ(AntLook::PictureFor(false, false, 0.2f, 6), "ant_side_1");
}

TEST_F(AntLookTest, FightShakesACloudAndTheGoalBouncesTheLook) {
  Board t;
  // The ant starts on tile 0 of a three-column board, so a single derecha brings it to the red ant
  // on tile 1.
  t.objects = {{1, O::redAnt}};
  t.codeSlots = {P::derecha};
  Load(t);
  SceneObject* cloud = Look()->fightCloud.get();
  ASSERT_NE(cloud, nullptr);
  EXPECT_FALSE(cloud->ActiveSelf());
  RunProgram();
  UntilRunEnds();
  Frames();
  EXPECT_TRUE(cloud->ActiveSelf());
  // Copied by value, so it keeps the old place while the cloud goes on moving.
  Vec3 a = cloud->localPosition;
  Frames(3);
  EXPECT_FALSE(cloud->localPosition == a);

  Board g;
  g.level = 5;
  // Every tile takes this colour and the only colour slot has it too, so the single derecha
  // applies on tile 0 and leads to the leaves on tile 1.
  g.defaultColour = C::amarillo;
  g.objects = {{1, O::leaves}};
  g.codeSlots = {P::derecha};
  g.colourSlots = {C::amarillo};
  Load(g);
  RunProgram();
  UntilRunEnds();
  // The highest of 30 samples is kept because a bounce also passes through low points, where a
  // single reading could miss it.
  float alto = 0;
  for (int i = 0; i < 30; ++i) {
    Frames();
    alto = std::max(alto, ant->acc_BA->localPosition.y);
  }
  EXPECT_GT(alto, 0.05f);
  EXPECT_FALSE(Look()->fightCloud->ActiveSelf());
}

TEST_F(AntLookTest, TheSlotBeingRunGlows) {
  Board t;
  t.level = 3;
  t.cols = t.rows = 4;
  t.codeSlots = {P::derecha, P::abajo};
  t.numberSlots = {2, 0};
  Load(t);
  SceneObject* glow = Look()->glowCodigo.get();
  SceneObject* glowN = Look()->glowNumero.get();
  EXPECT_FALSE(glow->ActiveSelf());
  RunProgram();
  Frames(2);
  SceneObject* slot0 = engine->FindByName("slot_0");
  EXPECT_EQ(glow->Parent(), slot0);
  EXPECT_TRUE(glow->ActiveInHierarchy());
  EXPECT_EQ(glowN->Parent(), engine->FindByName("num_0"));
  // The glow is drawing only: the slot list and the block order stay as they were.
  EXPECT_EQ(ant->listaBloquesCodigo.size(), 2u);
  // slot_1 is expected to glow once ordenEjecucion has reached 2; the two frames after the wait
  // give the look time to move the glow.
  int n = 0;
  while (ant->ordenEjecucion < 2 && n++ < 400) Frames();
  Frames(2);
  EXPECT_EQ(glow->Parent(), engine->FindByName("slot_1"));
  UntilRunEnds();
  Frames();
  EXPECT_FALSE(glow->ActiveSelf());
  EXPECT_FALSE(glowN->ActiveSelf());
}

TEST_F(AntLookTest, ColourLevelsLightTheColourOfTheTileAndItsArrow) {
  Board t;
  t.level = 6;
  t.cols = t.rows = 4;
  t.defaultColour = C::amarillo;
  // Tile 0 stays amarillo and tile 1 is azul, so the first step changes the colour under the ant
  // and the lit pair moves from index 0 to index 1.
  t.tileColours = {{1, C::azul}};
  t.codeSlots = {P::derecha, P::abajo};
  t.colourSlots = {C::amarillo, C::azul};
  Load(t);
  RunProgram();
  Frames(2);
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
  struct Case {
    const char* caso;
    int colour;  // shop colour flag; -1 for none
    const char* suffix;
  };
  const Case casos[] = {{"untinted", -1, ""}, {"yellow", 0, "_light"}, {"red", 2, "_light"}, {"magenta", 4, "_light"}};
  for (const Case& c : casos) {
    SCOPED_TRACE(c.caso);
    // The flags outlive a level load, so without this reset the colour of the previous case would
    // still be on.
    p->vectorDisfracesColoresActivados.assign(5, false);
    // The check keeps -1 from being cast to size_t, where it would become a huge index.
    if (c.colour >= 0) p->vectorDisfracesColoresActivados[static_cast<size_t>(c.colour)] = true;
    Board t;
    t.codeSlots = {P::derecha, P::derecha, P::abajo};
    Load(t);
    Frames();
    std::string s = c.suffix;
    // The expected colour comes from the shop's own conversion, so changing a shade there does not
    // break this test.
    Colour esperado = c.colour >= 0 ? Juego_tienda::DetectaColour(c.colour) : Colour::White();
    EXPECT_EQ(ant->acc_BA->GetComponent<Image>()->colour, esperado);
    EXPECT_EQ(Picture(), "ant_side_1" + s);
    // The hidden looks are ready in case they are shown.
    EXPECT_EQ(ant->acc_sad->GetComponent<Image>()->picture, "ant_sad" + s);
    EXPECT_EQ(ant->acc_die->GetComponent<Image>()->picture, "ant_die" + s);
    RunProgram();
    EXPECT_EQ(Pictures(40), (std::set<std::string>{"ant_side_1" + s, "ant_side_2" + s}));
    int n = 0;
    while (!ant->abajo && n++ < 400) Frames();
    ASSERT_TRUE(ant->abajo);
    EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_up_1" + s, "ant_up_2" + s}));
  }
}

TEST_F(AntLookTest, ATintedAntBeatenByTheRedAntShowsTheLightPicture) {
  p->vectorDisfracesColoresActivados.assign(5, false);
  p->vectorDisfracesColoresActivados[1] = true;  // cyan
  Board t;
  t.objects = {{1, O::redAnt}};
  t.codeSlots = {P::derecha};
  Load(t);
  RunProgram();
  UntilRunEnds();
  Frames();
  // Visibility is asserted first because a hidden look carries its light picture too, so the name
  // alone would not prove that this look is on screen.
  ASSERT_TRUE(Shown(ant->acc_die));
  EXPECT_EQ(ant->acc_die->GetComponent<Image>()->picture, "ant_die_light");
}

TEST_F(AntLookTest, TintedPictureNames) {
  struct Case {
    const char* picture;
    Colour colour;
    const char* drawn;
  };
  // The rows fix three rules: red, green and blue decide the tint while alpha does not, a light
  // name never gets a second suffix, and white takes the suffix away.
  const Case casos[] = {
      {"ant_side_1", Colour::White(), "ant_side_1"},
      {"ant_side_1", {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}, "ant_side_1_light"},
      {"ant_sad", {0, 1, 1, 1}, "ant_sad_light"},
      // Already light: stays light while tinted, goes back once the colour is off.
      {"ant_die_light", {1, 0, 1, 1}, "ant_die_light"},
      {"ant_die_light", Colour::White(), "ant_die"},
      // A fade is not a body colour.
      {"ant_sad", {1, 1, 1, 0.5f}, "ant_sad"},
  };
  for (const Case& c : casos) EXPECT_EQ(AntLook::Tinted(c.picture, c.colour), c.drawn) << c.picture;
#ifdef ZORVIK_ASSET_DIR
  // Built only when the asset folder is defined: each light name the look can ask for needs a
  // drawing on disk.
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
  // The count has to hold before the first element is read.
  ASSERT_EQ(tiendas.size(), 1u);
  Juego_tienda* tienda = tiendas[0];
  ASSERT_TRUE(tienda->BA);
  // The same Image is read throughout, so trying a colour on has to change its picture in place.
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
  // Relies on the features being the first child of a look; a child put before them would be
  // checked in their place.
  auto rasgos = [](const ObjRef& look) { return look->Children().empty() ? nullptr : look->Children()[0].get(); };
  struct Case {
    const char* caso;
    int colour;  // shop colour flag; -1 for none
  };
  for (const Case& c : {Case{"own colour", -1}, Case{"red", 2}, Case{"yellow", 0}}) {
    SCOPED_TRACE(c.caso);
    p->vectorDisfracesColoresActivados.assign(5, false);
    if (c.colour >= 0) p->vectorDisfracesColoresActivados[static_cast<size_t>(c.colour)] = true;
    Board t;
    t.codeSlots = {P::derecha, P::derecha, P::abajo};
    Load(t);
    Frames();
    for (const ObjRef* look : {&ant->acc_BA, &ant->acc_sad, &ant->acc_die}) {
      SceneObject* r = rasgos(*look);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->name, (*look)->name + "_rasgos");
      // ActiveSelf reads the object's own flag, so the features of the sad and die looks can be
      // checked while those looks are hidden.
      EXPECT_EQ(r->ActiveSelf(), c.colour >= 0);
      EXPECT_EQ(r->GetComponent<Image>()->colour, Colour::White());
    }
    RunProgram();
    std::set<std::string> vistos;
    for (int i = 0; i < 40; ++i) {
      Frames();
      auto* image = ant->acc_BA->GetComponent<Image>();
      // Both pictures are read after the same frame, so features lagging a frame behind the body
      // would fail at a change of step.
      EXPECT_EQ(rasgos(ant->acc_BA)->GetComponent<Image>()->picture, AntLook::Features(image->picture));
      vistos.insert(rasgos(ant->acc_BA)->GetComponent<Image>()->picture);
    }
    // The names are the same painted or not: ant_side_1 and ant_side_1_light both lead to
    // ant_side_1_rasgos.
    EXPECT_EQ(vistos, (std::set<std::string>{"ant_side_1_rasgos", "ant_side_2_rasgos"}));
    UntilRunEnds();
    Frames();
    // The walk goes over tiles 0, 1, 2 and 5 of a board with nothing else on it, and such a run
    // ends with the sad look.
    ASSERT_TRUE(Shown(ant->acc_sad));
    EXPECT_EQ(rasgos(ant->acc_sad)->ActiveSelf(), c.colour >= 0);
    EXPECT_EQ(rasgos(ant->acc_sad)->GetComponent<Image>()->picture, "ant_sad_rasgos");
  }
}
