/*
 * Opens the game's registered scenes one after another in the headless engine and checks what
 * their builders produced. One test walks the objects of each scene for unique names, wired
 * controls and pictures that exist on disk. The other goes through the level table, compares each
 * board with its layout, counts and tile walls, and then walks the board to prove it connected.
 * Both rely on the start scene having run first, because the shared Parametros state is used from
 * then on.
 */
#include <set>

#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "match/Juego.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"

// Every scene of the game, built as the game builds it.
class SceneBuildersTest : public Headless {
 protected:
  // RegisterScenes must precede the load, since scenes are opened by name. Parametros::parametros
  // is dereferenced only after the start scene has run its two frames, and saving to the database
  // is turned off before a test opens anything else.
  void SetUp() override {
    Headless::SetUp();
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
  }
  // The frames let the requested load take effect before the name is checked. A failed ASSERT here
  // leaves only this helper, so the calling test carries on with whatever scene is active.
  void Open(const std::string& scene) {
    engine->LoadScene(scene);
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), scene);
  }
};

TEST_F(SceneBuildersTest, EveryControlIsWiredAndEveryNameIsUnique) {
  const std::vector<std::string> scenes = engine->SceneNames();
  ASSERT_GE(scenes.size(), 6u + TodosLosNiveles().size());
  for (const std::string& scene : scenes) {
    Open(scene);
    std::set<std::string> names;
    engine->ForEachObject([&](SceneObject* o) {
      EXPECT_TRUE(names.insert(o->name).second) << scene << ": two objects named " << o->name;
      if (auto* b = o->GetComponent<Button>()) {
        EXPECT_TRUE(b->onClick || b->onLongPress) << scene << ": button " << o->name << " does nothing";
        // A handler alone is not enough: at least one of the two presses must also carry a binding
        // name.
        EXPECT_FALSE(b->binding.empty() && b->longPressBinding.empty()) << scene << ": " << o->name;
        EXPECT_GT(o->size.x * o->size.y, 0) << scene << ": button " << o->name << " cannot be hit";
      }
      if (auto* t = o->GetComponent<Toggle>()) { EXPECT_TRUE(t->onValueChanged) << scene << ": " << o->name; }
      if (auto* img = o->GetComponent<Image>()) {
        // An image with no picture is allowed; a named one is looked up as an .svg under the asset
        // directory.
        EXPECT_TRUE(img->picture.empty() || Files::Exists(std::string(ZORVIK_ASSET_DIR) + "/" + img->picture + ".svg"))
            << scene << ": " << o->name << " shows a missing picture " << img->picture;
      }
    });
  }
}

TEST_F(SceneBuildersTest, EveryLevelHasTheObjectsItCountsOnATileNumberedBoard) {
  for (const NivelLayout& L : TodosLosNiveles()) {
    Parametros::parametros->partida.nivel = L.nivel;
    // One zero per tile, set before the scene opens; the tile count found afterwards is compared
    // with the size of this vector.
    Parametros::parametros->partida.vectorPosicionesInts.assign(static_cast<size_t>(CasillasDelNivel(L.nivel)), 0);
    Open(EscenaDelNivel(L.nivel));
    std::vector<Casilla*> tiles = engine->FindAll<Casilla>();
    ASSERT_EQ(tiles.size(), Parametros::parametros->partida.vectorPosicionesInts.size()) << L.nivel;
    std::set<int> numbers;
    for (Casilla* c : tiles) {
      EXPECT_TRUE(numbers.insert(c->posicionCasilla).second) << L.nivel;
      EXPECT_GE(c->posicionCasilla, 0);
      EXPECT_LT(c->posicionCasilla, static_cast<int>(tiles.size()));
      // Tiles are numbered row by row from 0: with 5 columns, tile 7 is column 2 of row 1. Tiles
      // on the rim must be walled on their outer side.
      int col = c->posicionCasilla % L.columnas, fila = c->posicionCasilla / L.columnas;
      if (col == 0) { EXPECT_TRUE(c->restIzquierda) << L.nivel << " tile " << c->posicionCasilla; }
      if (col == L.columnas - 1) { EXPECT_TRUE(c->restDerecha) << L.nivel << " tile " << c->posicionCasilla; }
      if (fila == 0) { EXPECT_TRUE(c->restArriba) << L.nivel << " tile " << c->posicionCasilla; }
      if (fila == L.filas - 1) { EXPECT_TRUE(c->restAbajo) << L.nivel << " tile " << c->posicionCasilla; }
      if (L.tipo == TipoDeNivel::colores) { EXPECT_NE(c->tipoColor, TipoDeColor::VACIO) << L.nivel; }
    }
    EXPECT_EQ(static_cast<int>(engine->FindAll<AnthillObject>().size()), Juego::ObjetosDelNivel(L.nivel)) << L.nivel;
    ASSERT_NE(engine->FindWithTag("blueAnt"), nullptr) << L.nivel;
    ASSERT_NE(ControladorAnt::current, nullptr) << L.nivel;
    SceneObject* codigo = engine->FindWithTag("casillas");
    ASSERT_NE(codigo, nullptr) << L.nivel;
    size_t code = 0, numbers_ = 0;
    for (auto& ch : codigo->Children()) code += ch->GetComponent<CasillaPieza>() != nullptr;
    if (SceneObject* n = engine->FindWithTag("casillasNumero"))
      for (auto& ch : n->Children()) numbers_ += ch->GetComponent<CasillaPiezaNumero>() != nullptr;
    // Slots needed depend on the kind of level. With 5 code slots, repeticion needs at least 5
    // number slots, while pareja needs 3, because 3 * 2 covers 5 and 2 * 2 does not.
    if (L.tipo == TipoDeNivel::repeticion) { EXPECT_GE(numbers_, code); }
    if (L.tipo == TipoDeNivel::pareja) { EXPECT_GE(numbers_ * 2, code); }
    if (L.tipo == TipoDeNivel::colores) { EXPECT_GE(code, numbers_); }
    if (L.tipo == TipoDeNivel::flechas) { EXPECT_EQ(numbers_, 0u); }
    // Every tile can be reached from every other one: the walls never shut a tile in.
    std::set<int> reached{0};
    // Flood fill from tile 0, using the walls of the tile being left; -1 marks a blocked side. A
    // tile is queued only when its insertion into reached is new, which ends the loop. The rim
    // walls checked above matter here: with 5 columns, an open right side on tile 4 would lead to
    // tile 5, the start of the next row.
    std::vector<int> todo{0};
    auto tile = [&](int n) {
      for (Casilla* c : tiles)
        if (c->posicionCasilla == n) return c;
      return tiles[0];
    };
    while (!todo.empty()) {
      int n = todo.back();
      todo.pop_back();
      Casilla* c = tile(n);
      int next[] = {c->restDerecha ? -1 : n + 1, c->restIzquierda ? -1 : n - 1, c->restArriba ? -1 : n - L.columnas,
                    c->restAbajo ? -1 : n + L.columnas};
      for (int v : next)
        if (v >= 0 && reached.insert(v).second) todo.push_back(v);
    }
    EXPECT_EQ(reached.size(), tiles.size()) << "level " << L.nivel;
  }
}
