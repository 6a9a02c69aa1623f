// A screen that changes size while it shows (a tablet turned, a window resized) is laid out again
// at once as if it had been opened at the new size, and keeps what the child did on it.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {

// Draws nothing, like the null backend, with a screen whose size a test changes.
class TurningScreen : public Backend {
 public:
  TurningScreen(Vec2 size, std::shared_ptr<Vec2> shared) : size_(std::move(shared)) { *size_ = size; }
  std::string Init(const BackendOptions&) override { return ""; }
  Vec2 ScreenSize() const override { return *size_; }
  std::string DeviceKind() const override { return "Handheld"; }
  bool PollEvent(InputEvent&) override { return false; }
  void BeginFrame(Colour) override {}
  void DrawImage(const std::string&, const Rect&, Colour, bool, bool) override {}
  void DrawText(const std::string&, const Rect&, float, Colour, TextAlign) override {}
  void DrawRect(const Rect&, Colour, bool, float) override {}
  void Present() override {}
  bool Screenshot(const std::string&) override { return false; }
  int PlaySound(const std::string&, bool, float) override { return -1; }
  void StopSound(int) override {}
  void PauseAllSound(bool) override {}
  void StartTextInput() override {}
  void StopTextInput() override {}

 private:
  std::shared_ptr<Vec2> size_;
};

constexpr Vec2 kApaisada{1280, 800};
constexpr Vec2 kVertical{800, 1280};

class RelayoutTest : public Headless {
 protected:
  // What moves with the clock (the floating scenery, the hands that show how to play) stands
  // still, so that where things stand is the layout alone.
  void SetUp() override {
    Headless::SetUp();
    GameSettings::Get().movimientoReducido = true;
  }
  void TearDown() override {
    GameSettings::Get().movimientoReducido = false;
    Headless::TearDown();
  }
  void Open(const std::string& escena, Vec2 tamano) {
    engine.reset();
    Random::Seed(1234);  // the same board each time
    size = std::make_shared<Vec2>();
    engine = std::make_unique<Engine>(std::make_unique<TurningScreen>(tamano, size), 1.0f / 60.0f);
    engine->SetPixelsPerMm(6.0f);
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
    Frames(2);
    Parametros::parametros->SetGuardoABaseDeDatos(false);
    if (escena.rfind("escena_juego", 0) == 0) {
      const int nivel = std::stoi(escena.substr(12));
      Parametros::parametros->partida.nivel = nivel;
      Parametros::parametros->partida.vectorPosicionesInts.assign(static_cast<size_t>(CasillasDelNivel(nivel)), 0);
    }
    engine->LoadScene(escena);
    Frames(3);
    ASSERT_EQ(engine->ActiveSceneName(), escena);
  }
  void Turn(Vec2 tamano) {
    *size = tamano;
    InputEvent e;
    e.type = InputEvent::Type::Resized;
    engine->QueueEvent(e);
    Frames(2);
  }
  // Where every shown object of the screen stands, by its path of names.
  std::map<std::string, Rect> RectsByName() const {
    std::map<std::string, Rect> out;
    std::function<void(const SceneObject*, const std::string&)> walk = [&](const SceneObject* o, const std::string& at) {
      const std::string here = at + "/" + o->name;
      if (o->ActiveInHierarchy() && o->size.x > 0 && o->size.y > 0 && !out.count(here)) out[here] = engine->ScreenRect(o);
      for (const auto& c : o->Children()) walk(c.get(), here);
    };
    for (SceneObject* root : {engine->WorldRoot(), engine->UiRoot()})
      for (const auto& c : root->Children()) walk(c.get(), "");
    return out;
  }
  std::shared_ptr<Vec2> size;
};

bool RectsNear(const Rect& a, const Rect& b) {
  return std::abs(a.x - b.x) < 1 && std::abs(a.y - b.y) < 1 && std::abs(a.w - b.w) < 1 && std::abs(a.h - b.h) < 1;
}

// Every screen turned both ways shows what it shows when opened at the new size.
TEST_F(RelayoutTest, AScreenTurnedIsLaidOutAsIfOpenedThatWay) {
  const std::vector<std::string> escenas = {"escena_start", "escena_login", "escena_newUser", "escena_tutorial",
                                            "escena_menu", "escena_tienda", "escena_juego1", "escena_juego3"};
  for (const std::string& escena : escenas)
    for (const auto& [desde, hasta] : {std::pair{kApaisada, kVertical}, std::pair{kVertical, kApaisada}}) {
      SCOPED_TRACE(escena + (desde.x > desde.y ? " turned upright" : " turned on its side"));
      Open(escena, hasta);
      const std::map<std::string, Rect> esperado = RectsByName();
      Open(escena, desde);
      Turn(hasta);
      const std::map<std::string, Rect> visto = RectsByName();
      int distintos = 0;
      for (const auto& [donde, r] : esperado) {
        auto it = visto.find(donde);
        if (it == visto.end() || RectsNear(it->second, r)) continue;
        if (++distintos <= 5)
          ADD_FAILURE() << donde << " stands at " << it->second.x << "," << it->second.y << " " << it->second.w << "x"
                        << it->second.h << ", opened that way at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
      }
    }
}

// A turn keeps the screen's state: the name half typed stays, and so do the blocks in a level.
TEST_F(RelayoutTest, ATurnKeepsWhatTheChildDid) {
  Open("escena_login", kApaisada);
  SceneObject* nombre = O("nombre");
  ASSERT_NE(nombre, nullptr);
  TapObject(nombre);
  InputEvent e;
  e.type = InputEvent::Type::Text;
  e.text = "Ana";
  engine->QueueEvent(e);
  Frames();
  Turn(kVertical);
  EXPECT_EQ(O("nombre")->GetComponent<InputField>()->text, "Ana");
  EXPECT_TRUE(O("nombre")->GetComponent<InputField>()->Focused());
}

// Upright on a tablet the shop's shelf is all on the screen and the back button leaves the score
// bar's icon free.
TEST_F(RelayoutTest, TheShopUprightKeepsItsShelfOnTheScreenAndTheBarsIconFree) {
  for (bool girada : {false, true}) {
    SCOPED_TRACE(girada ? "turned upright" : "opened upright");
    Open("escena_tienda", girada ? kApaisada : kVertical);
    if (girada) Turn(kVertical);
    for (const char* estante : {"panelAccesorios", "panelColour", "panelSize"}) {
      O(estante)->SetActive(true);
      for (const auto& item : O(estante)->Children()) {
        const Rect r = engine->ScreenRect(item.get());
        EXPECT_GE(r.x, 0) << item->name;
        EXPECT_LE(r.x + r.w, kVertical.x) << item->name;
        EXPECT_LE(r.y + r.h, kVertical.y) << item->name;
      }
    }
    const Rect atras = engine->ScreenRect(O("botonAtras"));
    const Rect icono = engine->ScreenRect(O("iconoRoja"));
    EXPECT_TRUE(atras.x + atras.w <= icono.x || icono.x + icono.w <= atras.x || atras.y + atras.h <= icono.y ||
                icono.y + icono.h <= atras.y)
        << "the back button covers the red ant of the score bar";
  }
}

}  // namespace
