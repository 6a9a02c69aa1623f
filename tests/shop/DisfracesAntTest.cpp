/*
 * Checks that the ant's costume follows the flags for accessories, colours and sizes in the shared
 * state. Most tests set flags, load a level whose start dresses the ant, and then read its
 * pictures, colours and scale. Controlar calls change only the flags and Activar calls carry them
 * over to the ant, so the two sides are checked separately. Flags must therefore be set before the
 * scene loads, or be followed by an Activar call. A scene without the ant's controller applies
 * nothing by itself.
 */
#include <gtest/gtest.h>

#include "ant/AntBoard.h"

using namespace antboard;

namespace {
Colour ColourOf(const ObjRef& o) { return o->GetComponent<Image>()->colour; }
}  // namespace

class DisfracesAntTest : public AntFixture {
 protected:
  // The level scene with the blue ant; flags set before it loads.
  DisfracesAnt* LoadAnt() {
    Board t;
    // One step to the right is program enough for the test that runs the ant; the others need only
    // the loaded level.
    t.codeSlots = {P::derecha};
    Load(t);
    return AntObject()->GetComponent<DisfracesAnt>();
  }
  // Whether the shop's first five accessories show; any further ones of the catalogue stay hidden.
  std::vector<bool> ShownFlags(DisfracesAnt* d) const {
    std::vector<bool> out;
    for (size_t i = 0; i < d->vectorAccesorios.size(); ++i) {
      bool shown = d->vectorAccesorios[i]->ActiveSelf();
      // Accessories from the sixth on are checked on the spot and left out of the result, so
      // comparisons with five values hold however long the catalogue grows.
      if (i < 5) {
        out.push_back(shown);
      } else {
        EXPECT_FALSE(shown) << i;
      }
    }
    return out;
  }
  // These return references into the shared state, so a test sets a flag by assigning through
  // them.
  auto& Acc() { return p->vectorDisfracesAccesoriosActivados; }
  auto& Col() { return p->vectorDisfracesColoresActivados; }
  auto& Siz() { return p->vectorDisfracesSizesActivados; }
};

TEST_F(DisfracesAntTest, PrefabWiresTheFiveAccessoriesInShopOrderHidden) {
  DisfracesAnt* d = LoadAnt();
  ASSERT_GE(d->vectorAccesorios.size(), 5u);
  // The position in vectorAccesorios is also the flag's id, so this order is a rule: flag 0 shows
  // the bow tie and flag 3 the striped pyjamas.
  const char* pics[] = {"acc_pajarita", "acc_diadema", "acc_calcetines", "acc_pijamaRayas", "acc_pijama"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d->vectorAccesorios[i]->GetComponent<Image>()->picture, pics[i]);
    EXPECT_EQ(d->vectorAccesorios[i]->Parent(), AntObject());
  }
  EXPECT_EQ(ShownFlags(d), std::vector<bool>(5, false));
}

// The three lists hold the ids of the flags to set; shown, colour and scale are what the ant must
// look like afterwards.
struct Outfit {
  const char* name;
  std::vector<int> accessories, colours, sizes;
  std::vector<bool> shown;
  Colour colour;
  float scale;  // for an ant of scale 1
};

TEST_F(DisfracesAntTest, LevelStartDressesTheAntAfterTheFlags) {
  const Colour blanco = Colour::White();
  // By id the size factors are 0.5, 1.5, 1.2, 1.5 and 2. With sizes 0 and 4 set the result is 1 *
  // 2 = 2; multiplied one after the other they would give 1 * 0.5 * 2 = 1.
  const Outfit casos[] = {
      {"undressed", {}, {}, {}, {false, false, false, false, false}, blanco, 1},
      {"bow tie and striped pyjamas", {0, 3}, {}, {}, {true, false, false, true, false}, blanco, 1},
      {"red", {}, {2}, {}, std::vector<bool>(5, false), {1, 0, 0, 1}, 1},
      {"yellow", {}, {0}, {}, std::vector<bool>(5, false), {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}, 1},
      {"cyan, size 1", {}, {1}, {1}, std::vector<bool>(5, false), {0, 1, 1, 1}, 1.5f},
      {"green, size 0", {}, {3}, {0}, std::vector<bool>(5, false), {0, 1, 0, 1}, 0.5f},
      {"magenta, size 2", {}, {4}, {2}, std::vector<bool>(5, false), {1, 0, 1, 1}, 1.2f},
      {"size 3", {}, {}, {3}, std::vector<bool>(5, false), blanco, 1.5f},
      {"size 4", {}, {}, {4}, std::vector<bool>(5, false), blanco, 2.0f},
      // Each set flag scales the remembered size, not the one before: the highest id wins.
      {"two sizes", {}, {}, {4, 0}, std::vector<bool>(5, false), blanco, 2.0f},
      {"everything", {0, 1, 2, 3, 4}, {2}, {2}, std::vector<bool>(5, true), {1, 0, 0, 1}, 1.2f},
  };
  for (const Outfit& c : casos) {
    SCOPED_TRACE(c.name);
    // The shared state outlives each load, so the flags of the row before are cleared first.
    Acc().assign(10, false);
    Col().assign(5, false);
    Siz().assign(5, false);
    for (int i : c.accessories) Acc()[i] = true;
    for (int i : c.colours) Col()[i] = true;
    for (int i : c.sizes) Siz()[i] = true;
    DisfracesAnt* d = LoadAnt();
    EXPECT_EQ(ShownFlags(d), c.shown);
    // Each look has its own picture, and all three are coloured at the start, including those not
    // showing yet.
    EXPECT_EQ(ColourOf(ant->acc_BA), c.colour);
    EXPECT_EQ(ColourOf(ant->acc_sad), c.colour);
    EXPECT_EQ(ColourOf(ant->acc_die), c.colour);
    EXPECT_EQ(AntObject()->localScale, (Vec3{c.scale, c.scale, c.scale}));
  }
}

TEST_F(DisfracesAntTest, SizeScalesTheAntsOwnScaleOnAllAxes) {
  Siz()[4] = true;
  engine->RegisterScene("escena_juego1", [](Engine& e) {
    Board t;
    BuildBoard(e, t);
    // The z scale starts at 1, yet 1.6 is expected on all axes: 0.8 * 2 is used for z too, where
    // its own scale would give 2. The second call then gives 1.6 * 2 = 3.2.
    e.FindWithTag("blueAnt")->localScale = {0.8f, 0.8f, 1};
  });
  p->partida.vectorPosicionesInts.assign(9, 0);
  engine->LoadSceneNow("escena_juego1");
  Frames();
  SceneObject* ant = engine->FindWithTag("blueAnt");
  EXPECT_EQ(ant->localScale, (Vec3{1.6f, 1.6f, 1.6f}));
  // A second application multiplies the already scaled size again.
  ant->GetComponent<DisfracesAnt>()->ActivarSizes();
  EXPECT_NEAR(ant->localScale.x, 3.2f, 1e-5f);
  EXPECT_NEAR(ant->localScale.z, 3.2f, 1e-5f);
}

TEST_F(DisfracesAntTest, AccessoriesOnlyEverShowAndKeepTheirSceneState) {
  Acc()[0] = true;
  engine->RegisterScene("escena_juego1", [](Engine& e) {
    Board t;
    BuildBoard(e, t);
    // The scene shows the headband itself.
    e.FindByName("blueAnt_acc_diadema")->SetActive(true);
  });
  p->partida.vectorPosicionesInts.assign(9, 0);
  engine->LoadSceneNow("escena_juego1");
  Frames();
  auto* d = engine->FindWithTag("blueAnt")->GetComponent<DisfracesAnt>();
  // The headband shows although flag 1 is off: a cleared flag leaves an accessory as the scene
  // made it and does not hide it.
  EXPECT_EQ(ShownFlags(d), (std::vector<bool>{true, true, false, false, false}));
}

TEST_F(DisfracesAntTest, ShopSceneAppliesNothingAtStart) {
  Acc()[1] = true;
  Col()[2] = true;
  Siz()[4] = true;
  // The shop's display ant: the costume component and its accessories, no controller.
  engine->RegisterScene("escena_tienda", [](Engine& e) {
    SceneObject* ant = e.CreateObject("displayAnt");
    std::vector<ObjRef> acc;
    for (int i = 0; i < 5; ++i) {
      SceneObject* a = e.CreateObject("acc_" + std::to_string(i), ant);
      a->SetActive(false);
      acc.emplace_back(a);
    }
    ant->AddComponent<DisfracesAnt>()->vectorAccesorios = acc;
  });
  engine->LoadSceneNow("escena_tienda");
  Frames();
  SceneObject* ant = engine->FindByName("displayAnt");
  auto* d = ant->GetComponent<DisfracesAnt>();
  EXPECT_EQ(ShownFlags(d), std::vector<bool>(5, false));
  EXPECT_EQ(ant->localScale, (Vec3{1, 1, 1}));
  // Colours need the controller's looks; without them the call does nothing.
  d->ActivarColores();
  d->ActivarDisfraces();
  // Only flag 1 was set, so only that accessory appears, and only because of the direct call.
  EXPECT_EQ(ShownFlags(d), (std::vector<bool>{false, true, false, false, false}));
}

TEST_F(DisfracesAntTest, FlagOperations) {
  DisfracesAnt* d = LoadAnt();
  // Colours exclude each other: switching on 2 clears 0. Sizes behave the same way, while
  // accessories combine.
  d->ControlarColores(0, true);
  d->ControlarColores(2, true);
  EXPECT_EQ(Col(), (std::vector<bool>{false, false, true, false, false}));
  d->ControlarColores(2, false);
  EXPECT_EQ(Col(), std::vector<bool>(5, false));
  d->ControlarSizes(1, true);
  d->ControlarSizes(3, true);
  EXPECT_EQ(Siz(), (std::vector<bool>{false, false, false, true, false}));
  // Ids 0 and 4 go on, 0 goes off and 2 goes on, which leaves 2 and 4.
  d->ControlarDisfraces(0, true);
  d->ControlarDisfraces(4, true);
  d->ControlarDisfraces(0, false);
  d->ControlarDisfraces(2, true);
  EXPECT_EQ(Acc(), (std::vector<bool>{false, false, true, false, true, false, false, false, false, false}));
  // Nothing on the ant changes until an Activar operation runs.
  EXPECT_EQ(ShownFlags(d), std::vector<bool>(5, false));
  EXPECT_EQ(AntObject()->localScale, (Vec3{1, 1, 1}));
  // An id outside the arrays changes nothing, and clears nothing either for accessories.
  d->ControlarDisfraces(-1, true);
  // The ten accessory flags have ids 0 to 9, so 10 is the first one past the end.
  d->ControlarDisfraces(10, true);
  EXPECT_EQ(Acc(), (std::vector<bool>{false, false, true, false, true, false, false, false, false, false}));
}

TEST_F(DisfracesAntTest, UndressingKeepsColourAndSize) {
  Col()[1] = true;
  Siz()[2] = true;
  Acc()[0] = Acc()[3] = true;
  DisfracesAnt* d = LoadAnt();
  d->DesnudarHormiga();
  EXPECT_EQ(ShownFlags(d), std::vector<bool>(5, false));
  // The flags are cleared along with the pictures; left set, they would dress the ant again at the
  // next level start.
  EXPECT_EQ(Acc(), std::vector<bool>(10, false));
  EXPECT_EQ(Col(), (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(Siz(), (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(ColourOf(ant->acc_BA), (Colour{0, 1, 1, 1}));
  EXPECT_NEAR(AntObject()->localScale.x, 1.2f, 1e-6f);
}

TEST_F(DisfracesAntTest, ColourStaysWhileTheLookChangesAndTheRunTakesTheCostumeSize) {
  Col()[4] = true;
  Siz()[4] = true;
  LoadAnt();
  RunProgram();
  // The run works from its own remembered size, which must be the costume's 2 and not the plain 1,
  // or walking would shrink the ant.
  EXPECT_EQ(ant->sizeactual, (Vec3{2, 2, 2}));
  Frames(20);
  EXPECT_EQ(AntObject()->localScale, (Vec3{2, 2, 2}));  // walking right at the costume size
  EXPECT_EQ(ColourOf(ant->acc_BA), (Colour{1, 0, 1, 1}));
  UntilRunEnds();
  EXPECT_TRUE(Shown(ant->acc_sad));
  // The sad look appears only when the run ends, and must already carry the costume's colour.
  EXPECT_EQ(ColourOf(ant->acc_sad), (Colour{1, 0, 1, 1}));
}
