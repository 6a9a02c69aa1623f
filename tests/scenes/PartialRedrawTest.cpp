// The game as a window shows it: frames drawn in parts by the software renderer must look
// exactly like the same frame drawn whole, after every kind of change a child makes.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ant/ControladorAnt.h"
#include "match/Juego.h"
#include "platform/Backend.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "state/Parametros.h"
#include "support/Headless.h"
#include "support/Png.h"

namespace {

class PartialRedrawTest : public Headless {
 protected:
  void TearDown() override {
    GameSettings::Get() = GameSettings{};
    Headless::TearDown();
  }
  void Boot(int w, int h) {
    engine.reset();
    std::unique_ptr<Backend> b = MakeSdlBackend();
    BackendOptions o;
    o.headless = true;
    o.width = w;
    o.height = h;
    o.waitForPictures = false;  // as on a display: a picture not ready is drawn from a later frame
    ASSERT_EQ(b->Init(o), "");
    partial_ = dynamic_cast<PartialRedraw*>(b.get());
    backend_ = b.get();
    ASSERT_NE(partial_, nullptr);
    engine = std::make_unique<Engine>(std::move(b), 0.0f);  // real time: frames are drawn in parts
    RegisterScenes(*engine);
  }
  // Frames as a window runs them; the pointer stays where it last was, so the screen stays busy
  // and every change is drawn in the frame it happens.
  void Run(double seconds, bool busy = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      if (busy && !pressed_) Pointer(InputEvent::Type::PointerMove, at_);
      engine->Frame();
      engine->Render();
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    } while (std::chrono::steady_clock::now() < end);
  }
  void Press(Vec2 p, InputEvent::Type t) {
    at_ = p;
    pressed_ = t != InputEvent::Type::PointerUp;
    Pointer(t, p);
    engine->Frame();
    engine->Render();
  }
  void TapAt(const std::string& name) {
    SceneObject* o = O(name);
    ASSERT_NE(o, nullptr);
    Rect r = engine->ScreenRect(o);
    Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
    Press(p, InputEvent::Type::PointerDown);
    Press(p, InputEvent::Type::PointerUp);
  }
  void DragTo(const std::string& from, const std::string& to) {
    Rect a = engine->ScreenRect(O(from)), b = engine->ScreenRect(O(to));
    Vec2 p0{a.x + a.w / 2, a.y + a.h / 2}, p1{b.x + b.w / 2, b.y + b.h / 2};
    Press(p0, InputEvent::Type::PointerDown);
    for (int i = 1; i <= 10; ++i)
      Press({p0.x + (p1.x - p0.x) * i / 10.0f, p0.y + (p1.y - p0.y) * i / 10.0f}, InputEvent::Type::PointerMove);
    Press(p1, InputEvent::Type::PointerUp);
  }
  // The picture as drawn in parts, against the same frame drawn whole: the pixels that differ.
  // Compared a few frames after the change, with no input since, before any whole frame
  // could hide what the parts left behind.
  int Differing(const std::string& what) {
    Run(0.12, false);
    // A mark drawn behind the engine's back in a corner: a frame drawn in parts keeps it.
    const Rect corner{0, 0, 3, 3};
    partial_->RedrawOnly(&corner);
    backend_->BeginFrame(Colour::White());
    backend_->DrawRect(corner, {1, 0, 1, 1}, true, 0);
    backend_->Present();
    Run(0.04, false);
    const std::string parts = (dataDir / (what + "-parts.png")).string(), whole = (dataDir / (what + "-whole.png")).string();
    EXPECT_TRUE(engine->Screenshot(parts));
    engine->RedrawWhole();
    engine->Render();  // the same scene, not updated in between
    EXPECT_TRUE(engine->Screenshot(whole));
    PngPixels p, w;
    std::string error;
    EXPECT_TRUE(ReadPngPixels(parts, p, error)) << error;
    EXPECT_TRUE(ReadPngPixels(whole, w, error)) << error;
    if (p.w != w.w || p.h != w.h || p.w == 0) return -1;
    const unsigned char* m = p.At(1, 1);
    EXPECT_TRUE(m[0] == 255 && m[1] == 0 && m[2] == 255) << what << ": the frame was not drawn in parts";
    int n = 0, x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        if (x < 3 && y < 3) continue;
        const unsigned char *a = p.At(x, y), *b = w.At(x, y);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
          ++n;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      }
    if (n) ADD_FAILURE() << what << ": " << n << " pixels differ in [" << x0 << "," << y0 << " - " << x1 << "," << y1 << "]";
    return n;
  }

  PartialRedraw* partial_ = nullptr;
  Backend* backend_ = nullptr;
  Vec2 at_{1, 1};
  bool pressed_ = false;
};

// A picture the SVG rasteriser made in its own shape (a little smaller one way than shown) was
// stretched at every copy, and a part clipped through it was sampled differently from the whole
// frame: seams on the code panel and the ant's tile after a drop, a run, try again.
TEST_F(PartialRedrawTest, FramesDrawnInPartsLookLikeWholeOnesAfterTryAgainMovesAndPurchases) {
  for (Vec2 size : {Vec2{1280, 800}, Vec2{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(size.x)));
    Boot(static_cast<int>(size.x), static_cast<int>(size.y));
    GameSettings::Get().players = 1;
    GameSettings::Get().directScene = true;
    Random::Seed(4);
    engine->LoadSceneNow("escena_juego1");
    Parametros::parametros->partida.demostracionesVistas.push_back("hoja");
    Parametros::parametros->SetGuardoABaseDeDatos(false);
    Run(0.5);
    // Moves: a block into a slot, then from that slot to another.
    DragTo("flecha_abajo", "casilla_codigo_1");
    EXPECT_EQ(Differing("block-in"), 0);
    DragTo("flecha_abajo_en_casilla_codigo_1", "casilla_codigo_0");
    EXPECT_EQ(Differing("block-moved"), 0);
    // Three more, so the run goes through several slots, each glowing in turn.
    int slot = 1;
    for (const char* f : {"derecha", "arriba", "izquierda"}) {
      DragTo(std::string("flecha_") + f, "casilla_codigo_" + std::to_string(slot++));
      Run(0.2);
    }
    // A run through those slots, with no input while it goes (a calm screen), which does not
    // win; then try again.
    TapAt("botonFinFase2");
    for (int i = 0; i < 1000 && !(ControladorAnt::current->fin && !ControladorAnt::current->enJuego); ++i)
      Run(0.01, false);
    ASSERT_TRUE(Shown("botonOtraVez"));
    EXPECT_EQ(Differing("run-over"), 0);
    Run(0.7, false);  // try again takes taps a moment after it appears
    TapAt("botonOtraVez");
    ASSERT_TRUE(Shown("botonFinFase2"));
    EXPECT_EQ(Differing("try-again"), 0);
    Run(2.0, false);  // a calm screen draws its parts less often
    EXPECT_EQ(Differing("try-again-calm"), 0);

    // A purchase in the shop, by a roster child with points.
    Parametros* p = Parametros::parametros;
    p->roster.numeroDeUsuariosMasivos = 1;
    p->roster.hayUsuarios = true;
    p->roster.vectorNamesMasivo[0] = "Ana";
    p->roster.vectorScoresMasivo[0] = 100;
    p->ActualizarGuardarUsuarioActual(0);
    engine->LoadScene("escena_tienda");
    Run(0.6);
    TapAt("panelAccesorios_0");
    EXPECT_EQ(Differing("trying-on"), 0);
    TapAt("botonSi");
    EXPECT_EQ(Differing("bought"), 0);
    TapAt("panelAccesorios_4");  // too few points now
    EXPECT_EQ(Differing("too-few-points"), 0);
  }
}

// What the benchmarks time as the first complete picture: on a display the frame that builds a
// scene presents nothing, and the first picture said to be complete after a scene load (its
// pictures made anew, so some are still coming) already has every picture the screen shows:
// drawn again whole once every raster is long done, it is the same picture.
TEST_F(PartialRedrawTest, TheFirstCompletePictureAfterALoadHasEveryPictureOfTheScreen) {
  Boot(1920, 1080);
  Random::Seed(4);
  engine->LoadSceneNow("escena_start");
  Run(0.3, false);
  engine->LoadScene("escena_menu");
  engine->Frame();
  engine->Render();
  EXPECT_FALSE(engine->Presented()) << "the frame that built the menu presented";
  EXPECT_FALSE(engine->ShowedCompletePicture());
  bool complete = false;
  int frames = 0;
  for (; frames < 500 && !complete; ++frames) {
    engine->Frame();
    engine->Render();
    if (frames == 0) {
      EXPECT_TRUE(engine->Presented()) << "the frame after the build drew nothing";
    }
    complete = engine->ShowedCompletePicture();
    if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  ASSERT_TRUE(complete) << "no complete picture in 500 frames";
  const std::string first = (dataDir / "first-complete.png").string(), later = (dataDir / "later.png").string();
  ASSERT_TRUE(engine->Screenshot(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  engine->RedrawWhole();
  engine->Render();  // the same scene, not updated in between
  ASSERT_TRUE(engine->Screenshot(later));
  PngPixels a, b;
  std::string error;
  ASSERT_TRUE(ReadPngPixels(first, a, error)) << error;
  ASSERT_TRUE(ReadPngPixels(later, b, error)) << error;
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  EXPECT_TRUE(a.rgb == b.rgb) << "the picture said to be complete (after " << frames
                              << " frames) lacked something drawn later";
}

}  // namespace
