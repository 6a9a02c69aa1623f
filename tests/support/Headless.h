#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Widgets.h"
#include "research/Research.h"
#include "state/Parametros.h"
#include "support/NoResearchServer.h"

// Boots the engine without a window: a fixed frame step, a seeded random source, a fake clock, a
// temporary data folder and a research address that refuses every request (a test that wants a
// server starts its own and points the game at it). Drives it as a child does, through real
// pointer events.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    Log::Clear();
    Random::Seed(1234);
    Clock::UseFake(DateTime{1'767'000'000'000'000LL});
    Research::SetBaseUrl(NoResearchServer());
    dataDir = std::filesystem::temp_directory_path() /
              ("zorvik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    Files::SetDataDir(dataDir.string());
    engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
  }
  void TearDown() override {
    Research::SetBaseUrl(NoResearchServer());  // whatever the test pointed the game at is gone
    engine.reset();
    std::filesystem::remove_all(dataDir);
    Clock::UseReal();
  }

  // A new run of the game on the same data folder: a new engine, its first scene built by
  // `firstScene`, one frame so that it has started, and the files it wrote on the disk.
  void Restart(const std::function<void(Engine&)>& firstScene) {
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
    engine->RegisterScene("boot", firstScene);
    engine->LoadSceneNow("boot");
    Frames();
    WritesDone();
  }
  // Waits until the files the game has asked to write so far (the roster, the installation id)
  // are on the disk, and their failures logged: the game writes them on a thread of their own,
  // so a test that reads the disk waits for them first.
  void WritesDone() { engine->Writer().Flush(); }
  // A new run whose first scene holds only the shared state, started as at start-up (so it
  // loads the roster file).
  void BootSharedState(int players = 1, bool records = false) {
    Restart([players, records](Engine& e) {
      auto* p = e.CreateObject("Parametros")->AddComponent<Parametros>();
      p->SetNumeroDeJugadores(players);
      p->SetGuardoABaseDeDatos(records);
    });
  }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine->Frame();
  }
  void Pointer(InputEvent::Type t, Vec2 p) {
    InputEvent e;
    e.type = t;
    e.position = p;
    engine->QueueEvent(e);
  }
  void Tap(Vec2 p) {
    Pointer(InputEvent::Type::PointerDown, p);
    Frames();
    Pointer(InputEvent::Type::PointerUp, p);
    Frames();
  }
  // Taps the centre of an object's rectangle on the screen.
  void TapObject(const SceneObject* o) {
    Rect r = engine->ScreenRect(o);
    Tap({r.x + r.w / 2, r.y + r.h / 2});
  }
  void DragScreen(Vec2 from, Vec2 to, int steps = 10) {
    Pointer(InputEvent::Type::PointerDown, from);
    Frames();
    for (int i = 1; i <= steps; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(steps);
      Pointer(InputEvent::Type::PointerMove, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
      Frames();
    }
    Pointer(InputEvent::Type::PointerUp, to);
    Frames();
  }
  void Drag(Vec3 fromWorld, Vec3 toWorld, int steps = 10) {
    DragScreen(engine->WorldToScreen(fromWorld), engine->WorldToScreen(toWorld), steps);
  }
  void DragObjectTo(const SceneObject* o, Vec3 toWorld, int steps = 10) { Drag(o->WorldPosition(), toWorld, steps); }
  void Type(const std::string& text) {
    InputEvent e;
    e.type = InputEvent::Type::Text;
    e.text = text;
    engine->QueueEvent(e);
    Frames();
  }
  // A key pressed and let go within one frame, as a quick press comes.
  void Key(const std::string& name) {
    QueueKey(InputEvent::Type::Key, name);
    QueueKey(InputEvent::Type::KeyUp, name);
    Frames();
  }
  // A key held down from one frame to a later one.
  void KeyDown(const std::string& name) {
    QueueKey(InputEvent::Type::Key, name);
    Frames();
  }
  void KeyUp(const std::string& name) {
    QueueKey(InputEvent::Type::KeyUp, name);
    Frames();
  }
  void QueueKey(InputEvent::Type type, const std::string& name) {
    InputEvent e;
    e.type = type;
    e.text = name;
    engine->QueueEvent(e);
  }
  void Touches(int n) {
    InputEvent e;
    e.type = InputEvent::Type::Touches;
    e.touches = n;
    engine->QueueEvent(e);
  }
  // Lets frames go by until `done` holds (requests in flight finish between frames).
  bool Until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hang guard
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frames();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Lets frames go by until `name` is the scene shown, then three more for it to settle.
  bool Scene(const std::string& name) {
    if (!Until([&] { return engine->ActiveSceneName() == name; })) return false;
    Frames(3);
    return true;
  }
  SceneObject* O(const std::string& name) {
    SceneObject* o = engine->FindByName(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  void TapName(const std::string& name) {
    if (SceneObject* o = O(name)) TapObject(o);
  }
  // A level's button that has just appeared lets taps go by for a moment; this lets it pass.
  static constexpr int kNewButtonFrames = 40;
  void Settle() { Frames(kNewButtonFrames); }
  bool Shown(const std::string& name) {
    SceneObject* o = O(name);
    return o && o->ActiveInHierarchy();
  }
  static bool Shown(const ObjRef& o) { return o && o->ActiveSelf(); }
  // Types into a field as a child does: a tap to focus it, the text, then Return.
  void Enter(const std::string& field, const std::string& text) {
    TapName(field);
    Type(text);
    Key("Return");
  }
  bool Logged(const std::string& line) const {
    for (auto& l : Log::Lines())
      if (l == line) return true;
    return false;
  }

  std::filesystem::path dataDir;
  std::unique_ptr<Engine> engine;

 private:
  static inline int counter_ = 0;
};
