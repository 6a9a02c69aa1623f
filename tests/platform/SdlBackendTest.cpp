#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "platform/Backend.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SdlBackend.h"
#include "platform/Synth.h"
#include "platform/Widgets.h"

namespace fs = std::filesystem;

namespace {

// Channels run from 0 to 255 but are held as int, so that differences taken between two colours
// can go below zero.
struct Rgb {
  int r, g, b;
};

// Each channel is judged on its own and the bound is included: with tolerance 3, 125 matches 128
// and 124 does not. A tolerance of 0 asks for the exact colour; the default leaves room for
// rounding and smoothed edges.
bool Near(Rgb a, Rgb b, int tolerance = 10) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A screenshot read back from its PNG file.
class Shot {
 public:
  // A failed load leaves the surface null, so Ok() has to be checked before the size or a pixel is
  // asked for.
  explicit Shot(const std::string& path) {
    if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
      // The conversion fixes the byte order to R, G, B, A whatever format the PNG was loaded in;
      // At() relies on that. It makes a new surface, which is why the loaded one is freed
      // separately.
      surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
      SDL_FreeSurface(loaded);
    }
  }
  // SDL_FreeSurface accepts null, so a shot that failed to load needs no special case.
  ~Shot() { SDL_FreeSurface(surface_); }
  // The class owns its surface: a copy would free the same one twice.
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool Ok() const { return surface_ != nullptr; }
  int Width() const { return surface_->w; }
  int Height() const { return surface_->h; }
  // Rows are found by the pitch, since a surface may pad them beyond width * 4 bytes. There is no
  // bounds check, so callers must stay inside Width() and Height(). Alpha is dropped.
  Rgb At(int x, int y) const {
    const Uint8* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return {p[0], p[1], p[2]};
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

const Rgb kWhite{255, 255, 255};

// The clips the tests play: two short ones, a long loop (made last, like a program's music), one
// read from a file (like a spoken prompt, made only when asked for) and two that cannot be made.
std::vector<SoundClip> TestClips() {
  auto tone = [](double seconds, double freq, bool loop) {
    return [=](int rate) {
      synth::Track t(rate, seconds, loop);
      t.Add({.length = seconds, .freq = freq});
      return t.Finish(0.4);
    };
  };
  return {{"tick", false, tone(0.03, 2000, false), ""},
          {"boop", false, tone(0.2, 300, false), ""},
          {"tune", true, tone(20, 440, true), ""},
          {"said", false, tone(0.5, 500, false), "said.wav"},
          {"spoilt", false, [](int) { return std::vector<float>{}; }, "spoilt.wav"},
          {"silent", false, [](int) { return std::vector<float>{}; }, ""},
          {"no recipe", false, nullptr, ""}};
}

class SdlBackendTest : public ::testing::Test {
 protected:
  // The log is shared by the tests of a run, so it is emptied here: counts such as "reported once"
  // would otherwise include lines from an earlier test. The echo is off because several tests
  // provoke complaints on purpose.
  void SetUp() override {
    Log::SetEcho(false);
    Log::Clear();
    // The random suffix keeps two runs on one machine out of each other's folders.
    dir_ = fs::temp_directory_path() / ("zorvik_sdl_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    backend_ = MakeSdlBackend();
    BackendOptions o;
    o.width = 320;
    o.height = 200;
    o.headless = true;
    o.title = "Backend test";
    o.clips = TestClips();
    // Init answers with an error text, and an empty one means success.
    ASSERT_EQ(backend_->Init(o), "");
    // Events raised by opening the window are thrown away, so the input tests see just what they
    // push themselves.
    Drain();
  }
  // The backend goes before the folder its pictures came from. In a test that moved the backend
  // into an engine the pointer is already null and the reset does nothing. The error code keeps a
  // failed removal from throwing.
  void TearDown() override {
    backend_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    Log::SetEcho(true);
  }

  // The cast is unchecked: it holds because SetUp fills backend_ from MakeSdlBackend, and it must
  // not be used once a test has moved backend_ away.
  sdl::SdlBackend& Sdl() { return static_cast<sdl::SdlBackend&>(*backend_); }

  // Polls until the queue is empty and returns the events in the order they came. The sound tests
  // also call it just to keep the backend polled while the music is being made.
  std::vector<InputEvent> Drain() {
    std::vector<InputEvent> events;
    InputEvent e;
    while (backend_->PollEvent(e)) events.push_back(e);
    return events;
  }

  // Writes a file into the test folder and returns its path.
  std::string Write(const std::string& name, const std::string& contents) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps the bytes as given, which the deliberately broken pictures need. The
    // unnamed stream closes at the end of the statement, so the file is complete before its path
    // is used.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  // Draws one frame on white and reads it back from a screenshot.
  std::unique_ptr<Shot> Capture(const std::function<void(Backend&)>& draw) {
    backend_->BeginFrame(Colour::White());
    draw(*backend_);
    backend_->Present();
    std::string path = (dir_ / "shot.png").string();
    EXPECT_TRUE(backend_->Screenshot(path));
    auto shot = std::make_unique<Shot>(path);
    EXPECT_TRUE(shot->Ok()) << IMG_GetError();
    return shot;
  }

  // One frame as the engine runs it: its events, then its picture shown.
  void ShowFrame() {
    Drain();
    backend_->BeginFrame(Colour::White());
    backend_->Present();
  }
  // Frames go by until `done` holds (clips are made on a worker once a frame has been shown).
  bool FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      ShowFrame();
      if (done()) return true;
      SDL_Delay(2);
    }
    return false;
  }
  // The music is made on a worker after the first frame and starts once it is ready: waits for
  // that moment, so what follows sees every clip made.
  void WaitForTheMusic() {
    int voice = backend_->PlaySound("tune", true, 0);
    ASSERT_GE(voice, 0);
    ASSERT_TRUE(FramesUntil([&] { return Sdl().ChannelsPlaying() == 1; })) << "the music never started";
    backend_->StopSound(voice);
  }

  // Counts lines, not occurrences, and matches any part of a line. A test must therefore pick a
  // word that no unrelated message contains.
  int LogLinesWith(const std::string& word) {
    return static_cast<int>(std::count_if(Log::Lines().begin(), Log::Lines().end(),
                                          [&](const std::string& l) { return l.find(word) != std::string::npos; }));
  }

  fs::path dir_;
  // Owned by the fixture until a test moves it into an Engine; after that the helpers that
  // dereference it can't be used.
  std::unique_ptr<Backend> backend_;
};

TEST_F(SdlBackendTest, ReportsTheScreenInPixels) {
  EXPECT_EQ(backend_->ScreenSize().x, 320);
  EXPECT_EQ(backend_->ScreenSize().y, 200);
  EXPECT_EQ(backend_->DeviceKind(), "Desktop");
  // An empty frame is enough here: the size of the PNG shows that the screenshot covers the whole
  // screen at one pixel per unit.
  auto shot = Capture([](Backend&) {});
  EXPECT_EQ(shot->Width(), 320);
  EXPECT_EQ(shot->Height(), 200);
}

// Quadrants of the test picture: red, blue / green, white.
const char* kQuadrantSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
    R"(<rect x="0" y="0" width="50" height="50" fill="#ff0000"/>)"
    R"(<rect x="50" y="0" width="50" height="50" fill="#0000ff"/>)"
    R"(<rect x="0" y="50" width="50" height="50" fill="#00ff00"/>)"
    R"(<rect x="50" y="50" width="50" height="50" fill="#ffffff"/>)"
    R"(</svg>)";

// Paints the screen red, then redraws two rectangles in one frame, so that each pixel tells what
// reached it: red was left alone, white was cleared, green was cleared and drawn on.
TEST_F(SdlBackendTest, PartsRedrawnLeaveTheRestOfThePictureAsItWas) {
  auto* partial = dynamic_cast<PartialRedraw*>(backend_.get());
  ASSERT_NE(partial, nullptr);
  ASSERT_TRUE(partial->KeepsPicture());
  const Rgb red{255, 0, 0}, green{0, 255, 0};
  Capture([](Backend& b) { b.DrawRect({0, 0, 320, 200}, {1, 0, 0, 1}, true, 0); });
  // Two parts in one frame: each is cleared (white), and drawing reaches nothing else.
  const Rect first{10, 10, 20, 20}, second{200, 100, 40, 40};
  // The first part is set before the frame begins and the second in the middle of it, inside the
  // callback. The green rectangle comes after the switch, so the first part is cleared but gets no
  // green.
  partial->RedrawOnly(&first);
  std::unique_ptr<Shot> shot = Capture([&](Backend& b) {
    partial->RedrawOnly(&second);
    b.DrawRect({0, 0, 220, 200}, {0, 1, 0, 1}, true, 0);
  });
  struct Probe {
    int x, y;
    Rgb expected;
  };
  // The green spans x 0 to 219 and the second part x 200 to 239, so 205 is green while 230 is
  // merely cleared. The first part ends before 30, so 31,31 keeps its red.
  for (const Probe& p : {Probe{15, 15, kWhite}, Probe{5, 5, red}, Probe{31, 31, red}, Probe{205, 105, green},
                         Probe{230, 130, kWhite}, Probe{150, 150, red}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_TRUE(Near(shot->At(p.x, p.y), p.expected, 0)) << shot->At(p.x, p.y);
  }
  // A whole frame after them draws everywhere again.
  partial->RedrawOnly(nullptr);
  shot = Capture([](Backend&) {});
  EXPECT_TRUE(Near(shot->At(5, 5), kWhite, 0));
  EXPECT_TRUE(Near(shot->At(150, 150), kWhite, 0));
}

TEST_F(SdlBackendTest, AFrameDrawnInPartsLooksLikeTheSameFrameDrawnWhole) {
  // Pictures of the shape they are shown in, so their rasters are copied as they are.
  const std::string quadrants = Write(
      "wide.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">)"
      R"(<rect x="0" y="0" width="160" height="100" fill="#ff0000"/><rect x="160" y="0" width="160" height="100" fill="#0000ff"/>)"
      R"(<rect x="0" y="100" width="160" height="100" fill="#00ff00"/><circle cx="250" cy="150" r="40" fill="#303030"/>)"
      R"(</svg>)");
  const std::string ball = Write(
      "ball.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
      R"(<circle cx="20" cy="20" r="18" fill="#ffaa00" fill-opacity="0.7" stroke="#202060" stroke-width="3"/>)"
      R"(</svg>)");
  auto name = [](const std::string& path) { return path.substr(0, path.size() - 4); };
  auto* partial = dynamic_cast<PartialRedraw*>(backend_.get());
  ASSERT_NE(partial, nullptr);
  Backend* backend = backend_.get();
  Engine engine(std::move(backend_), 0.0f);  // real time: frames are drawn in parts where they can be
  SceneObject *a = nullptr, *b = nullptr, *c = nullptr, *card = nullptr;
  engine.RegisterScene("scene", [&](Engine& e) {
    auto add = [&](const char* id, const std::string& picture, Vec3 pos, Vec2 size) {
      SceneObject* o = e.CreateObject(id, nullptr, Space::Ui);
      o->localPosition = pos;
      o->size = size;
      if (!picture.empty()) o->AddComponent<Image>(name(picture));
      return o;
    };
    add("bg", quadrants, {0, 0, 0}, {320, 200});
    card = add("card", "", {-40.4f, 3.3f, 0}, {180.6f, 140.2f});
    card->AddComponent<Panel>(Colour{1, 1, 1, 0.75f}, 12.5f);
    a = add("a", ball, {-60.3f, 20.6f, 0}, {40.3f, 40.3f});
    b = add("b", ball, {60.2f, -30.7f, 0}, {50.4f, 50.4f});
    c = add("c", ball, {0.4f, -60.2f, 0}, {30.6f, 30.6f});
  });
  engine.LoadSceneNow("scene");
  auto frame = [&](InputEvent::Type type) {
    InputEvent e;  // input keeps the screen busy: every change is drawn in the frame it happens
    e.type = type;
    e.position = {319, 199};
    engine.QueueEvent(e);
    engine.Frame();
    engine.Render();
  };
  frame(InputEvent::Type::Resized);
  const Rgb marker{255, 0, 255};
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a picture moved by fractions of a pixel", [&] { a->localPosition = a->localPosition + Vec3{7.4f, -3.3f, 0}; }},
      {"a picture grew", [&] { b->localScale = {1.07f, 1.07f, 1}; }},
      {"a picture hidden", [&] { c->SetActive(false); }},
      {"a picture shown while another moved", [&] {
         c->SetActive(true);
         a->localPosition = a->localPosition + Vec3{-3.6f, 5.2f, 0};
       }},
      {"the translucent card moved under the pictures", [&] { card->localPosition = card->localPosition + Vec3{2.5f, -1.5f, 0}; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A mark in a corner that no step touches, drawn behind the engine's back: a frame drawn in
    // parts keeps it, a whole one clears it.
    const Rect corner{0, 0, 4, 4};
    partial->RedrawOnly(&corner);
    backend->BeginFrame(Colour::White());
    backend->DrawRect(corner, {1, 0, 1, 1}, true, 0);
    backend->Present();
    step.change();
    frame(InputEvent::Type::PointerMove);
    const std::string inParts = (dir_ / "parts.png").string(), whole = (dir_ / "whole.png").string();
    ASSERT_TRUE(engine.Screenshot(inParts));
    frame(InputEvent::Type::Resized);  // the same frame, drawn whole
    ASSERT_TRUE(engine.Screenshot(whole));
    Shot p(inParts), w(whole);
    ASSERT_TRUE(p.Ok() && w.Ok());
    EXPECT_TRUE(Near(p.At(1, 1), marker, 0)) << "the frame was not drawn in parts";
    int differing = 0;
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) {
        if (x < 4 && y < 4) continue;
        Rgb pc = p.At(x, y), wc = w.At(x, y);
        if (pc.r != wc.r || pc.g != wc.g || pc.b != wc.b) ++differing;
      }
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(SdlBackendTest, PicturesAreDrawnWithTheirTintAndFlips) {
  std::string path = Write("quadrants.svg", kQuadrantSvg);
  std::string picture = path.substr(0, path.size() - 4);
  const Rgb quadrant[2][2] = {{{255, 0, 0}, {0, 0, 255}}, {{0, 255, 0}, {255, 255, 255}}};
  struct Case {
    const char* what;
    Rect dst;
    bool flipX, flipY;
    Colour tint;
  };
  const Case cases[] = {
      {"plain", {10, 10, 60, 60}, false, false, Colour::White()},
      {"flipped across", {80, 10, 60, 60}, true, false, Colour::White()},
      {"flipped upside down", {150, 10, 60, 60}, false, true, Colour::White()},
      {"both flips", {220, 10, 60, 60}, true, true, Colour::White()},
      {"red tint", {10, 100, 60, 60}, false, false, Colour::Red()},
      {"wide", {80, 100, 160, 60}, false, false, Colour::White()},
  };
  auto shot = Capture([&](Backend& b) {
    for (const Case& c : cases) b.DrawImage(picture, c.dst, c.tint, c.flipX, c.flipY);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 2; ++col) {
        Rgb src = quadrant[c.flipY ? 1 - row : row][c.flipX ? 1 - col : col];
        Rgb want{static_cast<int>(src.r * c.tint.r), static_cast<int>(src.g * c.tint.g),
                 static_cast<int>(src.b * c.tint.b)};
        // Just inside each corner of the quadrant: the picture fills the whole rectangle.
        float qx = c.dst.x + col * c.dst.w / 2, qy = c.dst.y + row * c.dst.h / 2;
        for (auto [fx, fy] : {std::pair{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}}) {
          int x = static_cast<int>(qx + fx * c.dst.w / 2), y = static_cast<int>(qy + fy * c.dst.h / 2);
          EXPECT_TRUE(Near(shot->At(x, y), want)) << "quadrant " << row << "," << col << " at " << x << "," << y
                                                  << ": " << shot->At(x, y) << " wanted " << want;
        }
      }
    }
  }
  // Outside the pictures the background is untouched.
  EXPECT_TRUE(Near(shot->At(5, 5), kWhite));
  EXPECT_TRUE(Near(shot->At(300, 180), kWhite));
}

// A picture much larger than the screen is rasterised only where it shows (in bands, on several
// threads): what shows must be the same part of the picture, flipped or not, however its root
// element is written, and also once it starts to move.
TEST_F(SdlBackendTest, LargePicturesShowTheRightPartOfThemselves) {
  // Each case its own file, so each starts unmoved, but for the two that move the first.
  const std::string plain = Write("big.svg", kQuadrantSvg);
  const std::string across = Write("big_across.svg", kQuadrantSvg);
  const std::string down = Write("big_down.svg", kQuadrantSvg);
  const std::string wide = Write("big_wide.svg", kQuadrantSvg);
  const std::string shifted = Write("big_shifted.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='-50 -50 100 100'>"
      "<rect x='-50' y='-50' width='50' height='50' fill='#ff0000'/>"
      "<rect x='0' y='-50' width='50' height='50' fill='#0000ff'/>"
      "<rect x='-50' y='0' width='50' height='50' fill='#00ff00'/>"
      "<rect x='0' y='0' width='50' height='50' fill='#ffffff'/></svg>");
  const Rgb quadrant[2][2] = {{{255, 0, 0}, {0, 0, 255}}, {{0, 255, 0}, {255, 255, 255}}};
  struct Case {
    const char* what;
    std::string file;
    Rect dst;  // the quadrants meet at (dst.x + dst.w / 2, dst.y + dst.h / 2)
    bool flipX, flipY;
  };
  const Case cases[] = {
      {"plain", plain, {-400, -400, 1000, 1000}, false, false},
      {"flipped across", across, {-400, -400, 1000, 1000}, true, false},
      {"flipped upside down", down, {-400, -300, 1000, 1000}, false, true},
      {"viewBox only, not at 0,0", shifted, {-400, -400, 1000, 1000}, false, false},
      {"moved a little", plain, {-380, -410, 1000, 1000}, false, false},
      {"moved again: drawn whole", plain, {-300, -450, 1000, 1000}, true, false},
      {"wider than tall", wide, {-900, -300, 2000, 600}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string picture = c.file.substr(0, c.file.size() - 4);
    auto shot = Capture([&](Backend& b) { b.DrawImage(picture, c.dst, Colour::White(), c.flipX, c.flipY); });
    const int cx = static_cast<int>(c.dst.x + c.dst.w / 2), cy = static_cast<int>(c.dst.y + c.dst.h / 2);
    for (auto [x, y] : {std::pair{1, 1}, {cx - 4, cy - 4}, {cx + 4, cy - 4}, {cx - 4, cy + 4}, {cx + 4, cy + 4},
                        {318, 198}, {318, 1}, {1, 198}}) {
      if (x < 0 || y < 0 || x >= 320 || y >= 200) continue;
      const int col = x < cx ? 0 : 1, row = y < cy ? 0 : 1;
      const Rgb want = quadrant[c.flipY ? 1 - row : row][c.flipX ? 1 - col : col];
      EXPECT_TRUE(Near(shot->At(x, y), want)) << "at " << x << "," << y << ": " << shot->At(x, y) << " wanted " << want;
    }
  }
  EXPECT_EQ(LogLinesWith("big"), 0) << "no picture reported as broken";
}

TEST_F(SdlBackendTest, MissingOrBrokenPicturesAreReportedOnceAndDrawnAsPlaceholders) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: no file at all
  };
  const Case cases[] = {{"nothing_here", nullptr},
                        {"garbage", "\x01\x02 this is not a picture <svg"},
                        {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.contents) Write(std::string(c.name) + ".svg", c.contents);
    std::string picture = (dir_ / c.name).string();
    for (int frame = 0; frame < 2; ++frame) {
      auto shot = Capture([&](Backend& b) { b.DrawImage(picture, {100, 50, 80, 80}, Colour::White(), false, false); });
      EXPECT_FALSE(Near(shot->At(140, 90), kWhite, 2)) << "no placeholder drawn";
    }
    EXPECT_EQ(LogLinesWith(c.name), 1);
  }
  // Asset names that do not exist behave the same.
  Capture([](Backend& b) { b.DrawImage("no_such_picture_anywhere", {0, 0, 40, 40}, Colour::White(), false, false); });
  EXPECT_EQ(LogLinesWith("no_such_picture_anywhere"), 1);
}

TEST_F(SdlBackendTest, PngIsUsedWhenThereIsNoSvg) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 200, 0, 255));
  ASSERT_EQ(IMG_SavePNG(s, (dir_ / "green.png").string().c_str()), 0);
  SDL_FreeSurface(s);
  auto shot = Capture([&](Backend& b) {
    b.DrawImage((dir_ / "green").string(), {40, 40, 64, 64}, Colour::White(), false, false);
  });
  EXPECT_TRUE(Near(shot->At(72, 72), {0, 200, 0})) << shot->At(72, 72);
}

// The extent of the dark pixels of a screenshot.
struct Ink {
  // The limits start inverted, so the first dark pixel replaces all four. With no dark pixel maxX
  // stays -1, which Any() tests; the other values mean nothing then, so callers check it first.
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  bool Any() const { return maxX >= 0; }
};
// Looks at the red channel alone, which suits black text on white. Faint pixels on the smoothed
// edges stay above 100 and are left out, so the extent can be slightly narrower than the text.
Ink FindInk(const Shot& shot) {
  Ink ink;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      if (shot.At(x, y).r < 100) {
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}

TEST_F(SdlBackendTest, TextIsAlignedAndCentredInItsBox) {
  const Rect box{20, 100, 280, 60};
  struct Case {
    TextAlign align;
    const char* what;
  };
  for (const Case& c : {Case{TextAlign::Left, "left"}, Case{TextAlign::Centre, "centre"}, Case{TextAlign::Right, "right"}}) {
    SCOPED_TRACE(c.what);
    auto shot = Capture([&](Backend& b) { b.DrawText("Hola Ñandú", box, 28, Colour::Black(), c.align); });
    Ink ink = FindInk(*shot);
    ASSERT_TRUE(ink.Any());
    EXPECT_GE(ink.minX, box.x);
    EXPECT_LE(ink.maxX, box.x + box.w);
    EXPECT_GT(ink.maxX - ink.minX, 60) << "the text is too small";
    float middleY = (ink.minY + ink.maxY) / 2.0f;
    EXPECT_NEAR(middleY, box.y + box.h / 2, 8);
    if (c.align == TextAlign::Left) {
      EXPECT_LE(ink.minX - box.x, 6);
    } else if (c.align == TextAlign::Right) {
      EXPECT_LE(box.x + box.w - ink.maxX, 6);
    } else {
      EXPECT_NEAR((ink.minX + ink.maxX) / 2.0f, box.x + box.w / 2, 4);
    }
  }
}

TEST_F(SdlBackendTest, TextTooWideForItsBoxIsShrunkToFit) {
  const Rect box{100, 80, 120, 40};
  auto shot = Capture([&](Backend& b) {
    b.DrawText("A sentence far too long for this little box", box, 32, Colour::Black(), TextAlign::Centre);
  });
  Ink ink = FindInk(*shot);
  ASSERT_TRUE(ink.Any());
  EXPECT_GE(ink.minX, box.x - 1);
  EXPECT_LE(ink.maxX, box.x + box.w + 1);
  EXPECT_GT(ink.maxX - ink.minX, box.w * 0.8f) << "shrunk more than needed";
}

TEST_F(SdlBackendTest, TextColourAndOddInputs) {
  auto shot = Capture([](Backend& b) {
    b.DrawText("MMMM", {10, 10, 200, 60}, 48, {0, 0, 1, 1}, TextAlign::Left);
    // None of these may crash or draw anything.
    b.DrawText("", {10, 100, 200, 60}, 30, Colour::Black(), TextAlign::Left);
    b.DrawText("x", {10, 100, 200, 60}, NAN, Colour::Black(), TextAlign::Left);
    b.DrawText("x", {10, 100, 200, 60}, 1e9f, Colour::Black(), TextAlign::Left);
    b.DrawText("\xff\xfe broken \xc3", {10, 100, 200, 60}, 30, Colour::Black(), TextAlign::Left);
    b.DrawText(std::string(100000, 'W'), {10, 100, 200, 60}, 30, Colour::Black(), TextAlign::Left);
  });
  bool blue = false;
  for (int y = 10; y < 70 && !blue; ++y)
    for (int x = 10; x < 210 && !blue; ++x) blue = Near(shot->At(x, y), {0, 0, 255}, 30);
  EXPECT_TRUE(blue);
}

// Letters the main font lacks come from the fallback fonts: each script draws letters of its
// own, unlike characters no font has, which draw the missing-letter box.
TEST_F(SdlBackendTest, EveryScriptDrawsItsOwnLetters) {
  const Rect box{10, 60, 300, 80};
  // The pixels a text leaves not white, as a mask, and their colours.
  auto ink = [&](const std::string& text, Colour colour, std::vector<Rgb>* pixels) {
    auto shot = Capture([&](Backend& b) { b.DrawText(text, box, 48, colour, TextAlign::Left); });
    std::vector<bool> mask(static_cast<size_t>(shot->Width() * shot->Height()));
    for (int y = 0; y < shot->Height(); ++y)
      for (int x = 0; x < shot->Width(); ++x) {
        const Rgb p = shot->At(x, y);
        if (Near(p, kWhite, 40)) continue;
        mask[static_cast<size_t>(y * shot->Width() + x)] = true;
        if (pixels) pixels->push_back(p);
      }
    return mask;
  };
  auto count = [](const std::vector<bool>& m) { return std::count(m.begin(), m.end(), true); };
  // Characters that no font has: boxes, as many as the letters of each case.
  const std::string none = "\U0010FFFD";
  struct Case {
    const char* what;
    std::string text;
    std::string boxes;
  };
  for (const Case& c : {Case{"Cyrillic", "Миша", none + none + none + none}, Case{"Chinese", "小明", none + none},
                        Case{"emoji", "🐜🐞", none + none}}) {
    SCOPED_TRACE(c.what);
    const std::vector<bool> boxes = ink(c.boxes, Colour::Black(), nullptr);
    const std::vector<bool> drawn = ink(c.text, Colour::Black(), nullptr);
    ASSERT_GT(count(boxes), 0);
    EXPECT_GT(count(drawn), 50) << "nothing drawn";
    long both = 0, either = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      both += drawn[i] && boxes[i];
      either += drawn[i] || boxes[i];
    }
    EXPECT_LT(static_cast<double>(both) / static_cast<double>(either), 0.5) << "drawn like missing-letter boxes";
  }
  // Emoji keep their colours whatever the text's colour: an ant drawn in black is not black.
  std::vector<Rgb> pixels;
  ink("🐜🐞", Colour::Black(), &pixels);
  const long coloured = std::count_if(pixels.begin(), pixels.end(), [](Rgb p) {
    return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60;
  });
  EXPECT_GT(coloured, 50) << "the emoji lost their colours";
  // A text of several fonts still takes the colour it is drawn in.
  pixels.clear();
  ink("Ana Миша", {0, 0, 1, 1}, &pixels);
  EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](Rgb p) { return Near(p, {0, 0, 255}, 40); }));
}

TEST_F(SdlBackendTest, RectanglesFilledOutlinedRoundedAndBlended) {
  auto shot = Capture([](Backend& b) {
    b.DrawRect({20, 20, 100, 60}, Colour::Red(), true, 20);
    b.DrawRect({150, 20, 100, 60}, {0, 0, 1, 1}, false, 0);
    b.DrawRect({20, 110, 100, 60}, {0, 0, 1, 1}, false, 15);
    b.DrawRect({150, 110, 140, 80}, {0, 0, 0, 0.5f}, true, 16);
  });
  // Filled and rounded: the corner stays clear, the middle and the straight edges are filled.
  EXPECT_TRUE(Near(shot->At(21, 21), kWhite));
  EXPECT_TRUE(Near(shot->At(70, 50), {255, 0, 0}));
  EXPECT_TRUE(Near(shot->At(70, 21), {255, 0, 0}));
  EXPECT_TRUE(Near(shot->At(21, 50), {255, 0, 0}));
  // Outlined: the sides are drawn, the inside is not.
  EXPECT_TRUE(Near(shot->At(150, 50), {0, 0, 255}));
  EXPECT_TRUE(Near(shot->At(200, 20), {0, 0, 255}));
  EXPECT_TRUE(Near(shot->At(200, 50), kWhite));
  EXPECT_TRUE(Near(shot->At(20, 140), {0, 0, 255}));
  EXPECT_TRUE(Near(shot->At(70, 140), kWhite));
  EXPECT_TRUE(Near(shot->At(21, 111), kWhite));
  // Half-transparent black over white is an even grey: no seams where the parts meet, edges and
  // the insides of the corners included.
  for (int y = 110; y < 190; ++y)
    for (int x = 150; x < 290; ++x) {
      const int dx = x < 166 ? 166 - x : x >= 274 ? x - 273 : 0, dy = y < 126 ? 126 - y : y >= 174 ? y - 173 : 0;
      if (dx * dx + dy * dy > 14 * 14) continue;  // near the rounded edge
      ASSERT_TRUE(Near(shot->At(x, y), {128, 128, 128}, 3)) << x << "," << y << ": " << shot->At(x, y);
    }
  EXPECT_TRUE(Near(shot->At(150, 110), kWhite));
  EXPECT_TRUE(Near(shot->At(289, 189), kWhite));
}

TEST_F(SdlBackendTest, ScreenshotIntoAMissingFolderFails) {
  backend_->BeginFrame(Colour::White());
  backend_->Present();
  EXPECT_FALSE(backend_->Screenshot((dir_ / "no" / "such" / "folder" / "shot.png").string()));
}

// ---------------------------------------------------------------- input

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
  } else {
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
    e.button.which = which;
  }
  return e;
}

// Finger positions are fractions of the window, not pixels: on this screen 0.5, 0.25 is the point
// 160,50.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event Key(SDL_Keycode key, Uint32 type = SDL_KEYDOWN, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

SDL_Event Window(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

SDL_Event TextTyped(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Cuts the text to the event's fixed buffer and always ends it with a zero, so a long string
  // can't run past it.
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  return e;
}

SDL_Event Quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

std::string Describe(const InputEvent& e) {
  using T = InputEvent::Type;
  auto at = [&](const char* name) {
    return std::string(name) + " " + std::to_string(static_cast<int>(std::lround(e.position.x))) + "," +
           std::to_string(static_cast<int>(std::lround(e.position.y)));
  };
  switch (e.type) {
    case T::PointerDown: return at("down");
    case T::PointerMove: return at("move");
    case T::PointerUp: return at("up");
    case T::Touches: return "touches " + std::to_string(e.touches);
    case T::Text: return "text " + e.text;
    case T::Key: return "key " + e.text;
    case T::KeyUp: return "keyup " + e.text;
    case T::Quit: return "quit";
    case T::Resized: return "resized";
    case T::Hidden: return "hidden";
    case T::Shown: return "shown";
  }
  return "?";
}

TEST_F(SdlBackendTest, SdlEventsBecomeInputEvents) {
  backend_->StartTextInput();
  struct Step {
    const char* what;
    SDL_Event event;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      {"left press", Mouse(SDL_MOUSEBUTTONDOWN, 10, 20), {"down 10,20"}},
      {"mouse move", Mouse(SDL_MOUSEMOTION, 30, 40), {"move 30,40"}},
      {"left release", Mouse(SDL_MOUSEBUTTONUP, 31, 41), {"up 31,41"}},
      {"right press", Mouse(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_RIGHT), {}},
      {"press made from a touch", Mouse(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), {}},
      {"move made from a touch", Mouse(SDL_MOUSEMOTION, 10, 20, 0, SDL_TOUCH_MOUSEID), {}},
      {"first finger", Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f), {"touches 1", "down 160,50"}},
      {"second finger", Finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f), {"touches 2"}},
      {"second finger moves", Finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f), {}},
      {"first finger moves", Finger(SDL_FINGERMOTION, 7, 0.25f, 0.5f), {"move 80,100"}},
      {"first finger lifts", Finger(SDL_FINGERUP, 7, 0.25f, 0.5f), {"up 80,100", "touches 1"}},
      {"second finger lifts", Finger(SDL_FINGERUP, 8, 0.2f, 0.2f), {"touches 0"}},
      {"a finger on an empty screen", Finger(SDL_FINGERDOWN, 9, 1.0f, 1.0f), {"touches 1", "down 320,200"}},
      {"it lifts", Finger(SDL_FINGERUP, 9, 1.0f, 1.0f), {"up 320,200", "touches 0"}},
      {"text", TextTyped("ñ"), {"text ñ"}},
      {"return", Key(SDLK_RETURN), {"key Return"}},
      {"keypad enter", Key(SDLK_KP_ENTER), {"key Return"}},
      {"backspace", Key(SDLK_BACKSPACE), {"key Backspace"}},
      {"escape", Key(SDLK_ESCAPE), {"key Escape"}},
      {"another key", Key(SDLK_a), {}},
      {"return let go", Key(SDLK_RETURN, SDL_KEYUP), {"keyup Return"}},
      {"space", Key(SDLK_SPACE), {"key Space"}},
      {"space held: one press", Key(SDLK_SPACE, SDL_KEYDOWN, KMOD_NONE, 1), {}},
      {"return held: one press", Key(SDLK_RETURN, SDL_KEYDOWN, KMOD_NONE, 1), {}},
      {"space let go", Key(SDLK_SPACE, SDL_KEYUP), {"keyup Space"}},
      {"tab", Key(SDLK_TAB), {"key Tab"}},
      {"shift and tab", Key(SDLK_TAB, SDL_KEYDOWN, KMOD_LSHIFT), {"key Shift+Tab"}},
      {"tab held repeats", Key(SDLK_TAB, SDL_KEYDOWN, KMOD_NONE, 1), {"key Tab"}},
      {"left", Key(SDLK_LEFT), {"key Left"}},
      {"right held repeats", Key(SDLK_RIGHT, SDL_KEYDOWN, KMOD_NONE, 1), {"key Right"}},
      {"up", Key(SDLK_UP), {"key Up"}},
      {"down", Key(SDLK_DOWN), {"key Down"}},
      {"another key let go", Key(SDLK_a, SDL_KEYUP), {}},
      {"resized", Window(SDL_WINDOWEVENT_RESIZED), {"resized"}},
      {"minimised", Window(SDL_WINDOWEVENT_MINIMIZED), {"hidden"}},
      {"hidden", Window(SDL_WINDOWEVENT_HIDDEN), {"hidden"}},
      {"restored", Window(SDL_WINDOWEVENT_RESTORED), {"shown"}},
      {"exposed", Window(SDL_WINDOWEVENT_EXPOSED), {"shown"}},
      {"quit", Quit(), {"quit"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    SDL_Event e = s.event;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    std::vector<std::string> got;
    for (const InputEvent& ev : Drain()) got.push_back(Describe(ev));
    EXPECT_EQ(got, s.expected);
  }
}

// ---------------------------------------------------------------- sound

TEST_F(SdlBackendTest, EveryClipPlaysAndStops) {
  for (const SoundClip& clip : TestClips()) {
    SCOPED_TRACE(clip.name);
    // The null check has to come first, because calling an empty std::function throws. The recipe
    // is then run once here, just to see whether it gives any samples.
    if (!clip.make || clip.make(44100).empty()) continue;
    int voice = backend_->PlaySound(clip.name, clip.loop, 0.5f);
    EXPECT_GE(voice, 0);
    backend_->StopSound(voice);
  }
  EXPECT_EQ(backend_->PlaySound("no such clip", false, 1), -1);
  // A recipe that gives nothing, or none at all, is a clip that does not exist: refused, said once.
  for (const char* clip : {"silent", "no recipe"}) {
    SCOPED_TRACE(clip);
    EXPECT_EQ(backend_->PlaySound(clip, false, 1), -1);
    // The same clip is asked for twice so that the count below can show the second refusal adds no
    // line. That count compares whole lines, not parts of them.
    EXPECT_EQ(backend_->PlaySound(clip, false, 1), -1);
    const std::string said = std::string("no sound clip named '") + clip + "'";
    EXPECT_EQ(std::count(Log::Lines().begin(), Log::Lines().end(), said), 1);
  }
  // More voices than channels: the extra ones are refused, never a crash.
  std::vector<int> voices;
  for (int i = 0; i < 40; ++i) voices.push_back(backend_->PlaySound("tune", true, 0.2f));
  // The exact number of channels is left open: at least 8 of the 40 requests must be granted, and
  // the last must be refused.
  EXPECT_GE(std::count_if(voices.begin(), voices.end(), [](int v) { return v >= 0; }), 8);
  EXPECT_EQ(voices.back(), -1);
  // The list also holds the -1 of each refused request, and stopping those must do no harm.
  for (int v : voices) backend_->StopSound(v);
  backend_->StopSound(-1);
  backend_->StopSound(123456789);
  backend_->PauseAllSound(true);
  // A request made while paused is still accepted and gets a voice.
  EXPECT_GE(backend_->PlaySound("tick", false, 1), 0);
  backend_->PauseAllSound(false);
  EXPECT_GE(backend_->PlaySound("tick", false, 1), 0) << "channels are free again";
}

TEST_F(SdlBackendTest, MusicAskedForBeforeItIsMadeStartsLaterUnlessStopped) {
  // Asked for at once, as the first scene does: a voice at once, the sound when it is made.
  int early = backend_->PlaySound("tune", true, 0.3f);
  int stopped = backend_->PlaySound("tune", true, 0.3f);
  ASSERT_GE(early, 0);
  ASSERT_GE(stopped, 0);
  EXPECT_NE(early, stopped);
  backend_->StopSound(stopped);
  FramesUntil([&] { return Sdl().ChannelsPlaying() != 0; });
  EXPECT_EQ(Sdl().ChannelsPlaying(), 1) << "the first started, the stopped one never did";
  backend_->StopSound(early);
  EXPECT_EQ(Sdl().ChannelsPlaying(), 0);
  // A short clip never waits for a frame.
  EXPECT_GE(backend_->PlaySound("tick", false, 1), 0);
  EXPECT_EQ(Sdl().ChannelsPlaying(), 1);
}

TEST_F(SdlBackendTest, StoppingAnEndedVoiceLeavesLaterSoundsAlone) {
  // With the loop already made, the requests below start at once and the channel counts can be
  // checked without waiting.
  WaitForTheMusic();
  Sdl().HaltAllChannels();
  int first = backend_->PlaySound("tune", true, 0.3f);
  ASSERT_GE(first, 0);
  backend_->StopSound(first);
  EXPECT_EQ(Sdl().ChannelsPlaying(), 0);
  int second = backend_->PlaySound("tune", true, 0.3f);  // most likely on the same channel
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  // A voice number must not be just its channel: the old one may name the channel that `second`
  // now uses, and stopping it has to leave that sound playing.
  backend_->StopSound(first);
  EXPECT_EQ(Sdl().ChannelsPlaying(), 1);
  backend_->PauseAllSound(true);
  EXPECT_TRUE(Sdl().SoundPaused());
  // A sound started while everything is paused waits too.
  backend_->PlaySound("tick", false, 1);
  // A paused sound still holds its channel, so the loop and the tick both count; the silence comes
  // from the device being paused, which the next check reads from SDL.
  EXPECT_EQ(Sdl().ChannelsPlaying(), 2);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(Sdl().AudioDevice()), SDL_AUDIO_PAUSED);
  backend_->PauseAllSound(false);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(Sdl().AudioDevice()), SDL_AUDIO_PLAYING);
  backend_->StopSound(second);
  // The tick lasts 0.03 seconds and may or may not have ended by now, so the count is a bound and
  // not an exact number.
  EXPECT_LE(Sdl().ChannelsPlaying(), 1);
}

// Nothing is made, nor the device opened, before a frame has been shown; then what was asked for, short clips first, then
// the rest that are synthesised. A clip read from a file is made only once it is asked for.
TEST_F(SdlBackendTest, ClipsAreMadeAfterTheFirstFrameWhatIsAskedForFirst) {
  backend_->PrepareSound("boop");
  const int music = backend_->PlaySound("tune", true, 0.3f);
  ASSERT_GE(music, 0) << "a voice at once, the sound once it is made";
  SDL_Delay(30);
  Drain();
  EXPECT_TRUE(Sdl().ClipsMade().empty()) << "made before the first frame was shown";
  EXPECT_EQ(Sdl().AudioDevice(), 0u) << "the device opened before the first frame was shown";
  EXPECT_EQ(Sdl().ChannelsPlaying(), 0);
  ASSERT_TRUE(FramesUntil([&] { return Sdl().ClipsMade().size() >= 3; }));
  EXPECT_NE(Sdl().AudioDevice(), 0u);
  EXPECT_EQ(Sdl().ClipsMade(), (std::vector<std::string>{"boop", "tune", "tick"}));
  EXPECT_TRUE(FramesUntil([&] { return Sdl().ChannelsPlaying() == 1; })) << "the music never started";
  for (int i = 0; i < 10; ++i, SDL_Delay(2)) ShowFrame();
  EXPECT_EQ(Sdl().ClipsMade().size(), 3u) << "the file's clip was made before anyone asked for it";
  // The file's clip, asked for now, waits for the worker rather than holding up the frame.
  const int said = backend_->PlaySound("said", false, 1);
  ASSERT_GE(said, 0);
  EXPECT_TRUE(FramesUntil([&] { return backend_->SoundStarts("said") == 1; }));
  EXPECT_EQ(Sdl().ClipsMade().back(), "said");
  EXPECT_FALSE(backend_->VoiceLost(said));
  // A file that holds no sound: its voice is lost once that is known, said once, never sounds.
  const int spoilt = backend_->PlaySound("spoilt", false, 1);
  ASSERT_GE(spoilt, 0);
  EXPECT_TRUE(FramesUntil([&] { return backend_->VoiceLost(spoilt); }));
  EXPECT_EQ(backend_->SoundStarts("spoilt"), 0);
  EXPECT_EQ(backend_->PlaySound("spoilt", false, 1), -1);
  EXPECT_EQ(LogLinesWith("no sound clip named 'spoilt'"), 1);
  backend_->StopSound(music);
}

// A tap wants its sound at once, even before the worker has begun: a short clip is made there and
// then, and only that one.
TEST_F(SdlBackendTest, AShortClipAskedForBeforeItIsMadeSoundsAtOnce) {
  EXPECT_GE(backend_->PlaySound("tick", false, 1), 0);
  EXPECT_EQ(Sdl().ChannelsPlaying(), 1);
  EXPECT_EQ(backend_->SoundStarts("tick"), 1);
  EXPECT_EQ(Sdl().ClipsMade(), (std::vector<std::string>{"tick"}));
  // Made once: the worker's turn for it never comes, and the rest follow.
  ASSERT_TRUE(FramesUntil([&] { return Sdl().ClipsMade().size() >= 3; }));
  EXPECT_EQ(Sdl().ClipsMade(), (std::vector<std::string>{"tick", "boop", "tune"}));
}

}  // namespace
