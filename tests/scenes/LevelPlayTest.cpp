#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "board/PiezaNumero.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/Demostracion.h"
#include "state/Parametros.h"
#include "support/Headless.h"

// The game's level scenes opened as `--scene escena_juegoN` opens them, in the one-player mode,
// and played through pointer events as a child plays them.
class LevelPlayTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    RegisterScenes(*engine);
  }
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }
  // The level scene as the first scene of the program, with the deal of that seed.
  void OpenDirect(int nivel, std::uint32_t seed) {
    Random::Seed(seed);
    GameSettings::Get().players = 1;
    GameSettings::Get().directScene = true;
    engine->LoadSceneNow(EscenaDelNivel(nivel));
    Frames(2);
    ASSERT_NE(Parametros::parametros, nullptr);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
  }
  SceneObject* O(const std::string& name) {
    SceneObject* o = engine->FindByName(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  TableroLeido Board(const NivelLayout& L) {
    TableroLeido t = LeerCasillas(engine->FindAll<Casilla>(), L.columnas);
    t.inicio = engine->FindWithTag("blueAnt")->GetComponent<AnthillObject>()->posicionDeCasilla;
    return t;
  }
  void DragInto(const std::string& block, const std::string& slot) {
    SceneObject* b = O(block);
    SceneObject* s = O(slot);
    if (b && s) DragObjectTo(b, s->WorldPosition());
  }
  void Lay(const Programa& p, const NivelLayout& L) {
    if (L.tipo == TipoDeNivel::colores) {
      int i = 0;
      for (auto& [color, flecha] : p.reglas) {
        DragInto(std::string("color_") + Nombre(color), "casilla_numero_" + std::to_string(i));
        DragInto(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + std::to_string(i));
        ++i;
      }
      return;
    }
    for (size_t i = 0; i < p.flechas.size(); ++i)
      if (p.flechas[i] != TipoDePieza::empty)
        DragInto(std::string("flecha_") + Nombre(p.flechas[i]), "casilla_codigo_" + std::to_string(i));
    for (size_t i = 0; i < p.numeros.size(); ++i)
      if (p.numeros[i] > 0) DragInto("numero_" + std::to_string(p.numeros[i]), "casilla_numero_" + std::to_string(i));
  }
  // Presses the run flag and lets the ant go until its run has ended.
  bool Run() {
    Settle();  // after a try again the run button has just come back
    TapObject(O("botonFinFase2"));
    for (int i = 0; i < 60 * 120; ++i) {
      ControladorAnt* ant = ControladorAnt::current;
      if (ant && ant->fin && !ant->enJuego) {
        Settle();
        return true;
      }
      Frames();
    }
    return false;
  }
  // The blocks a slot holds (the glow of the running slot is a child too).
  static std::vector<SceneObject*> Blocks(SceneObject* slot) {
    std::vector<SceneObject*> v;
    for (auto& ch : slot->Children())
      if (ch->GetComponent<PiezaArrastrable>() && !ch->PendingDestroy()) v.push_back(ch.get());
    return v;
  }
  // The program uses what the level teaches: a repeat, a repeated pair, colour rules.
  static bool UsesTheRule(const Programa& p, const NivelLayout& L) {
    switch (L.tipo) {
      case TipoDeNivel::flechas: return !p.flechas.empty();
      case TipoDeNivel::repeticion:
        for (int n : p.numeros)
          if (n > 1) return true;
        return false;
      case TipoDeNivel::pareja:
        for (size_t k = 0; k < p.numeros.size(); ++k)
          if (p.numeros[k] > 1 && p.flechas[2 * k + 1] != TipoDePieza::empty) return true;
        return false;
      case TipoDeNivel::colores: return !p.reglas.empty();
    }
    return false;
  }
};

// `--scene escena_juegoN` plays level N by level N's rule: the state is made as the menu makes
// it before any object of the scene wakes, so the ant reads the level it is in.
TEST_F(LevelPlayTest, TheDirectSceneOfEachLevelPlaysThatLevelsRule) {
  for (const NivelLayout& L : TodosLosNiveles()) {
    SCOPED_TRACE("level " + std::to_string(L.nivel));
    // The first deal whose shortest winning program needs the level's own rule.
    std::optional<Programa> programa;
    for (std::uint32_t seed = 1; seed <= 60 && !programa; ++seed) {
      TearDown();
      SetUp();
      OpenDirect(L.nivel, seed);
      std::optional<Programa> p = BuscarPrograma(Board(L), L);
      if (p && UsesTheRule(*p, L)) programa = p;
    }
    ASSERT_TRUE(programa.has_value());
    Parametros* par = Parametros::parametros;
    EXPECT_EQ(par->partida.nivel, L.nivel);
    EXPECT_EQ(ControladorAnt::current->nivel, L.nivel);
    EXPECT_EQ(Juego::juego->nivel, L.nivel);
    EXPECT_EQ(Juego::juego->numeroObjetosNivel, static_cast<int>(L.objetos.size()));
    EXPECT_EQ(static_cast<int>(par->partida.vectorPosicionesInts.size()), CasillasDelNivel(L.nivel));
    EXPECT_EQ(par->partida.vectorEjecutadoInts.size(), 0u);
    Lay(*programa, L);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Juego::juego->player2win)
        << par->investigacion.vectorPropuesto << " walked " << Parametros::PasarArrayToString(par->partida.vectorEjecutadoInts);
    EXPECT_EQ(par->partida.ganador, 2);
    EXPECT_TRUE(Shown("botonReset"));
  }
}

// In the one-player mode the child plays against the deal: every deal of every level can be won
// within the level's slots. The deals that once needed nine or ten arrows in level 1 (seeds 6,
// 13 and 19) are played to the heap through the board.
TEST_F(LevelPlayTest, EveryOnePlayerDealCanBeWonWithinTheSlots) {
  for (const NivelLayout& L : TodosLosNiveles()) {
    for (std::uint32_t seed = 0; seed < 120; ++seed) {
      TearDown();
      SetUp();
      OpenDirect(L.nivel, seed);
      std::optional<Programa> p = BuscarPrograma(Board(L), L);
      ASSERT_TRUE(p.has_value()) << "level " << L.nivel << " seed " << seed << ": "
                                 << Parametros::PasarArrayToString(Parametros::parametros->partida.vectorPosicionesInts);
      EXPECT_LE(static_cast<int>(p->flechas.size()), L.casillasCodigo);
      EXPECT_LE(static_cast<int>(p->numeros.size()), L.casillasNumero);
      EXPECT_LE(static_cast<int>(p->reglas.size()), std::min(L.casillasCodigo, L.casillasNumero));
    }
  }
  for (std::uint32_t seed : {6u, 13u, 19u}) {
    TearDown();
    SetUp();
    OpenDirect(1, seed);
    const NivelLayout& L = *BuscarNivel(1);
    std::optional<Programa> p = BuscarPrograma(Board(L), L);
    ASSERT_TRUE(p.has_value()) << seed;
    Lay(*p, L);
    ASSERT_TRUE(Run()) << seed;
    EXPECT_TRUE(Juego::juego->player2win) << "seed " << seed;
  }
}

TEST_F(LevelPlayTest, ASeedDealsTheSameBoardEveryTime) {
  std::vector<std::vector<int32_t>> deals;
  for (int i = 0; i < 2; ++i) {
    TearDown();
    SetUp();
    OpenDirect(1, 6);
    deals.push_back(Parametros::parametros->partida.vectorPosicionesInts);
  }
  EXPECT_EQ(deals[0], deals[1]);
  TearDown();
  SetUp();
  OpenDirect(1, 7);
  EXPECT_NE(Parametros::parametros->partida.vectorPosicionesInts, deals[0]);
}

// Once the run flag is pressed the program is the one that runs: no block can be put in, taken
// out or moved, and the blocks are drawn dimmed to show that they rest.
TEST_F(LevelPlayTest, WhileTheAntRunsTheCodePanelTakesNoDrags) {
  struct Case {
    int nivel;
    const char* placed;   // a block laid into slot 0 before the run
    const char* slot;     // its slot
    const char* another;  // a palette block tried into slot 1 during the run
    const char* slot1;
  };
  const Case cases[] = {
      {3, "numero_2", "casilla_numero_0", "flecha_abajo", "casilla_codigo_1"},
      {3, "flecha_derecha", "casilla_codigo_0", "numero_3", "casilla_numero_1"},
      {5, "color_amarillo", "casilla_numero_0", "color_azul", "casilla_numero_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.placed) + " in level " + std::to_string(c.nivel));
    TearDown();
    SetUp();
    OpenDirect(c.nivel, 3);
    DragInto("flecha_derecha", "casilla_codigo_0");
    if (std::string(c.placed) != "flecha_derecha") DragInto(c.placed, c.slot);
    SceneObject* slot = O(c.slot);
    ASSERT_EQ(Blocks(slot).size(), 1u);
    SceneObject* held = Blocks(slot)[0];
    TapObject(O("botonFinFase2"));
    Frames(3);
    ASSERT_TRUE(Juego::juego->faseEjecucion);
    Vec3 where = held->WorldPosition();
    DragObjectTo(held, O("casilla_codigo_3")->WorldPosition() + Vec3{0.3f, 0, 0});
    DragObjectTo(held, {-9, -4, 0});
    DragInto(c.another, c.slot1);
    Frames();
    EXPECT_EQ(Blocks(slot), std::vector<SceneObject*>{held});
    EXPECT_EQ(held->WorldPosition(), where);
    EXPECT_TRUE(Blocks(O(c.slot1)).empty());
    if (auto* s = slot->GetComponent<CasillaPiezaNumero>()) {
      EXPECT_FALSE(s->dropable);
      EXPECT_TRUE(s->numero == 2 || s->color == TipoDeColor::amarillo);
    } else {
      EXPECT_EQ(slot->GetComponent<CasillaPieza>()->tipo, TipoDePieza::derecha);
    }
    EXPECT_EQ(Pieza::bloqueArrastrado.get(), nullptr);
    EXPECT_EQ(PiezaNumero::bloqueArrastrado.get(), nullptr);
    // Resting blocks are drawn dimmed, on the palette and in the slots.
    EXPECT_LT(held->GetComponent<Image>()->colour.r, 1.0f);
    EXPECT_LT(O(c.another)->GetComponent<Image>()->colour.r, 1.0f);
  }
}

// A colour block taken out of its slot and let go over the run flag or the back button goes back
// onto its slot: the button neither takes it nor hides it, and the colour can still be taken out.
TEST_F(LevelPlayTest, AColourBlockLetGoOverAButtonGoesBackOntoItsSlot) {
  for (const char* boton : {"botonFinFase2", "botonAtras"}) {
    SCOPED_TRACE(boton);
    TearDown();
    SetUp();
    OpenDirect(5, 3);
    DragInto("color_azul", "casilla_numero_1");
    SceneObject* slot = O("casilla_numero_1");
    SceneObject* azul = O("color_azul");
    ASSERT_EQ(azul->Parent(), slot);
    Rect r = engine->ScreenRect(O(boton));
    DragScreen(engine->WorldToScreen(azul->WorldPosition()), {r.x + r.w / 2, r.y + r.h / 2});
    Frames();
    EXPECT_EQ(engine->ActiveSceneName(), "escena_juego5");
    EXPECT_FALSE(Juego::juego->faseEjecucion);
    EXPECT_EQ(azul->Parent(), slot);
    EXPECT_EQ(azul->WorldPosition(), slot->WorldPosition());
    EXPECT_EQ(slot->GetComponent<CasillaPiezaNumero>()->color, TipoDeColor::azul);
    // Within reach again: dragged off its slot onto the panel, it goes back to the palette.
    DragObjectTo(azul, slot->WorldPosition() + Vec3{0.9f, 0, 0});
    EXPECT_EQ(slot->GetComponent<CasillaPiezaNumero>()->color, TipoDeColor::VACIO);
    EXPECT_EQ(azul->WorldPosition(), azul->GetComponent<PiezaNumero>()->posicionOriginal);
  }
}

namespace {
// The level records waiting in the outbox, oldest first.
std::vector<FormFields> LevelRecords() {
  std::vector<FormFields> v;
  if (Outbox* o = Parametros::parametros->OutboxSiHay())
    for (const Outbox::Registro* r : o->Pendientes())
      if (r->tipo == Outbox::Tipo::estadistica) v.push_back(r->form);
  return v;
}
std::string Field(const FormFields& f, const std::string& name) {
  for (auto& [k, v] : f)
    if (k == name) return v;
  return "?";
}
}  // namespace

// A run that did not win offers "try again" beside the reset: the same board, the same program,
// the ant at home and the blocks free to change; the next run sends a level record of its own.
TEST_F(LevelPlayTest, TryAgainKeepsTheBoardAndTheProgramAndSendsANewRecord) {
  for (int nivel : {1, 3, 5}) {
    SCOPED_TRACE("level " + std::to_string(nivel));
    TearDown();
    SetUp();
    OpenDirect(nivel, 4);
    Parametros* par = Parametros::parametros;
    par->SetGuardoABaseDeDatos(true);
    const NivelLayout& L = *BuscarNivel(nivel);
    std::optional<Programa> p = BuscarPrograma(Board(L), L);
    ASSERT_TRUE(p.has_value());
    // The winning program without its last arrow (or rule) cannot win.
    Programa corto = *p;
    if (L.tipo == TipoDeNivel::colores) corto.reglas.erase(std::prev(corto.reglas.end()));
    else corto.flechas.pop_back();
    Lay(corto, L);
    const std::vector<int32_t> board = par->partida.vectorPosicionesInts;
    SceneObject* ant = engine->FindWithTag("blueAnt");
    SceneObject* home = ant->Parent();
    ASSERT_TRUE(Run());
    ASSERT_FALSE(Juego::juego->player2win);
    EXPECT_TRUE(Shown("botonReset"));
    EXPECT_TRUE(Shown("botonOtraVez"));
    ASSERT_EQ(LevelRecords().size(), 1u);

    TapName("botonOtraVez");
    Frames(2);
    EXPECT_EQ(par->partida.intento, 2);
    EXPECT_EQ(engine->ActiveSceneName(), EscenaDelNivel(nivel));
    EXPECT_EQ(par->partida.vectorPosicionesInts, board) << "the same board";
    EXPECT_EQ(ant->Parent(), home);
    EXPECT_EQ(ant->WorldPosition(), home->WorldPosition());
    EXPECT_TRUE(Shown("botonFinFase2"));
    EXPECT_TRUE(Shown("botonAtras"));
    EXPECT_FALSE(Shown("botonReset"));
    EXPECT_FALSE(Shown("botonOtraVez"));
    EXPECT_TRUE(par->partida.vectorEjecutadoInts.empty());
    EXPECT_TRUE(Shown(ControladorAnt::current->acc_BA));
    EXPECT_FALSE(Shown(ControladorAnt::current->acc_sad));
    for (const ObjRef* o : {&ControladorAnt::current->hoja, &ControladorAnt::current->hoja2})
      if (*o) {
        EXPECT_TRUE(Shown(*o)) << "the leaf is back on the board";
      }
    // The program is still there, the blocks are no longer dimmed, and one more can be laid.
    if (L.tipo != TipoDeNivel::colores) {
      for (size_t i = 0; i < corto.flechas.size(); ++i)
        EXPECT_EQ(O("casilla_codigo_" + std::to_string(i))->GetComponent<CasillaPieza>()->tipo, corto.flechas[i]);
      EXPECT_EQ(O("flecha_derecha")->GetComponent<Image>()->colour.r, 1.0f);
    }
    // The missing piece goes in beside the others.
    if (L.tipo == TipoDeNivel::colores) {
      std::string i = std::to_string(p->reglas.size() - 1);
      auto [color, flecha] = *std::prev(p->reglas.end());
      DragInto(std::string("color_") + Nombre(color), "casilla_numero_" + i);
      DragInto(std::string("flecha_") + Nombre(flecha), "casilla_codigo_" + i);
    } else {
      DragInto(std::string("flecha_") + Nombre(p->flechas.back()), "casilla_codigo_" + std::to_string(p->flechas.size() - 1));
    }
    ASSERT_TRUE(Run());
    EXPECT_TRUE(Juego::juego->player2win) << par->investigacion.vectorPropuesto;
    EXPECT_FALSE(Shown("botonOtraVez")) << "a won run is not tried again";
    std::vector<FormFields> records = LevelRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Field(records[0], "Ganador"), "1");
    EXPECT_EQ(Field(records[1], "Ganador"), "2");
    EXPECT_EQ(Field(records[1], "PasosDados"), std::to_string(par->partida.pasosDados));
    EXPECT_EQ(Field(records[1], "VectorPosiciones"), Field(records[0], "VectorPosiciones"));
    EXPECT_EQ(Field(records[1], "Tiempo1"), "0") << "the board was not placed again";
    EXPECT_EQ(records[1].size(), records[0].size()) << "the record keeps its fields";
  }
}

// A quick second tap on run, when the empty program has ended at once, never leaves the level:
// the way to the menu appears away from the finger, and a button that appears under it lets
// taps go by for a moment. Reset and try again look different and stand apart.
TEST_F(LevelPlayTest, ADoubleTapOnRunNeverLeavesTheLevel) {
  for (int espera = 0; espera <= 20; espera += 4) {
    SCOPED_TRACE("frames between the taps: " + std::to_string(espera));
    TearDown();
    SetUp();
    OpenDirect(1, 4);
    Rect run = engine->ScreenRect(O("botonFinFase2"));
    Vec2 dedo{run.x + run.w / 2, run.y + run.h / 2};
    Tap(dedo);
    Frames(espera);
    Tap(dedo);
    Settle();
    EXPECT_EQ(engine->ActiveSceneName(), "escena_juego1");
    ASSERT_TRUE(Shown("botonReset"));
    ASSERT_TRUE(Shown("botonOtraVez"));
    EXPECT_EQ(Parametros::parametros->partida.intento, 1) << "the second tap did not try again either";
    Rect reset = engine->ScreenRect(O("botonReset")), otra = engine->ScreenRect(O("botonOtraVez"));
    EXPECT_FALSE(reset.Contains(dedo)) << "the way out is not under the finger that ran";
    EXPECT_TRUE(reset.x + reset.w < otra.x || otra.x + otra.w < reset.x || reset.y + reset.h < otra.y ||
                otra.y + otra.h < reset.y)
        << "reset and try again stand apart";
    EXPECT_NE(O("botonReset")->GetComponent<Image>()->picture, O("botonOtraVez")->GetComponent<Image>()->picture);
  }
  // A tap on the way out the moment it appears goes by; one a moment later leads to the menu.
  TearDown();
  SetUp();
  OpenDirect(1, 4);
  TapName("botonFinFase2");
  ASSERT_TRUE(Shown("botonReset"));
  TapName("botonReset");
  EXPECT_EQ(engine->ActiveSceneName(), "escena_juego1");
  Settle();
  TapName("botonReset");
  Frames();
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
}

// Leaving by the back button after a finished run closes the match as the reset does.
TEST_F(LevelPlayTest, BackAfterATryAgainSendsTheMatchRecordLikeTheReset) {
  OpenDirect(1, 4);
  Parametros::parametros->SetGuardoABaseDeDatos(true);
  ASSERT_TRUE(Run());  // an empty program: the ant gives up at once
  TapName("botonOtraVez");
  Frames(2);
  TapName("botonAtras");
  Frames(2);
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
  int finales = 0;
  for (const Outbox::Registro* r : Parametros::parametros->Buzon().Pendientes())
    if (r->tipo == Outbox::Tipo::partidaFinal) ++finales;
  EXPECT_EQ(finales, 1);
}

// Reaching the heap without the leaf, the ant thinks of the leaf it still needs: a bubble with
// the leaf's picture, which stays once the program has run out. A run that wins shows none.
TEST_F(LevelPlayTest, AtTheHeapWithoutTheLeafTheAntThinksOfIt) {
  for (int nivel : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(nivel));
    std::optional<Programa> camino;
    for (std::uint32_t seed = 1; seed < 40 && !camino; ++seed) {
      TearDown();
      SetUp();
      OpenDirect(nivel, seed);
      // The way to the heap that passes no leaf: leaves count as red ants, none is asked for.
      NivelLayout sinHojas = *BuscarNivel(nivel);
      sinHojas.pideHoja = sinHojas.pideHoja2 = false;
      TableroLeido t = Board(sinHojas);
      for (auto& celda : t.celdas)
        if (celda.tipo == TipoDeObjeto::leaf || celda.tipo == TipoDeObjeto::leaf2) celda.tipo = TipoDeObjeto::redAnt;
      camino = BuscarPrograma(t, sinHojas);
    }
    ASSERT_TRUE(camino.has_value());
    ControladorAnt* ant = ControladorAnt::current;
    GameSettings::Get().idioma = nivel == 1 ? "en" : "es";
    ASSERT_NE(ant->burbuja.get(), nullptr);
    EXPECT_FALSE(Shown(ant->burbuja));
    Lay(*camino, *BuscarNivel(nivel));
    ASSERT_TRUE(Run());
    EXPECT_FALSE(Juego::juego->player2win);
    EXPECT_TRUE(Shown(ant->burbuja));
    EXPECT_TRUE(Shown(ant->burbujaHoja));
    EXPECT_EQ(Shown(ant->burbujaHoja2), nivel == 2);
    EXPECT_EQ(ant->burbujaHoja->GetComponent<Image>()->picture, "leaf");
    // And says so: "I still need the leaf!", or the leaves when both are missing.
    EXPECT_GE(ant->svoz->playCount, 1);
    EXPECT_EQ(ant->svoz->clip, nivel == 1 ? "voz_hoja_en" : "voz_hojas_es");
    // It floats by the ant, and is gone once the child tries again.
    Vec3 d = ant->burbuja->WorldPosition() - ant->gameObject()->WorldPosition();
    EXPECT_LT(d.Magnitude(), 1.2f);
    TapName("botonOtraVez");
    Frames(2);
    EXPECT_FALSE(Shown(ant->burbuja));
  }
}

// A step towards the board's edge, played in the level scene: the ant bumps the fence, the
// bump is heard, and it takes a moment before the program runs out.
TEST_F(LevelPlayTest, AStepIntoTheFenceIsABumpThatIsSeenAndHeard) {
  OpenDirect(1, 4);
  SceneObject* ant = engine->FindWithTag("blueAnt");
  auto* inicio = ant->Parent()->GetComponent<Casilla>();
  const char* flecha = inicio->restIzquierda ? "flecha_izquierda"
                       : inicio->restDerecha ? "flecha_derecha"
                       : inicio->restArriba  ? "flecha_arriba"
                                             : "flecha_abajo";
  DragInto(flecha, "casilla_codigo_0");
  Vec3 casa = ant->WorldPosition();
  TapObject(O("botonFinFase2"));
  int frames = 0;
  float masLejos = 0;
  while (!ControladorAnt::current->fin && frames < 600) {
    Frames();
    ++frames;
    masLejos = std::max(masLejos, (ant->WorldPosition() - casa).Magnitude());
  }
  EXPECT_GT(frames, 25) << "the bump takes visible time";
  EXPECT_GT(masLejos, 0.15f);
  EXPECT_EQ(ControladorAnt::current->schoque->playCount, 1);
  EXPECT_EQ(Parametros::parametros->partida.pasosDados, 0);
  EXPECT_EQ(ant->WorldPosition(), casa);
}

// In the level scene, the finger let go in the narrow gap between two code slots: the block goes
// to the slot it covers most; a placed block dragged onto a free slot moves there.
TEST_F(LevelPlayTest, BlocksGoWhereTheyLieInTheCodeColumn) {
  OpenDirect(1, 4);
  Vec3 a = O("casilla_codigo_0")->WorldPosition(), b = O("casilla_codigo_1")->WorldPosition();
  DragObjectTo(O("flecha_arriba"), (a + b) * 0.5f + Vec3{0, -0.1f, 0});
  EXPECT_EQ(O("casilla_codigo_1")->GetComponent<CasillaPieza>()->tipo, TipoDePieza::arriba);
  EXPECT_EQ(O("casilla_codigo_0")->GetComponent<CasillaPieza>()->tipo, TipoDePieza::empty);
  SceneObject* copy = Blocks(O("casilla_codigo_1")).at(0);
  Frames();
  DragObjectTo(copy, O("casilla_codigo_4")->WorldPosition() + Vec3{0.2f, 0.15f, 0});
  Frames();
  EXPECT_EQ(O("casilla_codigo_4")->GetComponent<CasillaPieza>()->tipo, TipoDePieza::arriba);
  EXPECT_EQ(O("casilla_codigo_1")->GetComponent<CasillaPieza>()->tipo, TipoDePieza::empty);
  EXPECT_EQ(Blocks(O("casilla_codigo_4")), std::vector<SceneObject*>{copy});
  EXPECT_EQ(copy->WorldPosition(), O("casilla_codigo_4")->WorldPosition());
}

// The first time in a match that a level of a new kind opens, the hand shows what the kind asks
// for, on the level's own blocks: each kind its own, once a match; the next match shows them
// again. What the hand lays is how a winning program of this board begins.
TEST_F(LevelPlayTest, EachKindOfLevelHasADemonstrationOfItsOwnOnceAMatch) {
  OpenDirect(1, 4);
  auto demo = [&] { return engine->FindAll<Demostracion>().at(0); };
  struct Step {
    int level;
    const char* kind;
    bool shown;
  };
  const Step pasos[] = {{1, "hoja", true},   {2, "hoja", false},    {3, "repeticion", true},
                        {4, "pareja", true}, {5, "colores", true},  {6, "colores", false}};
  for (const Step& p : pasos) {
    SCOPED_TRACE(p.level);
    if (p.level > 1) {
      Parametros::parametros->partida.nivel = p.level;
      engine->LoadScene(EscenaDelNivel(p.level));
      Frames(2);
    }
    EXPECT_EQ(demo()->tipo, p.kind);
    EXPECT_EQ(demo()->gameObject()->ActiveInHierarchy(), p.shown);
    if (!p.shown) continue;
    const NivelLayout& L = *BuscarNivel(p.level);
    std::optional<Programa> programa = BuscarPrograma(Board(L), L);
    ASSERT_TRUE(programa.has_value());
    const int puestos = static_cast<int>((demo()->periodo - 0.3f) * 60);
    Frames(puestos);  // every piece laid
    if (L.tipo == TipoDeNivel::flechas) {
      EXPECT_EQ(demo()->fantasma1->GetComponent<Image>()->picture, "leaf");
      EXPECT_EQ(Shown(demo()->fantasma2), L.pideHoja2) << "the second leaf only where the level asks for it";
    } else if (L.tipo == TipoDeNivel::colores) {
      auto* casilla = engine->FindWithTag("blueAnt")->Parent()->GetComponent<Casilla>();
      EXPECT_EQ(demo()->fantasma1->GetComponent<Image>()->picture, std::string("colour_") + Nombre(casilla->tipoColor));
      EXPECT_EQ(demo()->fantasma2->GetComponent<Image>()->picture,
                std::string("arrow_") + Nombre(programa->reglas.at(casilla->tipoColor)));
      EXPECT_EQ(demo()->fantasma2->WorldPosition(), O("casilla_codigo_0")->WorldPosition());
    } else {
      EXPECT_EQ(demo()->fantasma1->GetComponent<Image>()->picture, std::string("arrow_") + Nombre(programa->flechas[0]));
      EXPECT_EQ(demo()->fantasma1->WorldPosition(), O("casilla_codigo_0")->WorldPosition());
      SceneObject* numero = (L.tipo == TipoDeNivel::pareja ? demo()->fantasma3 : demo()->fantasma2).get();
      EXPECT_EQ(numero->WorldPosition(), O("casilla_numero_0")->WorldPosition());
      EXPECT_EQ(Shown(demo()->fantasma3), L.tipo == TipoDeNivel::pareja) << "a pair lays two arrows";
    }
    // Untouched, it shows twice, then goes.
    Frames(static_cast<int>(demo()->periodo * 2 * 60) - puestos + 2);
    EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy()) << "shown twice, then gone";
  }
  Parametros::parametros->EmpezarPartida();
  Parametros::parametros->partida.nivel = 2;
  engine->LoadScene(EscenaDelNivel(2));
  Frames(2);
  EXPECT_TRUE(demo()->gameObject()->ActiveInHierarchy()) << "a new match shows it again";
}

// The demonstration gives way to the child: at the first touch, at the run, and with reduced
// motion it is a still picture that goes after a moment. Its ghosts take no touch.
TEST_F(LevelPlayTest, TheDemonstrationGivesWayToTheChild) {
  auto demo = [&] { return engine->FindAll<Demostracion>().at(0); };
  auto abrir = [&](int nivel) {
    Parametros::parametros->EmpezarPartida();
    Parametros::parametros->partida.nivel = nivel;
    engine->LoadScene(EscenaDelNivel(nivel));
    Frames(2);
    ASSERT_TRUE(demo()->gameObject()->ActiveInHierarchy());
  };
  OpenDirect(3, 4);
  Frames(static_cast<int>(2.2f * 60));  // the arrow is laid in the first code slot
  ASSERT_TRUE(Shown(demo()->fantasma1));
  DragInto("flecha_abajo", "casilla_codigo_1");  // through the ghosts
  EXPECT_EQ(O("casilla_codigo_1")->GetComponent<CasillaPieza>()->tipo, TipoDePieza::abajo);
  EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy()) << "gone at the first touch";

  abrir(1);
  Frames(30);
  Tap({640, 790});  // a tap on the meadow counts as much as a drag
  EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy());

  abrir(1);
  Frames(30);
  Settle();
  Pointer(InputEvent::Type::PointerDown, engine->WorldToScreen({0, -100, 0}));  // off the screen
  Frames();
  EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy());
  Pointer(InputEvent::Type::PointerUp, engine->WorldToScreen({0, -100, 0}));

  // The run, started without a touch (the back key cannot start it, so the button's own action).
  abrir(3);
  Juego::juego->EjecutarCodigoFase2();
  Frames(2);
  EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy()) << "gone when the ant runs";

  // Reduced motion: the still picture (the last piece laid, the finger on it), then gone.
  GameSettings::Get().movimientoReducido = true;
  abrir(4);
  Vec3 at = demo()->mano->WorldPosition();
  EXPECT_TRUE(Shown(demo()->fantasma3));
  EXPECT_EQ(demo()->fantasma3->WorldPosition(), O("casilla_numero_0")->WorldPosition());
  Frames(static_cast<int>(demo()->segundosQuieto * 60) - 10);
  EXPECT_TRUE(demo()->gameObject()->ActiveInHierarchy());
  EXPECT_EQ(demo()->mano->WorldPosition(), at) << "it stands still";
  Frames(12);
  EXPECT_FALSE(demo()->gameObject()->ActiveInHierarchy()) << "and then goes";
}

// With two players the demonstration waits for the program panel: the hand then goes to the
// leaf where the first child put it on the board, not to the scenery's empty home.
TEST_F(LevelPlayTest, WithTwoPlayersTheDemonstrationPointsAtTheSceneryWhereItWasPut) {
  Random::Seed(4);
  GameSettings::Get().players = 2;
  GameSettings::Get().directScene = true;
  engine->LoadSceneNow(EscenaDelNivel(1));
  Frames(2);
  Parametros::parametros->SetGuardoABaseDeDatos(false);
  auto* demo = engine->FindAll<Demostracion>().at(0);
  EXPECT_FALSE(Shown(demo->mano)) << "nothing while the scenery is placed";
  std::vector<AnthillObject*> escenario = engine->FindAll<AnthillObject>();
  std::vector<Casilla*> casillas = engine->FindAll<Casilla>();
  for (size_t i = 0; i < escenario.size(); ++i) {
    const Rect ro = engine->ScreenRect(escenario[i]->gameObject()), rc = engine->ScreenRect(casillas[2 * i]->gameObject());
    DragScreen({ro.x + ro.w / 2, ro.y + ro.h / 2}, {rc.x + rc.w / 2, rc.y + rc.h / 2});
    ASSERT_TRUE(escenario[i]->estaEnCasilla);
  }
  Frames(60 * 3);
  EXPECT_FALSE(demo->empezada) << "the scenery's placing is no demonstration's time";
  Settle();
  TapName("botonFinFase1");
  ASSERT_TRUE(Juego::juego->fase1Terminada);
  ASSERT_TRUE(demo->empezada);
  ASSERT_TRUE(Shown(demo->mano));
  SceneObject* hoja = nullptr;
  for (AnthillObject* o : escenario)
    if (o->tipoObjeto == TipoDeObjeto::leaf) hoja = o->gameObject();
  ASSERT_NE(hoja, nullptr);
  Frames(static_cast<int>(1.6f * 60));  // the finger rests on the leaf
  EXPECT_EQ(demo->mano->WorldPosition() - demo->punta, hoja->WorldPosition());
  EXPECT_TRUE(Shown(demo->fantasma1));
}
