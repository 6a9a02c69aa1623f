/*
 * Checks the shared game state kept in the Parametros component: its start values, its survival
 * across scene loads, what a reset clears, how it is dumped as text, and its small conversions.
 * The fixture tests build a one-object scene through Boot, change fields through the static
 * pointer that P() returns, and then look at the same fields again. The last test needs no scene
 * and works on a Parametros made on the stack.
 */
#include <regex>
#include <set>

#include "state/Archivo.h"
#include "support/MiniLevel.h"

class ParametrosTest : public Headless {
 protected:
  // The player count is set while the scene is built, before the frame in which the component
  // starts, because the start-up labels depend on it. The scene stays registered, so a test can
  // load it a second time.
  void Boot(int players) {
    engine->RegisterScene("boot", [players](Engine& e) {
      e.CreateObject("Parametros")->AddComponent<Parametros>()->SetNumeroDeJugadores(players);
    });
    engine->LoadSceneNow("boot");
    Frames();
  }
  Parametros* P() { return Parametros::parametros; }
};

TEST_F(ParametrosTest, StartUpLabelsDependOnThePlayerMode) {
  Boot(1);
  EXPECT_EQ(P()->partida.user1ID, "Red Ant");
  EXPECT_EQ(P()->partida.user2ID, "Score");
  EXPECT_EQ(P()->investigacion.idNum1, 1);
  EXPECT_EQ(P()->investigacion.dispositivo, "androidMasivo_Desktop");
  EXPECT_EQ(P()->roster.vectorNamesMasivo, std::vector<std::string>(6, "Me"));
  EXPECT_EQ(P()->investigacion.vectorPropuesto, "[]");
  EXPECT_EQ(P()->partida.nivel, 1);
  // The first Parametros outlives a second load of the scene, so without a new engine Boot(2)
  // would leave the one-player instance in place and the labels below would be the old ones.
  TearDown();
  SetUp();
  Boot(2);
  EXPECT_EQ(P()->partida.user1ID, "user 1");
  EXPECT_EQ(P()->partida.user2ID, "user 2");
  EXPECT_EQ(P()->investigacion.idNum1, 0);
}

TEST_F(ParametrosTest, ASecondInstanceGoesAndTheFirstKeepsItsValues) {
  Boot(1);
  Parametros* first = P();
  // 33 marks the first instance; a fresh one would not hold it.
  first->partida.intScore2 = 33;
  engine->LoadScene("boot");
  // Gives the requested load and the removal of the extra instance time to happen before anything
  // is checked.
  Frames(2);
  EXPECT_EQ(P(), first);
  EXPECT_EQ(P()->partida.intScore2, 33);
  // The static pointer alone would not show a duplicate that is still alive, so the instances are
  // counted too.
  EXPECT_EQ(engine->FindAll<Parametros>().size(), 1u);
}

TEST_F(ParametrosTest, KeepAliveObjectHasOneInstanceAcrossLoads) {
  engine->RegisterScene("withArchivo", [](Engine& e) { e.CreateObject("Archivo")->AddComponent<Archivo>(); });
  engine->LoadSceneNow("withArchivo");
  Frames();
  Archivo* first = Archivo::archivo;
  ASSERT_NE(first, nullptr);
  engine->LoadScene("withArchivo");
  Frames(2);
  EXPECT_EQ(Archivo::archivo, first);
  EXPECT_EQ(engine->FindAll<Archivo>().size(), 1u);
}

TEST_F(ParametrosTest, ResetKeepsServerNumbersAndTheRoster) {
  Boot(1);
  // Fields get values other than their start values, so that a kept field can be told from a
  // cleared one.
  P()->investigacion.idNum2 = 57;
  P()->investigacion.idPartida = 9;
  P()->partida.intScore1 = 5;
  P()->investigacion.nombre = "Ana";
  P()->roster.vectorNamesMasivo[0] = "Ana";
  P()->partida.nivel = 4;
  P()->partida.vectorEjecutadoInts = {1, 2};
  P()->ResetParametros();
  EXPECT_EQ(P()->partida.user1ID, "Red Ant");
  // A reset is not the same as a fresh start: the one-player start gives "Score" here.
  EXPECT_EQ(P()->partida.user2ID, "user 2");
  EXPECT_EQ(P()->investigacion.idNum2, 57);
  EXPECT_EQ(P()->investigacion.idPartida, 9);
  EXPECT_EQ(P()->partida.intScore1, 0);
  EXPECT_EQ(P()->investigacion.nombre, "NA");
  EXPECT_EQ(P()->partida.nivel, 1);
  EXPECT_TRUE(P()->partida.vectorEjecutadoInts.empty());
  EXPECT_EQ(P()->roster.vectorNamesMasivo[0], "Ana");
}

// The dump shows the shared state flat: every field of the three parts and of the shared state
// itself by its own name, each name once, with the value the part holds.
TEST_F(ParametrosTest, TheDumpShowsEveryFieldOnceByItsOwnName) {
  Boot(1);
  P()->roster.archivoRecortado = true;
  P()->roster.vectorScoresMasivo[1] = 42;
  P()->partida.intento = 3;
  P()->partida.marcaFinFase1 = SteadyTime{1234567};
  P()->investigacion.partidaActual = "m-7";
  P()->investigacion.TomarItems({"ok", "Id=5"});
  P()->vectorDisfracesSizesActivados[2] = true;
  engine->DumpSharedState<Parametros>("parametros");  // as the game's setup names it
  const std::string dump = engine->DumpState();
  const size_t inicio = dump.find("\"parametros\":{");
  ASSERT_NE(inicio, std::string::npos);
  // The text is cut at the first closing brace, which works because the parts are shown flat, with
  // no nested object. A test value must therefore hold no brace.
  const std::string parametros = dump.substr(inicio, dump.find('}', inicio) - inicio);
  const std::pair<const char*, const char*> valores[] = {
      {"experiencia", "51"},
      {"numeroDeJugadores", "1"},
      {"archivoRecortado", "true"},
      {"vectorScoresMasivo", "[0,42,0,0,0,0]"},
      {"nombreArchivoUserExten", "\".dat\""},
      {"intento", "3"},
      {"marcaFinFase1", "1234567"},
      {"nivel", "1"},
      {"partidaActual", "\"m-7\""},
      {"items", "[\"ok\",\"Id=5\"]"},
      {"vectorDisfracesSizesActivados", "[false,false,true,false,false]"},
      {"registrosPendientes", "0"},
  };
  for (const auto& [nombre, valor] : valores)
    EXPECT_NE(parametros.find("\"" + std::string(nombre) + "\":" + valor), std::string::npos) << nombre << " in " << parametros;
  std::set<std::string> vistos;
  // Only a quoted word followed by a colon counts as a name, so list entries such as "ok" are
  // passed over.
  const std::regex clave("\"(\\w+)\":");
  for (auto it = std::sregex_iterator(parametros.begin(), parametros.end(), clave); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(vistos.insert((*it)[1]).second) << (*it)[1] << " is shown twice";
}

TEST(ParametrosTextTest, SmallOperations) {
  EXPECT_EQ(Parametros::PasarListToString({}), "[]");
  EXPECT_EQ(Parametros::PasarArrayToString({3, 0, 12}), "[3,0,12]");
  EXPECT_EQ(Parametros::PasarListToString({-4, 7}), "[-4,7]");
  // The whole text, spaces around it aside, must be a number that fits an int; anything else gives
  // 0. So 2147483648, one past the largest int, gives 0 and does not wrap.
  const std::pair<const char*, int> numbers[] = {
      {"57", 57}, {" -12 ", -12}, {"+8", 8}, {"12a", 0}, {"", 0}, {"-", 0},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483648}, {"99999999999999999999", 0},
  };
  for (auto& [text, value] : numbers) EXPECT_EQ(Parametros::ConvertirAInt(text), value) << text;
  Parametros p;
  // Only stages 1 and 2 have a letter; values on either side give "-".
  const std::pair<int, const char*> etapas[] = {{0, "-"}, {1, "I"}, {2, "P"}, {3, "-"}};
  for (auto& [etapa, letra] : etapas) {
    p.investigacion.etapa = etapa;
    EXPECT_EQ(p.investigacion.DimeLetraDeEtapa(), letra);
  }
  p.partida.AumentarPasosDados();
  p.partida.AumentarPasosDados();
  p.partida.AumentarPasosDados();
  EXPECT_EQ(p.partida.pasosDados, 3);
  EXPECT_EQ(p.partida.pasosTotales, 3);
  // The reset clears the current count and leaves the total, so three steps end as 0 and 3.
  p.partida.ResetPasosDados();
  EXPECT_EQ(p.partida.pasosDados, 0);
  EXPECT_EQ(p.partida.pasosTotales, 3);
  p.investigacion.edadyears = 7;
  EXPECT_EQ(p.investigacion.DimeloEnMeses(), 84);
}
