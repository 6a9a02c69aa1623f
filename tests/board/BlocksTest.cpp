#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board/AnthillObject.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "board/PiezaNumero.h"
#include "scenes/BlockPrefabs.h"
#include "state/Parametros.h"
#include "support/Headless.h"

static void PrintTo(const Vec3& v, std::ostream* os) { *os << "{" << v.x << ", " << v.y << ", " << v.z << "}"; }

namespace {
constexpr int kSlots = 4;
const Vec3 kPaletaFlechas{-5, 0, 0};
const Vec3 kCasillas{0, 0, 0};
const Vec3 kCasillasNumero{2, 0, 0};
const Vec3 kPaletaNumeros{5, 0, 0};
const Vec3 kHormiga{-2, -3.5f, 0};
const Vec3 kVacio{-2, 3.5f, 0};  // nothing that takes a release
float RowY(int i) { return 1.8f - 1.2f * static_cast<float>(i); }

// A small program panel: an arrow palette, a column of code slots, a column of number or colour
// slots, a palette of number and colour blocks, a scenery object and the blocks' sounds.
class BlocksTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    engine->RegisterScene("bloques", [](Engine& e) {
      e.CreateObject("camara")->AddComponent<Camera>();
      e.CreateObject("parametros")->AddComponent<Parametros>();
      SceneObject* flechas = e.CreateObject("paleta_flechas");
      flechas->localPosition = kPaletaFlechas;
      const TipoDePieza tipos[] = {TipoDePieza::derecha, TipoDePieza::izquierda, TipoDePieza::arriba, TipoDePieza::abajo};
      for (int i = 0; i < 4; ++i) MakeArrowBlock(e, flechas, tipos[i], {0, RowY(i), 0});
      SceneObject* casillas = e.CreateObject("casillas");
      casillas->tag = "casillas";
      casillas->localPosition = kCasillas;
      SceneObject* casillasNumero = e.CreateObject("casillasNumero");
      casillasNumero->tag = "casillasNumero";
      casillasNumero->localPosition = kCasillasNumero;
      for (int i = 0; i < kSlots; ++i) {
        MakeCodeSlot(e, casillas, i, {0, RowY(i), 0});
        MakeNumberSlot(e, casillasNumero, i, {0, RowY(i), 0}, false);
      }
      SceneObject* numeros = e.CreateObject("paleta_numeros");
      numeros->localPosition = kPaletaNumeros;
      MakeNumberBlock(e, numeros, 2, {0, RowY(0), 0});
      MakeNumberBlock(e, numeros, 3, {0, RowY(1), 0});
      MakeColourBlock(e, numeros, TipoDeColor::azul, {0, RowY(2), 0});
      MakeColourBlock(e, numeros, TipoDeColor::rojo, {0, RowY(3), 0});
      SceneObject* hormiga = e.CreateObject("hormiga");
      hormiga->localPosition = kHormiga;
      hormiga->size = {0.9f, 0.9f};
      hormiga->AddComponent<AnthillObject>()->tipoObjeto = TipoDeObjeto::blueAnt;
      SceneObject* sonidos = e.CreateObject("sonidos_bloques");
      e.CreateObject("pop", sonidos)->AddComponent<SoundSource>("pop");
      e.CreateObject("refuse", sonidos)->AddComponent<SoundSource>("refuse");
    });
    Rebuild();
  }
  // A fresh scene; the shared state is kept across loads, like in the game.
  void Rebuild() {
    engine->LoadSceneNow("bloques");
    Frames();
  }

  void SetLevel(int n) { Parametros::parametros->partida.nivel = n; }
  SceneObject* Obj(const std::string& name) {
    SceneObject* o = engine->FindByName(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  SceneObject* CodeSlotObj(int i) { return Obj("casilla_codigo_" + std::to_string(i)); }
  CasillaPieza* CodeSlot(int i) { return CodeSlotObj(i)->GetComponent<CasillaPieza>(); }
  SceneObject* NumberSlotObj(int i) { return Obj("casilla_numero_" + std::to_string(i)); }
  CasillaPiezaNumero* NumberSlot(int i) { return NumberSlotObj(i)->GetComponent<CasillaPiezaNumero>(); }
  Vec3 CodeSlotAt(int i) { return CodeSlotObj(i)->WorldPosition(); }
  Vec3 NumberSlotAt(int i) { return NumberSlotObj(i)->WorldPosition(); }
  // What a slot holds: its only child, or null.
  SceneObject* Held(SceneObject* slot) {
    EXPECT_LE(slot->ChildCount(), 1u) << slot->name;
    return slot->Child(0);
  }
  int Plays(const std::string& sound) { return Obj(sound)->GetComponent<SoundSource>()->playCount; }

  // Drags an object, grabbed at its centre, so that the pointer is released at `to`.
  void DragTo(const std::string& name, Vec3 to) { DragObjectTo(Obj(name), to); }

  // A drag during which a second finger comes down: the dragged item stops following, so the
  // release lands somewhere else than the item.
  void DragWithSecondFinger(const SceneObject* item, Vec3 to) {
    Vec2 from = engine->WorldToScreen(item->WorldPosition());
    Vec2 end = engine->WorldToScreen(to);
    Pointer(InputEvent::Type::PointerDown, from);
    Frames();
    Pointer(InputEvent::Type::PointerMove, {from.x + 12, from.y});
    Frames();
    Touches(2);
    Frames();
    Vec3 held = item->WorldPosition();
    for (int i = 1; i <= 5; ++i) {
      float t = static_cast<float>(i) / 5.0f;
      Pointer(InputEvent::Type::PointerMove, {from.x + (end.x - from.x) * t, from.y + (end.y - from.y) * t});
      Frames();
    }
    EXPECT_EQ(item->WorldPosition(), held) << "a drag with two fingers must not move the item";
    Pointer(InputEvent::Type::PointerUp, end);
    Frames();
    Touches(1);
    Frames();
  }

  void ExpectCodeSlotFree(int i) {
    EXPECT_TRUE(CodeSlot(i)->dropable) << i;
    EXPECT_EQ(CodeSlot(i)->tipo, TipoDePieza::empty) << i;
    EXPECT_EQ(CodeSlotObj(i)->ChildCount(), 0u) << i;
  }
  void ExpectNumberSlotFree(int i) {
    EXPECT_TRUE(NumberSlot(i)->dropable) << i;
    EXPECT_EQ(NumberSlot(i)->numero, 0) << i;
    EXPECT_EQ(NumberSlot(i)->color, TipoDeColor::VACIO) << i;
    EXPECT_EQ(NumberSlotObj(i)->ChildCount(), 0u) << i;
  }
  void ExpectAllSlotsFree() {
    for (int i = 0; i < kSlots; ++i) {
      ExpectCodeSlotFree(i);
      ExpectNumberSlotFree(i);
    }
  }
  // Places a palette arrow into a code slot and checks it arrived.
  SceneObject* PlaceArrow(const std::string& block, int slot) {
    DragTo(block, CodeSlotAt(slot));
    SceneObject* copy = Held(CodeSlotObj(slot));
    EXPECT_NE(copy, nullptr) << block << " into slot " << slot;
    return copy;
  }
};

TEST_F(BlocksTest, SameArrowGoesIntoThreeSlotsAsThreeCopiesAndTheBlockGoesHomeEachTime) {
  SetLevel(1);
  SceneObject* palette = Obj("flecha_derecha");
  const Vec3 home = palette->WorldPosition();
  // Released off the slot's centre: the copy still ends exactly on the slot.
  const Vec3 offsets[] = {{0.3f, 0.3f, 0}, {-0.35f, 0.1f, 0}, {0.1f, -0.38f, 0}};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    DragTo("flecha_derecha", CodeSlotAt(i) + offsets[i]);
    EXPECT_EQ(palette->WorldPosition(), home) << i;
    EXPECT_EQ(palette->Parent(), Obj("paleta_flechas"));
    EXPECT_FALSE(palette->GetComponent<Pieza>()->estaEnCasilla);
    SceneObject* copy = Held(CodeSlotObj(i));
    ASSERT_NE(copy, nullptr) << i;
    auto* pieza = copy->GetComponent<Pieza>();
    ASSERT_NE(pieza, nullptr);
    EXPECT_TRUE(pieza->estaEnCasilla);
    EXPECT_EQ(pieza->tipoPieza, TipoDePieza::derecha);
    EXPECT_EQ(copy->WorldPosition(), CodeSlotAt(i)) << i;
    EXPECT_EQ(pieza->posicionOriginal, CodeSlotAt(i)) << "a copy's home is its slot";
    EXPECT_EQ(CodeSlot(i)->tipo, TipoDePieza::derecha);
    EXPECT_FALSE(CodeSlot(i)->dropable);
    EXPECT_TRUE(CodeSlot(i)->bloqueCreado);
    EXPECT_EQ(CodeSlot(i)->bloqueNuevo.get(), copy);
    names.push_back(copy->name);
  }
  ExpectCodeSlotFree(3);
  EXPECT_EQ(Plays("pop"), 3);
  EXPECT_EQ(Plays("refuse"), 0);
  EXPECT_EQ(Pieza::bloqueArrastrado.get(), nullptr);
  // Every copy can be found by its own name.
  for (auto& n : names) EXPECT_EQ(engine->FindByName(n)->Parent()->GetComponent<CasillaPieza>()->tipo, TipoDePieza::derecha);
}

// A placed block goes where it lies when it is let go: back onto its own slot when it still
// covers it most, into another free slot it covers (leaving its own), back onto its own slot
// when the slot it covers is full, and out of the program when it covers no slot.
TEST_F(BlocksTest, APlacedBlockGoesToTheSlotItCoversMostOrLeaves) {
  enum class Fin { stays, moves, removed };
  struct Case {
    const char* what;
    int nivel;
    const char* block;
    const char* other;  // placed in slot 1 first
    int slot;           // where the block is let go: a slot's number, or -1 for empty space
    Vec3 offset;
    Fin fin;
  };
  const Case cases[] = {
      {"arrow over empty space", 1, "flecha_derecha", "flecha_izquierda", -1, {}, Fin::removed},
      {"arrow over the palette", 1, "flecha_derecha", "flecha_izquierda", -1, kPaletaFlechas + Vec3{0, RowY(3), 0},
       Fin::removed},
      {"arrow a little off its own slot", 1, "flecha_derecha", "flecha_izquierda", 0, {0.25f, -0.2f, 0}, Fin::stays},
      {"arrow onto a full slot", 1, "flecha_derecha", "flecha_izquierda", 1, {}, Fin::stays},
      {"arrow onto a free slot", 1, "flecha_derecha", "flecha_izquierda", 3, {0.2f, 0.3f, 0}, Fin::moves},
      {"arrow copy of level 2 onto a free slot", 2, "flecha_derecha", "flecha_izquierda", 2, {}, Fin::moves},
      {"number onto a free slot", 3, "numero_2", "numero_3", 2, {-0.2f, 0.2f, 0}, Fin::moves},
      {"number onto a full slot", 4, "numero_2", "numero_3", 1, {}, Fin::stays},
      {"number over empty space", 3, "numero_2", "numero_3", -1, {}, Fin::removed},
      {"colour onto a free slot", 5, "color_azul", "color_rojo", 3, {0.3f, 0, 0}, Fin::moves},
      {"colour onto a full slot", 6, "color_azul", "color_rojo", 1, {}, Fin::stays},
      {"colour over empty space", 5, "color_azul", "color_rojo", -1, {}, Fin::removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rebuild();
    SetLevel(c.nivel);
    const bool code = c.nivel <= 2;
    auto slotObj = [&](int i) { return code ? CodeSlotObj(i) : NumberSlotObj(i); };
    DragTo(c.block, slotObj(0)->WorldPosition());
    DragTo(c.other, slotObj(1)->WorldPosition());
    SceneObject* placed = Held(slotObj(0));
    SceneObject* other = Held(slotObj(1));
    ASSERT_NE(placed, nullptr);
    const Vec3 scale = placed->localScale;
    Frames();
    Vec3 to = c.slot < 0 ? (c.offset == Vec3{} ? kVacio : c.offset) : slotObj(c.slot)->WorldPosition() + c.offset;
    DragObjectTo(placed, to);
    Frames();
    EXPECT_EQ(Held(slotObj(1)), other) << "a full slot keeps its block";
    int where = c.fin == Fin::stays ? 0 : c.fin == Fin::moves ? c.slot : -1;
    for (int i : {0, 2, 3}) {
      if (i == where) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Held(slotObj(i)), placed);
        EXPECT_EQ(placed->WorldPosition(), slotObj(i)->WorldPosition());
        EXPECT_EQ(placed->localScale, scale);
        if (code) {
          EXPECT_EQ(CodeSlot(i)->tipo, TipoDePieza::derecha);
          EXPECT_FALSE(CodeSlot(i)->dropable);
        } else {
          EXPECT_FALSE(NumberSlot(i)->dropable);
          EXPECT_EQ(NumberSlot(i)->numero, c.nivel <= 4 ? 2 : 0);
          EXPECT_EQ(NumberSlot(i)->color, c.nivel <= 4 ? TipoDeColor::VACIO : TipoDeColor::azul);
        }
      } else if (code) {
        ExpectCodeSlotFree(i);
      } else {
        ExpectNumberSlotFree(i);
      }
    }
    if (c.fin == Fin::moves) {
      // Its home is its new slot: taken out a little and let go, it goes back there.
      DragObjectTo(placed, slotObj(c.slot)->WorldPosition() + Vec3{0.1f, 0.25f, 0});
      EXPECT_EQ(placed->WorldPosition(), slotObj(c.slot)->WorldPosition());
    }
    if (c.fin == Fin::removed && c.nivel >= 5) {
      EXPECT_EQ(placed->Parent(), Obj("paleta_numeros"));
    }
    EXPECT_EQ(Plays("refuse"), 0);
  }
}

// With a second finger down the block stays behind while the pointer goes on to another slot
// that holds a block of its own: the block is judged where it lies, on its own slot, and both
// slots keep what they hold, in every family.
TEST_F(BlocksTest, AnotherOccupiedSlotThatReceivesAPlacedBlocksReleaseStaysOccupied) {
  struct Case {
    int nivel;
    const char* first;
    const char* second;
    bool code;
  };
  const Case cases[] = {
      {1, "flecha_derecha", "flecha_arriba", true},
      {3, "numero_2", "numero_3", false},
      {5, "color_azul", "color_rojo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Rebuild();
    SetLevel(c.nivel);
    DragTo(c.first, c.code ? CodeSlotAt(0) : NumberSlotAt(0));
    DragTo(c.second, c.code ? CodeSlotAt(1) : NumberSlotAt(1));
    SceneObject* slot0 = c.code ? CodeSlotObj(0) : NumberSlotObj(0);
    SceneObject* slot1 = c.code ? CodeSlotObj(1) : NumberSlotObj(1);
    SceneObject* placed = Held(slot0);
    SceneObject* other = Held(slot1);
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(other, nullptr);
    DragWithSecondFinger(placed, slot1->WorldPosition());
    Frames();

    EXPECT_EQ(Held(slot0), placed);
    EXPECT_EQ(placed->WorldPosition(), slot0->WorldPosition());
    if (c.code) {
      EXPECT_EQ(CodeSlot(0)->tipo, TipoDePieza::derecha);
      EXPECT_EQ(CodeSlot(1)->tipo, TipoDePieza::arriba);
      EXPECT_FALSE(CodeSlot(1)->dropable);
    } else {
      EXPECT_FALSE(NumberSlot(0)->dropable);
      EXPECT_FALSE(NumberSlot(1)->dropable);
      if (c.nivel == 3) EXPECT_EQ(NumberSlot(1)->numero, 3);
      else EXPECT_EQ(NumberSlot(1)->color, TipoDeColor::rojo);
    }
    EXPECT_EQ(Held(slot1), other);
    // The closed slot refuses a third block.
    const char* third = c.code ? "flecha_abajo" : c.nivel == 3 ? "numero_2" : "color_azul";
    if (std::string(third) == c.first) third = c.code ? "flecha_abajo" : "numero_3";
    DragTo(third, slot1->WorldPosition());
    EXPECT_EQ(slot1->ChildCount(), 1u);
    EXPECT_EQ(Held(slot1), other);
  }
}

// Dropping is judged by the block, not by the finger: a block held by its corner and laid
// squarely on a slot goes in, one overshot so that it covers the next slot goes there, one let go
// in the gap between two slots goes to the one it covers most, and one that covers less than a
// third of any slot is refused.
TEST_F(BlocksTest, APaletteBlockGoesToTheSlotItCoversMost) {
  struct Case {
    const char* what;
    Vec3 grab;     // where the finger holds the block, from its centre
    int slot;      // the slot the block is laid on
    Vec3 offset;   // the block's centre, from that slot's centre
    int expected;  // the slot that takes it; -1 for none
  };
  const float paso = RowY(0) - RowY(1);
  const Case cases[] = {
      {"held by its corner, laid squarely", {0.42f, 0.42f, 0}, 1, {}, 1},
      {"held by its other corner, laid squarely", {-0.42f, -0.42f, 0}, 2, {}, 2},
      {"over the gap, more on the upper slot", {}, 1, {0, -paso * 0.4f, 0}, 1},
      {"over the gap, more on the lower slot", {}, 1, {0, -paso * 0.6f, 0}, 2},
      {"overshot into the next slot", {0.4f, 0, 0}, 2, {0, -paso * 0.9f, 0}, 3},
      {"a quarter over a slot", {}, 0, {0.62f, 0.3f, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rebuild();
    SetLevel(1);
    SceneObject* block = Obj("flecha_arriba");
    const Vec3 home = block->WorldPosition();
    Vec3 target = CodeSlotAt(c.slot) + c.offset;
    Drag(home + c.grab, target + c.grab);
    for (int i = 0; i < kSlots; ++i) {
      if (i == c.expected) {
        EXPECT_EQ(CodeSlot(i)->tipo, TipoDePieza::arriba) << i;
        ASSERT_NE(Held(CodeSlotObj(i)), nullptr) << i;
        EXPECT_EQ(Held(CodeSlotObj(i))->WorldPosition(), CodeSlotAt(i));
      } else {
        ExpectCodeSlotFree(i);
      }
    }
    EXPECT_EQ(block->WorldPosition(), home);
    EXPECT_EQ(Plays(c.expected < 0 ? "refuse" : "pop"), 1);
  }
}

TEST_F(BlocksTest, RefusedPaletteBlocksGoHomeAndChangeNothing) {
  struct Case {
    int nivel;
    const char* block;
    const char* over;  // an object's name, or "" for empty space
  };
  const Case cases[] = {
      {1, "flecha_abajo", "casilla_codigo_0"},  // occupied below
      {1, "flecha_abajo", ""},
      {3, "numero_3", "casilla_numero_0"},  // occupied below
      {3, "numero_3", ""},
      {5, "color_rojo", "casilla_numero_0"},  // occupied below
      {5, "color_rojo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " over " + c.over);
    Rebuild();
    SetLevel(c.nivel);
    const bool code = c.nivel < 3;
    DragTo(code ? "flecha_derecha" : c.nivel == 3 ? "numero_2" : "color_azul", code ? CodeSlotAt(0) : NumberSlotAt(0));
    SceneObject* held = Held(code ? CodeSlotObj(0) : NumberSlotObj(0));
    ASSERT_NE(held, nullptr);
    SceneObject* block = Obj(c.block);
    const Vec3 home = block->WorldPosition();
    SceneObject* parent = block->Parent();
    DragObjectTo(block, *c.over ? Obj(c.over)->WorldPosition() + Vec3{0.2f, 0.2f, 0} : kVacio);
    EXPECT_EQ(block->WorldPosition(), home);
    EXPECT_EQ(block->Parent(), parent);
    EXPECT_EQ(Held(code ? CodeSlotObj(0) : NumberSlotObj(0)), held);
    if (code) {
      EXPECT_EQ(CodeSlot(0)->tipo, TipoDePieza::derecha);
      EXPECT_FALSE(CodeSlot(0)->dropable);
    } else {
      EXPECT_FALSE(NumberSlot(0)->dropable);
      EXPECT_EQ(NumberSlot(0)->numero, c.nivel == 3 ? 2 : 0);
      EXPECT_EQ(NumberSlot(0)->color, c.nivel == 3 ? TipoDeColor::VACIO : TipoDeColor::azul);
    }
    for (int i = 1; i < kSlots; ++i) {
      ExpectCodeSlotFree(i);
      ExpectNumberSlotFree(i);
    }
    EXPECT_EQ(Plays("pop"), 1);
    EXPECT_EQ(Plays("refuse"), 1);
  }
}

TEST_F(BlocksTest, CopiesFillTheirSlotAndAreThreeQuartersOfItInLevelTwoOnly) {
  // The blocks need no sound object.
  engine->Destroy(Obj("sonidos_bloques"));
  Frames();
  const std::pair<int, float> cases[] = {{1, 1.0f}, {2, 0.75f}, {3, 1.0f}, {4, 1.0f}, {6, 1.0f}};
  int slot = 0;
  for (auto [nivel, scale] : cases) {
    SCOPED_TRACE(nivel);
    SetLevel(nivel);
    if (slot == kSlots) {
      for (int i = 0; i < kSlots; ++i) DragObjectTo(Held(CodeSlotObj(i)), kVacio);
      slot = 0;
    }
    SceneObject* copy = PlaceArrow("flecha_arriba", slot);
    ASSERT_NE(copy, nullptr);
    // A copy is no larger than its slot, so copies in neighbouring slots never touch.
    const float llena = std::min(1.0f, CodeSlotObj(slot)->size.x / Obj("flecha_arriba")->size.x);
    EXPECT_FLOAT_EQ(copy->localScale.x, llena * scale);
    EXPECT_EQ(copy->localScale, (Vec3{copy->localScale.x, copy->localScale.x, copy->localScale.x}));
    EXPECT_EQ(copy->WorldPosition(), CodeSlotAt(slot));
    EXPECT_EQ(Obj("flecha_arriba")->localScale, (Vec3{1, 1, 1}));
    ++slot;
  }
}

TEST_F(BlocksTest, NumberCopiesSetAndResetTheSlotsNumber) {
  for (int nivel : {3, 4}) {
    SCOPED_TRACE(nivel);
    Rebuild();
    SetLevel(nivel);
    SceneObject* palette = Obj("numero_3");
    const Vec3 home = palette->WorldPosition();
    DragTo("numero_3", NumberSlotAt(0) + Vec3{0.3f, -0.3f, 0});
    DragTo("numero_3", NumberSlotAt(2) + Vec3{-0.3f, 0.3f, 0});
    EXPECT_EQ(palette->WorldPosition(), home);
    EXPECT_EQ(palette->Parent(), Obj("paleta_numeros"));
    for (int i : {0, 2}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(NumberSlot(i)->numero, 3);
      EXPECT_FALSE(NumberSlot(i)->dropable);
      SceneObject* copy = Held(NumberSlotObj(i));
      ASSERT_NE(copy, nullptr);
      EXPECT_TRUE(copy->GetComponent<PiezaNumero>()->estaEnCasilla);
      EXPECT_EQ(copy->WorldPosition(), NumberSlotAt(i));
    }
    ExpectNumberSlotFree(1);
    // Dragged off, the copy in slot 0 is removed; the other copy stays.
    Frames();
    DragObjectTo(Held(NumberSlotObj(0)), kVacio);
    ExpectNumberSlotFree(0);
    EXPECT_EQ(NumberSlot(2)->numero, 3);
    EXPECT_EQ(NumberSlotObj(2)->ChildCount(), 1u);
    // The freed slot takes another number.
    DragTo("numero_2", NumberSlotAt(0));
    EXPECT_EQ(NumberSlot(0)->numero, 2);
    for (int i = 0; i < kSlots; ++i) ExpectCodeSlotFree(i);
  }
}

TEST_F(BlocksTest, ColourBlocksMoveThemselvesIntoASlotAndBackToThePalette) {
  for (int nivel : {5, 6}) {
    SCOPED_TRACE(nivel);
    Rebuild();
    SetLevel(nivel);
    SceneObject* azul = Obj("color_azul");
    SceneObject* palette = Obj("paleta_numeros");
    auto* pieza = azul->GetComponent<PiezaNumero>();
    const Vec3 home = azul->WorldPosition();

    DragTo("color_azul", NumberSlotAt(0) + Vec3{-0.3f, 0.35f, 0});
    EXPECT_EQ(azul->Parent(), NumberSlotObj(0));
    EXPECT_EQ(azul->WorldPosition(), NumberSlotAt(0)) << "exactly on the slot";
    EXPECT_TRUE(pieza->estaEnCasilla);
    EXPECT_EQ(NumberSlot(0)->color, TipoDeColor::azul);
    EXPECT_FALSE(NumberSlot(0)->dropable);
    EXPECT_EQ(Plays("pop"), 1);

    // Dragged to another free slot it moves there, and its first slot is free again.
    DragObjectTo(azul, NumberSlotAt(1));
    EXPECT_EQ(azul->Parent(), NumberSlotObj(1));
    EXPECT_EQ(azul->WorldPosition(), NumberSlotAt(1));
    EXPECT_TRUE(pieza->estaEnCasilla);
    EXPECT_EQ(NumberSlot(1)->color, TipoDeColor::azul);
    ExpectNumberSlotFree(0);

    // Taken out over its own slot's edge, it goes back to the palette as the first child.
    DragObjectTo(azul, NumberSlotAt(1) + Vec3{0.7f, 0, 0});
    EXPECT_EQ(azul->Parent(), palette);
    EXPECT_EQ(palette->Child(0), azul) << "back as the palette's first child";
    EXPECT_EQ(azul->WorldPosition(), home);
    EXPECT_FALSE(pieza->estaEnCasilla);
    ExpectNumberSlotFree(1);

    // The same colour can then go into another slot.
    DragTo("color_azul", NumberSlotAt(3) + Vec3{0.3f, 0.3f, 0});
    EXPECT_EQ(azul->Parent(), NumberSlotObj(3));
    EXPECT_EQ(azul->WorldPosition(), NumberSlotAt(3));
    EXPECT_EQ(NumberSlot(3)->color, TipoDeColor::azul);

    // Released over empty space it leaves its slot as well.
    DragObjectTo(azul, kVacio);
    EXPECT_EQ(azul->Parent(), palette);
    EXPECT_EQ(azul->WorldPosition(), home);
    ExpectAllSlotsFree();
    EXPECT_EQ(Plays("refuse"), 0);
    EXPECT_EQ(PiezaNumero::bloqueArrastrado.get(), nullptr);
  }
}

// A release taken by something above the panel (a button of the interface over the world) reaches
// no slot: every placed block goes back onto its slot and stays placed, where a finger can take it
// out again.
TEST_F(BlocksTest, PlacedBlockWhoseReleaseNoSlotReceivesGoesBackOntoItsSlot) {
  struct Case {
    int nivel;
    const char* block;
    bool code;
  };
  const Case cases[] = {
      {1, "flecha_derecha", true},
      {3, "numero_3", false},
      {4, "numero_3", false},
      {5, "color_rojo", false},
      {6, "color_rojo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " in level " + std::to_string(c.nivel));
    Rebuild();
    SetLevel(c.nivel);
    SceneObject* tapa = engine->CreateObject("tapa", nullptr, Space::Ui);
    Vec2 centre = engine->WorldToScreen(kVacio);
    tapa->localPosition = {centre.x - 640, 400 - centre.y, 0};
    tapa->size = {200, 200};
    tapa->pointerBlocker = true;
    SceneObject* slot = c.code ? CodeSlotObj(2) : NumberSlotObj(2);
    DragTo(c.block, slot->WorldPosition());
    SceneObject* placed = Held(slot);
    ASSERT_NE(placed, nullptr);
    Frames();
    DragObjectTo(placed, kVacio);
    EXPECT_EQ(Held(slot), placed);
    EXPECT_EQ(placed->WorldPosition(), slot->WorldPosition());
    if (c.code) {
      EXPECT_EQ(CodeSlot(2)->tipo, TipoDePieza::derecha);
      EXPECT_FALSE(CodeSlot(2)->dropable);
    } else {
      EXPECT_FALSE(NumberSlot(2)->dropable);
      EXPECT_EQ(NumberSlot(2)->numero, c.nivel <= 4 ? 3 : 0);
      EXPECT_EQ(NumberSlot(2)->color, c.nivel <= 4 ? TipoDeColor::VACIO : TipoDeColor::rojo);
      EXPECT_TRUE(placed->GetComponent<PiezaNumero>()->estaEnCasilla);
    }
    // Still within reach: dragged off again onto the panel, it leaves its slot as it should.
    DragObjectTo(placed, slot->WorldPosition() + Vec3{0.6f, 0, 0});
    Frames();
    if (c.code) ExpectCodeSlotFree(2);
    else ExpectNumberSlotFree(2);
    if (c.nivel >= 5) {
      EXPECT_EQ(placed->Parent(), Obj("paleta_numeros"));
      EXPECT_EQ(placed->WorldPosition(), placed->GetComponent<PiezaNumero>()->posicionOriginal);
    }
  }
}

TEST_F(BlocksTest, FamiliesDoNotCross) {
  struct Case {
    int nivel;
    const char* item;
    bool toCodeSlot;
  };
  const Case cases[] = {
      {3, "flecha_izquierda", false}, {5, "flecha_izquierda", false}, {3, "hormiga", false},
      {1, "hormiga", true},           {3, "numero_2", true},          {5, "color_rojo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.toCodeSlot ? " over a code slot" : " over a number slot"));
    Rebuild();
    SetLevel(c.nivel);
    SceneObject* item = Obj(c.item);
    const Vec3 home = item->WorldPosition();
    SceneObject* parent = item->Parent();
    DragObjectTo(item, c.toCodeSlot ? CodeSlotAt(1) : NumberSlotAt(1));
    EXPECT_EQ(item->WorldPosition(), home);
    EXPECT_EQ(item->Parent(), parent);
    ExpectAllSlotsFree();
    EXPECT_EQ(Plays("pop"), 0);
  }
}

TEST_F(BlocksTest, TwoFingersStopAPaletteBlockFromFollowing) {
  SetLevel(1);
  SceneObject* block = Obj("flecha_derecha");
  const Vec3 home = block->WorldPosition();
  // Released with two fingers over a free slot: the block is not over it, so the slot takes
  // nothing and the block goes home.
  DragWithSecondFinger(block, CodeSlotAt(2));
  EXPECT_EQ(block->WorldPosition(), home);
  ExpectCodeSlotFree(2);
  EXPECT_EQ(Plays("refuse"), 1);
}

TEST_F(BlocksTest, StateDumpShowsBlocksAndSlotsByTheirFieldNames) {
  SetLevel(3);
  DragTo("flecha_abajo", CodeSlotAt(0));
  DragTo("numero_2", NumberSlotAt(1));
  const std::string dump = engine->DumpState();
  SceneObject* copy = Held(CodeSlotObj(0));
  ASSERT_NE(copy, nullptr);
  for (const std::string& part :
       {std::string("\"tipo\":\"abajo\""), std::string("\"tipoPieza\":\"abajo\""),
        std::string("\"bloqueNuevo\":\"") + copy->name + "\"", std::string("\"numero\":2"),
        std::string("\"color\":\"VACIO\""), std::string("\"idCasillaColor\":1")})
    EXPECT_NE(dump.find(part), std::string::npos) << part;
}
}  // namespace
