#include <gtest/gtest.h>

#include <set>

#include "ant/AntBoard.h"

using namespace antboard;

class AntLookTest : public AntFixture {
 protected:
  std::string Picture() const { return ant->acc_BA->GetComponent<Image>()->picture; }
  AntLook* Look() const { return Hormiga()->GetComponent<AntLook>(); }
  // The pictures the normal look shows over some frames.
  std::set<std::string> Pictures(int frames) {
    std::set<std::string> seen;
    for (int i = 0; i < frames; ++i) {
      Frames();
      seen.insert(Picture());
    }
    return seen;
  }
};

TEST_F(AntLookTest, PrefabBuildsTheAntWithUniquelyNamedParts) {
  Tablero t;
  Cargar(t);
  SceneObject* a = Hormiga();
  EXPECT_EQ(a->name, "blueAnt");
  EXPECT_EQ(a->tag, "blueAnt");
  EXPECT_FLOAT_EQ(a->size.x, 0.8f);
  std::vector<std::string> kinds;
  for (auto& c : a->Components()) kinds.push_back(c->TypeName());
  EXPECT_EQ(kinds, (std::vector<std::string>{"AnthillObject", "ControladorAnt", "DisfracesAnt", "Animator", "AntLook",
                                             "TriggerArea"}));
  EXPECT_EQ(a->GetComponent<AnthillObject>()->tipoObjeto, O::blueAnt);
  EXPECT_FLOAT_EQ(ant->speed, 1.0f);
  std::set<std::string> names;
  for (auto& ch : a->Children()) {
    EXPECT_EQ(ch->name.rfind("blueAnt_", 0), 0u) << ch->name;
    EXPECT_TRUE(names.insert(ch->name).second) << ch->name;
  }
  struct Parte {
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
  EXPECT_EQ(ant->anim.object(), a);
}

TEST_F(AntLookTest, WalkCyclesFollowTheDirectionAndIdleIsTheFirstSidePicture) {
  Tablero t;
  t.codigo = {P::derecha, P::derecha, P::abajo};
  Cargar(t);
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_side_1"}));
  Ejecutar();
  EXPECT_EQ(Pictures(40), (std::set<std::string>{"ant_side_1", "ant_side_2"}));
  int n = 0;
  while (!ant->abajo && n++ < 400) Frames();
  ASSERT_TRUE(ant->abajo);
  EXPECT_EQ(Pictures(20), (std::set<std::string>{"ant_up_1", "ant_up_2"}));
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
  Vec3 a = cloud->localPosition;
  Frames(3);
  EXPECT_FALSE(cloud->localPosition == a);

  Tablero g;
  g.nivel = 5;
  g.colorPorDefecto = C::amarillo;
  g.objetos = {{1, O::leaves}};
  g.codigo = {P::derecha};
  g.coloresSlots = {C::amarillo};
  Cargar(g);
  Ejecutar();
  HastaElFin();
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
  t.colores = {{1, C::azul}};
  t.codigo = {P::derecha, P::abajo};
  t.coloresSlots = {C::amarillo, C::azul};
  Cargar(t);
  Ejecutar();
  Frames(2);
  EXPECT_EQ(Look()->glowNumero->Parent(), engine->FindByName("num_0"));
  EXPECT_EQ(Look()->glowCodigo->Parent(), engine->FindByName("slot_0"));
  int n = 0;
  while (ant->colorActual != C::azul && n++ < 400) Frames();
  Frames();
  EXPECT_EQ(Look()->glowNumero->Parent(), engine->FindByName("num_1"));
  EXPECT_EQ(Look()->glowCodigo->Parent(), engine->FindByName("slot_1"));
}
