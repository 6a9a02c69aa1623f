/*
 * Drives an engine through frames and simulated input, then compares ordered logs of strings with
 * what is expected. The components defined here log through one global pointer, which the
 * EngineTest fixture aims at its own vector for the length of a test. The drawing tests use a
 * backend that logs each picture, text and redraw request instead of painting, so one frame can be
 * compared as a list. The remaining tests check canvas scaling, clocks, file writing and script
 * parsing without an engine.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/Files.h"
#include "platform/Script.h"
#include "support/Headless.h"

namespace {
// Components have no link to the fixture, so they reach its log through this global. While it is
// null, Record does nothing, which lets the same components run in tests that keep no log.
std::vector<std::string>* g_calls = nullptr;
void Record(const std::string& s) {
  if (g_calls) g_calls->push_back(s);
}

class SpyDrop : public Component, public IDropHandler {
  ZV_COMPONENT(SpyDrop)
 public:
  void OnDrop(const PointerEventData&) override { Record("drop:" + gameObject()->name); }
};

// OnDrag is left out of the log on purpose of comparison: the expected lists hold however many
// move events a drag produces.
class SpyDrag : public Component, public IDragHandler {
  ZV_COMPONENT(SpyDrag)
 public:
  bool destroyOnDrop = false;
  void OnBeginDrag(const PointerEventData&) override { Record("begin:" + gameObject()->name); }
  void OnDrag(const PointerEventData& e) override {
    if (follow) gameObject()->SetWorldPosition(Engine::Get().ScreenToWorld(e.position, 10));
  }
  // When false the object stays where it was during a drag, so a test can drag it again from the
  // same place.
  bool follow = false;
  void OnEndDrag(const PointerEventData&) override { Record("end:" + gameObject()->name); }
};

// Destroys the dragged object when it is dropped on this one.
class DestroyingDrop : public Component, public IDropHandler {
  ZV_COMPONENT(DestroyingDrop)
 public:
  void OnDrop(const PointerEventData&) override {
    Record("drop:" + gameObject()->name);
    // Destroys the object while its own drag is still being delivered. The engine must keep it
    // usable until OnEndDrag has been sent.
    Engine::Get().Destroy(Engine::Get().Dragged());
  }
};

class Lifecycle : public Component {
  ZV_COMPONENT(Lifecycle)
 public:
  Vec3 startPosition;
  int starts = 0, updates = 0;
  void Awake() override { Record("awake:" + gameObject()->name); }
  void Start() override {
    ++starts;
    // Saves the position as Start sees it, so a test can tell whether Start ran before or after
    // the object was moved and given a parent.
    startPosition = gameObject()->WorldPosition();
    Record("start:" + gameObject()->name);
  }
  void Update(float) override { ++updates; }
};

class Single : public Component {
  ZV_COMPONENT(Single)
 public:
  static inline Single* instance = nullptr;
  int value = 0;
  void Awake() override {
    // A second instance returns before touching the static pointer, so the first one and its value
    // stay in charge. It must not reach KeepAcrossLoads either, which is for the survivor.
    if (instance && instance != this) {
      Engine::Get().Destroy(gameObject());
      return;
    }
    instance = this;
    Engine::Get().KeepAcrossLoads(gameObject());
  }
  ~Single() override {
    // The static pointer outlives any one engine, so the survivor has to clear it on the way out
    // or the next engine would find a dangling instance. The check keeps a dying duplicate from
    // clearing the survivor's pointer.
    if (instance == this) instance = nullptr;
  }
};

class Shared : public Component {
  ZV_COMPONENT(Shared)
 public:
  int value = 0;
  // The field added here is what the state dump prints for this component, for example
  // {"value":2}.
  void Describe(Fields& f) const override { f.Add("value", value); }
};

class Touchy : public Component, public ITriggerHandler {
  ZV_COMPONENT(Touchy)
 public:
  void OnTriggerEnter(SceneObject* other) override { Record("enter:" + other->name); }
};

class Waiter : public Component {
  ZV_COMPONENT(Waiter)
 public:
  std::vector<double>* marks = nullptr;
  // The coroutine holds a raw pointer to the vector across its wait, so the vector must live until
  // the task has finished or its owner is gone.
  Task Run(std::vector<double>* out) {
    out->push_back(-1);  // first step at once
    co_await Seconds(1.0);
    out->push_back(GameClock::Now());
  }
};

// The position is relative to the parent. It equals the world position when there is no parent or,
// as in the first drag test, when the parent sits at the origin.
SceneObject* Box(Engine& e, const std::string& name, Vec3 pos, Vec2 size, SceneObject* parent = nullptr) {
  SceneObject* o = e.CreateObject(name, parent);
  o->localPosition = pos;
  o->size = size;
  return o;
}
}  // namespace

// Gives each test a running engine with a nearly empty scene and a fresh call log. Frames, Drag,
// Tap and Pointer are used from the base fixture.
class EngineTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    g_calls = &calls;
    engine->RegisterScene("empty", [](Engine& e) { e.CreateObject("cam")->AddComponent<Camera>(); });
    engine->LoadSceneNow("empty");
    Frames();
  }
  void TearDown() override {
    // The base is torn down while the log pointer is still set, so a component that records during
    // the teardown writes to a live vector. The pointer is cleared afterwards because the vector
    // dies with the fixture.
    Headless::TearDown();
    g_calls = nullptr;
  }
  std::vector<std::string> calls;
};

TEST_F(EngineTest, ReleaseOverPlacedItemReachesItsParentsDropHandlerBeforeDragEnd) {
  SceneObject* slot = Box(*engine, "slot", {0, 0, 0}, {1, 1});
  slot->AddComponent<SpyDrop>();
  // The slot covers -0.5 to 0.5 on both axes, and the item follows the pointer to (4, 3). The slot
  // is therefore not under the release point and can be reached only as the item's parent.
  SceneObject* item = Box(*engine, "item", {0, 0, 0}, {0.8f, 0.8f}, slot);
  item->AddComponent<SpyDrag>()->follow = true;
  // Dragged away and released over empty space: the item itself is topmost, its parent takes it.
  Drag({0, 0, 0}, {4, 3, 0});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin:item", "drop:slot", "end:item"}));
}

TEST_F(EngineTest, ReleasePassesThroughItemsThatHandleNothingButStopsAtBlockers) {
  SceneObject* tile = Box(*engine, "tile", {2, 0, 0}, {1, 1});
  tile->AddComponent<SpyDrop>();
  SceneObject* item = Box(*engine, "item", {-2, 0, 0}, {0.5f, 0.5f});
  item->AddComponent<SpyDrag>();
  Drag({-2, 0, 0}, {2, 0, 0});
  EXPECT_EQ(calls, (std::vector<std::string>{"begin:item", "drop:tile", "end:item"}));

  calls.clear();
  SceneObject* cover = Box(*engine, "cover", {2, 0, 0}, {2, 2});
  // The cover spans x 1 to 3 and so hides the whole tile, which spans 1.5 to 2.5. The release must
  // find no drop handler, yet the drag still has to end.
  cover->pointerBlocker = true;
  Drag({-2, 0, 0}, {2, 0, 0});  // the item went home? It never moved: SpyDrag does not move it
  EXPECT_EQ(calls, (std::vector<std::string>{"begin:item", "end:item"}));
}

TEST_F(EngineTest, ObjectDestroyedDuringDropGetsItsDragEndAndIsGoneAfterTheFrame) {
  SceneObject* bin = Box(*engine, "bin", {2, 0, 0}, {1, 1});
  bin->AddComponent<DestroyingDrop>();
  SceneObject* item = Box(*engine, "item", {-2, 0, 0}, {0.5f, 0.5f});
  item->AddComponent<SpyDrag>();
  Drag({-2, 0, 0}, {2, 0, 0});
  // The end event comes after the drop handler has already asked for the item's destruction, so
  // destruction has to be deferred rather than immediate.
  EXPECT_EQ(calls, (std::vector<std::string>{"begin:item", "drop:bin", "end:item"}));
  EXPECT_EQ(engine->FindByName("item"), nullptr);
}

TEST_F(EngineTest, ClicksGoToTheTopmostButtonAndShortMovesStayClicks) {
  int a = 0, b = 0;
  SceneObject* lower = engine->CreateObject("lower", nullptr, Space::Ui);
  lower->size = {200, 100};
  lower->AddComponent<Button>("A()", [&] { ++a; });
  SceneObject* upper = engine->CreateObject("upper", nullptr, Space::Ui);
  upper->size = {100, 100};
  upper->AddComponent<Button>("B()", [&] { ++b; });
  // Both buttons are centred on this point. The upper one reaches 50 pixels to each side and the
  // lower one 100, so x 640 hits both while x 700 below hits just the lower.
  Tap({640, 400});
  EXPECT_EQ(b, 1);
  EXPECT_EQ(a, 0);
  // A press that moves less than the threshold is still a click.
  Pointer(InputEvent::Type::PointerDown, {700, 400});
  Frames();
  // A move of (4, 3) is 5 pixels long, which has to stay under the drag threshold.
  Pointer(InputEvent::Type::PointerMove, {704, 403});
  Frames();
  Pointer(InputEvent::Type::PointerUp, {704, 403});
  Frames();
  EXPECT_EQ(a, 1);
  upper->GetComponent<Button>()->interactable = false;
  Tap({640, 400});
  EXPECT_EQ(b, 1);
}

TEST_F(EngineTest, CodeAfterLoadSceneStillRunsInTheOldScene) {
  engine->RegisterScene("next", [](Engine& e) { e.CreateObject("newcomer"); });
  Box(*engine, "old", {0, 0, 0}, {1, 1});
  // This only asks for the change: the old scene and its objects stay until the next frame.
  // LoadSceneNow, as used in SetUp, switches before it returns.
  engine->LoadScene("next");
  EXPECT_EQ(engine->ActiveSceneName(), "empty");
  EXPECT_NE(engine->FindByName("old"), nullptr);
  Frames();
  EXPECT_EQ(engine->ActiveSceneName(), "next");
  EXPECT_EQ(engine->FindByName("old"), nullptr);
  EXPECT_NE(engine->FindByName("newcomer"), nullptr);
}

TEST_F(EngineTest, CopyMovedInTheSameHandlerStartsAtItsFinalPlace) {
  SceneObject* original = Box(*engine, "block", {1, 1, 0}, {1, 1});
  original->AddComponent<Lifecycle>();
  // Lets the original run its own Awake and Start first. The log is cleared afterwards, so the
  // entries checked below come from the copy.
  Frames();
  SceneObject* parent = Box(*engine, "slot", {5, 2, 0}, {1, 1});
  calls.clear();
  SceneObject* copy = engine->Instantiate(original, {1, 1, 0});
  EXPECT_EQ(calls, (std::vector<std::string>{"awake:block"}));  // Awake at once, Start later
  // The copy is created at (1, 1), then put at local zero under a parent at (5, 2). Start runs in
  // the next frame and must see (5, 2), not the place given to Instantiate.
  copy->SetParent(parent, false);
  copy->localPosition = {0, 0, 0};
  Frames();
  EXPECT_EQ(calls, (std::vector<std::string>{"awake:block", "start:block"}));
  EXPECT_EQ(copy->GetComponent<Lifecycle>()->startPosition, (Vec3{5, 2, 0}));
}

TEST_F(EngineTest, KeptObjectSurvivesLoadsAndASecondSingleInstanceDestroysItself) {
  engine->RegisterScene("withSingle", [](Engine& e) { e.CreateObject("single")->AddComponent<Single>(); });
  engine->LoadScene("withSingle");
  Frames();
  Single* first = Single::instance;
  ASSERT_NE(first, nullptr);
  first->value = 42;
  // Loading the scene again builds a second "single" beside the kept one. Its Awake sees the
  // existing instance and destroys the new object.
  engine->LoadScene("withSingle");
  Frames(2);
  EXPECT_EQ(Single::instance, first);
  // The value set before the load shows that this is the same object with its state, not one
  // rebuilt by the scene.
  EXPECT_EQ(Single::instance->value, 42);
  int count = 0;
  engine->ForEachObject([&](SceneObject* o) { count += o->name == "single"; });
  EXPECT_EQ(count, 1);
}

TEST_F(EngineTest, StateDumpShowsTheSharedStateTheProgramNames) {
  engine->RegisterScene("state", [](Engine& e) {
    SceneObject* doomed = e.CreateObject("doomed");
    doomed->AddComponent<Shared>()->value = 1;
    // Destroyed while the scene is being built, so it comes first in order but is already marked
    // as going. The dump must skip value 1 and, of the two left, pick 2 because it was created
    // before 3.
    e.Destroy(doomed);
    e.CreateObject("state")->AddComponent<Shared>()->value = 2;
    e.CreateObject("later")->AddComponent<Shared>()->value = 3;
  });
  EXPECT_EQ(engine->DumpState().find("\"shared\""), std::string::npos) << "none named, none shown";
  engine->DumpSharedState<Shared>("shared");
  // Once a type has been named, its key is present even without an instance, and the value is then
  // null. The name also has to hold for the scene loaded afterwards.
  EXPECT_NE(engine->DumpState().find("\"shared\":null,\"objects\""), std::string::npos) << engine->DumpState();
  // The first in scene order that is not being destroyed.
  engine->LoadSceneNow("state");
  const std::string dump = engine->DumpState();
  EXPECT_NE(dump.find("\"shared\":{\"value\":2},\"objects\""), std::string::npos) << dump;
}

TEST_F(EngineTest, TriggerFiresOnceWhenAnOverlapBeginsAndNotWhileItLasts) {
  SceneObject* tile = Box(*engine, "tile", {1, 0, 0}, {1, 1});
  tile->AddComponent<Collider>();
  SceneObject* ant = Box(*engine, "ant", {0, 0, 0}, {0.5f, 0.5f});
  // The trigger area is smaller than the ant's own 0.5 size, so the area that fires is set apart
  // from the one that is drawn.
  ant->AddComponent<TriggerArea>()->size = {0.2f, 0.2f};
  ant->AddComponent<Touchy>();
  Frames(3);
  EXPECT_TRUE(calls.empty());
  // Sixty steps of 1/60 carry the ant from x 0 to x 1, the centre of the tile. The overlap thus
  // begins once on the way and lasts to the end, and a trigger that fired per frame would log many
  // entries.
  for (int i = 0; i < 60; ++i) {
    ant->localPosition.x += 1.0f / 60.0f;
    Frames();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"enter:tile"}));
}

TEST_F(EngineTest, TaskRunsFirstStepAtOnceResumesInGameTimeAndNeverAfterItsOwnerIsGone) {
  std::vector<double> marks;
  SceneObject* o = engine->CreateObject("waiter");
  auto* w = o->AddComponent<Waiter>();
  double startTime = engine->Time();
  w->StartTask(w->Run(&marks));
  EXPECT_EQ(marks, (std::vector<double>{-1}));
  // At 60 frames a second, 59 frames are about 0.983 s, just short of the wait. The two further
  // frames make about 1.017 s, so the task must have resumed by then.
  Frames(59);
  EXPECT_EQ(marks.size(), 1u);
  Frames(2);
  // Asserts rather than expects, because the next line reads the second element.
  ASSERT_EQ(marks.size(), 2u);
  // A wait can end only on a frame, so the mark may be off by up to one frame of 1/60 s.
  EXPECT_NEAR(marks[1] - startTime, 1.0, 1.0 / 60 + 1e-6);

  std::vector<double> marks2;
  SceneObject* o2 = engine->CreateObject("waiter2");
  auto* w2 = o2->AddComponent<Waiter>();
  w2->StartTask(w2->Run(&marks2));
  // The owner goes while its task is waiting. The 120 frames that follow are about two seconds,
  // well past the wait, and the second mark must still be absent.
  engine->Destroy(o2);
  Frames(120);
  EXPECT_EQ(marks2.size(), 1u);
}

TEST(CanvasScalerTest, BlendsWidthAndHeightOnALogScale) {
  struct Case {
    float w, h, weight, expected;
  };
  // The logarithms of width/1280 and height/800 are blended by the weight, with 0 meaning width
  // and 1 height. For 2560x800 at 0.5 the base-2 logs are 1 and 0, the blend is 0.5, and 2^0.5 is
  // 1.41421. A plain average of the scales would give 1.5.
  const Case cases[] = {
      {1280, 800, 0, 1}, {2560, 800, 0, 2}, {2560, 800, 1, 1}, {2560, 800, 0.5f, 1.41421f},
      {1920, 1080, 0.2133f, 1.4667f}, {640, 1600, 1, 2}, {640, 1600, 0, 0.5f},
  };
  for (const Case& c : cases) {
    CanvasScaler s;
    s.matchWidthOrHeight = c.weight;
    EXPECT_NEAR(s.ScaleFor({c.w, c.h}), c.expected, 1e-3) << c.w << "x" << c.h << " weight " << c.weight;
  }
}

TEST(ClockTest, FormatsLocalTimeAndMeasuresMilliseconds) {
  setenv("TZ", "UTC", 1);
  // Makes the C library read the changed TZ, since Format gives local time and the expected text
  // is in UTC.
  tzset();
  // Counted in microseconds since 1970. The last six digits are a fraction of a second, which the
  // formatted text drops.
  DateTime t{1'700'000'000'123'456LL};
  EXPECT_EQ(t.Format(), "2023-11-14 22:13:20");
  // 1,500,250 microseconds are 1500.25 ms. The difference is signed, so swapping the two dates
  // gives the negative.
  DateTime later{t.micros + 1'500'250};
  EXPECT_DOUBLE_EQ(later.MillisSince(t), 1500.25);
  EXPECT_DOUBLE_EQ(t.MillisSince(later), -1500.25);
}

// Setting the device's clock back moves the date, never the steady time that lengths are
// measured by; time passing moves both.
TEST(ClockTest, ADateSetBackLeavesTheSteadyTimeGoingOn) {
  Clock::UseFake(DateTime{1'700'000'000'000'000LL});
  const DateTime d0 = Clock::Now();
  const SteadyTime s0 = Clock::Steady();
  Clock::AdvanceFake(2500);
  // Three hours back are 10,800,000 ms. The steady time counts only 2500 + 500 = 3000, while the
  // date ends at 3000 - 10,800,000 = -10,797,000 ms from where it began.
  Clock::JumpFake(-3 * 3600 * 1000.0);
  Clock::AdvanceFake(500);
  EXPECT_DOUBLE_EQ(Clock::Steady().MillisSince(s0), 3000);
  EXPECT_DOUBLE_EQ(Clock::Now().MillisSince(d0), 3000 - 3 * 3600 * 1000.0);
  // The fake clock is set through static calls and would otherwise stay in place for later tests.
  Clock::UseReal();
}

TEST(FilesTest, AtomicWriteReplacesWholeAndAFailedWriteLeavesTheOldFile) {
  // The process id in the name keeps test runs going on side by side out of each other's
  // directory.
  auto dir = std::filesystem::temp_directory_path() / ("zorvik-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "roster.dat").string();
  // WriteAtomic returns an error text, and an empty one means success.
  ASSERT_EQ(Files::WriteAtomic(path, "old contents"), "");
  // A write that cannot complete, as on a full disk: files past 4 bytes cannot be written.
  pid_t child = fork();
  if (child == 0) {
    // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that error path is what is tested.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    // Exit code 0 means that the limit was set and the write reported an error. _exit leaves
    // without running the exit handlers or flushing the output buffers copied from the parent,
    // which could print the test output twice.
    _exit(setrlimit(RLIMIT_FSIZE, &limit) == 0 && !Files::WriteAtomic(path, "new contents").empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code has a meaning only if the child ended normally, so that is asked first. A child
  // killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write was not reported";
  EXPECT_EQ(Files::ReadAll(path, 1000).value(), "old contents");
  size_t files = 0;
  // Adds 1 for each entry other than the target itself, so a leftover from the failed write shows
  // up whatever its name.
  for (auto& f : std::filesystem::directory_iterator(dir)) files += f.path().string() != path;
  EXPECT_EQ(files, 0u) << "a temporary file was left behind";
  ASSERT_EQ(Files::WriteAtomic(path, "new"), "");
  EXPECT_EQ(Files::ReadAll(path, 1000).value(), "new");
  // The second argument is the largest size accepted. The file holds 3 bytes, so a limit of 2
  // yields no value rather than a shortened text.
  EXPECT_FALSE(Files::ReadAll(path, 2).has_value());  // larger than allowed
  std::filesystem::remove_all(dir);
}

TEST(ScriptTest, MalformedLinesAreReportedWithTheirNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"wait 3\ntap 1\n", "line 2"},
      {"# comment\n\ndrag 1 2 3 4 0\n", "line 3"},
      {"key F1\n", "line 1"},
      {"keydown Return Return\n", "line 1"},
      {"keyup\n", "line 1"},
      {"jump 1 2\n", "line 1"},
      {"tap 1 2 3\n", "line 1"},
  };
  for (auto& [text, where] : cases) {
    std::string err;
    EXPECT_FALSE(Script::Parse(text, &err).has_value()) << text;
    // With a start position of 0, rfind can match only at the beginning, so the message has to
    // open with the line number.
    EXPECT_EQ(err.rfind(where, 0), 0u) << err;
  }
  std::string err;
  EXPECT_TRUE(Script::Parse("wait 1\ntap 3 4\ndrag 1 2 3 4 5\ntype Ana Lucía\nkey Return\nstate x.json\n"
                            "key Shift+Tab\nkeydown Space\nkeyup Space\nkey Left\n", &err));
}

// ---------------------------------------------------------------- drawing on a display

namespace {
// A backend that keeps its picture and writes down what the engine asks of it.
class KeepingBackend : public Backend, public PartialRedraw {
 public:
  // Cleared by a test to act as a display that has lost its previous picture and cannot be redrawn
  // in parts.
  bool keeps = true;
  std::vector<std::string> log;  // "begin", "part x y w h", "whole", "image NAME", "text TEXT", "present"
  std::string Init(const BackendOptions&) override { return ""; }
  Vec2 ScreenSize() const override { return {1280, 800}; }
  std::string DeviceKind() const override { return "Desktop"; }
  bool PollEvent(InputEvent&) override { return false; }
  void BeginFrame(Colour) override { log.push_back("begin"); }
  void DrawImage(const std::string& picture, const Rect&, Colour, bool, bool) override {
    log.push_back("image " + picture);
  }
  void DrawText(const std::string& text, const Rect&, float, Colour, TextAlign) override {
    log.push_back("text " + text);
  }
  void DrawRect(const Rect&, Colour, bool, float) override { log.push_back("rect"); }
  void Present() override { log.push_back("present"); }
  bool Screenshot(const std::string&) override { return false; }
  int PlaySound(const std::string&, bool, float) override { return -1; }
  void StopSound(int) override {}
  void PauseAllSound(bool) override {}
  void StartTextInput() override {}
  void StopTextInput() override {}
  bool KeepsPicture() const override { return keeps; }
  // A null rectangle asks for the whole screen. The arguments guard against it because the text is
  // formatted before the null case is chosen.
  void RedrawOnly(const Rect* a) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "part %.0f %.0f %.0f %.0f", a ? a->x : 0, a ? a->y : 0, a ? a->w : 0, a ? a->h : 0);
    log.push_back(a ? buf : "whole");
  }
};

// Draws its picture name over its rectangle, or its text in a box as wide as `textWidth`.
class Painted : public Component, public IDrawable {
  ZV_COMPONENT(Painted)
 public:
  std::string text;
  // Zero stands for a box without a width, where the text may reach beyond the rectangle and the
  // engine cannot tell which part of the screen it covers.
  float textWidth = 0;
  void Draw(Backend& b, const Rect& r, bool, bool) override {
    if (text.empty()) b.DrawImage(gameObject()->name, r, {1, 1, 1, 1}, false, false);
    else b.DrawText(text, {r.x, r.y, textWidth, r.h}, 20, {0, 0, 0, 1}, TextAlign::Left);
  }
};
}  // namespace

class DisplayDrawingTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The table test calls SetUp again for each case, so the old engine is destroyed before its
    // successor is built and the two never exist together.
    engine.reset();
    auto b = std::make_unique<KeepingBackend>();
    // The engine takes ownership of the backend. This plain pointer lets tests read the log and is
    // valid for as long as that engine lives.
    backend = b.get();
    engine = std::make_unique<Engine>(std::move(b), 0.0f);  // real time, as on a display
    engine->RegisterScene("scene", [this](Engine& e) {
      // Interface objects: positions are pixels from the screen's centre, y up.
      auto add = [&](const std::string& name, Vec3 pos, Vec2 size) {
        SceneObject* o = e.CreateObject(name, nullptr, Space::Ui);
        o->localPosition = pos;
        o->size = size;
        o->AddComponent<Painted>();
        return o;
      };
      add("sky", {0, 0, 0}, {1280, 800});
      left = add("left", {-500, 300, 0}, {40, 40});
      right = add("right", {500, -300, 0}, {40, 40});
      label = add("label", {0, 0, 0}, {200, 30});
      label->GetComponent<Painted>()->text = "hello";
      label->GetComponent<Painted>()->textWidth = 200;
    });
    engine->LoadSceneNow("scene");
    Frame();  // the first frame is drawn whole
  }
  // Runs one frame and returns just what that frame logged. An empty list means that nothing was
  // drawn and the old picture stayed.
  std::vector<std::string> Frame() {
    backend->log.clear();
    engine->Frame();
    engine->Render();
    return backend->log;
  }
  KeepingBackend* backend = nullptr;
  std::unique_ptr<Engine> engine;
  // Set by the scene's builder and owned by the engine, so these three are stale once another
  // scene has replaced it.
  SceneObject* left = nullptr;
  SceneObject* right = nullptr;
  SceneObject* label = nullptr;
};

TEST_F(DisplayDrawingTest, OnlyThePlacesOfWhatChangedAreDrawnAgain) {
  using Log = std::vector<std::string>;
  const Log whole = {"whole", "begin", "image sky", "image left", "image right", "text hello", "present"};
  struct Case {
    const char* what;
    std::function<void(DisplayDrawingTest&)> change;
    Log expected;
  };
  // A part is the union of the old and new rectangles, widened by 2 pixels on each side. For the
  // move by 10, x 120..160 joins 130..170 to 120..170, which widens to 118..172: start 118, width
  // 54. However many parts there are, a frame has one begin and one present.
  const Case cases[] = {
      {"nothing moved: the picture stays", [](DisplayDrawingTest&) {}, {}},
      {"a move of under half a pixel is no change", [](DisplayDrawingTest& t) { t.left->localPosition.x += 0.3f; }, {}},
      // Left at x 120..160, y 80..120 on screen; moved 10 px right: old and new place, 2 px margin.
      {"one picture moved",
       [](DisplayDrawingTest& t) { t.left->localPosition.x += 10; },
       {"part 118 78 54 44", "begin", "image sky", "image left", "present"}},
      {"two far apart: two parts, each drawn with what touches it",
       [](DisplayDrawingTest& t) {
         // Interface y points up and screen y down, so minus 5 moves the picture from 80..120 to
         // 85..125. The union 80..125 with its margin starts at 78 and is 49 high.
         t.left->localPosition.y -= 5;
         t.right->localPosition.y += 5;
       },
       {"part 118 78 44 49", "begin", "image sky", "image left", "part 1118 673 44 49", "image sky", "image right",
        "present"}},
      // Right at x 1120..1160, y 680..720.
      {"a picture hidden: only its place, without it",
       [](DisplayDrawingTest& t) { t.right->SetActive(false); },
       {"part 1118 678 44 44", "begin", "image sky", "present"}},
      {"a picture shown: only its place, with it",
       [](DisplayDrawingTest& t) {
         t.right->SetActive(false);
         t.Frame();
         t.Frame();  // a calm screen draws parts at most every other frame
         t.right->SetActive(true);
       },
       {"part 1118 678 44 44", "begin", "image sky", "image right", "present"}},
      {"one hidden, another moved in the same frame",
       [](DisplayDrawingTest& t) {
         // A hidden object is no longer drawn, so its old place must be remembered from the last
         // frame. In the expected log that place follows the part of the object still shown.
         t.left->SetActive(false);
         t.right->localPosition.x -= 10;
       },
       {"part 1108 678 54 44", "begin", "image sky", "image right", "part 118 78 44 44", "image sky", "present"}},
      {"a text in a box of no width may run anywhere",
       [](DisplayDrawingTest& t) {
         t.label->GetComponent<Painted>()->textWidth = 0;
         t.label->GetComponent<Painted>()->text = "changed";
       },
       {"whole", "begin", "image sky", "image left", "image right", "text changed", "present"}},
      {"a backend that lost its picture draws it whole",
       [](DisplayDrawingTest& t) {
         t.backend->keeps = false;
         t.right->localPosition.x -= 10;
       },
       whole},
      {"most of the screen changed", [](DisplayDrawingTest& t) { t.engine->FindByName("sky")->localPosition.x += 3; },
       {"whole", "begin", "image sky", "image left", "image right", "text hello", "present"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from a fresh scene that has been drawn once, so changes from one case do
    // not carry over into the next.
    SetUp();
    c.change(*this);
    EXPECT_EQ(Frame(), c.expected);
  }
}

TEST_F(DisplayDrawingTest, ANewSceneIsDrawnByTheFrameAfterTheOneThatBuiltIt) {
  engine->RegisterScene("other", [](Engine& e) {
    SceneObject* o = e.CreateObject("meadow", nullptr, Space::Ui);
    o->size = {1280, 800};
    o->AddComponent<Painted>();
  });
  engine->LoadScene("other");
  EXPECT_EQ(Frame(), std::vector<std::string>{}) << "the frame that built the scene keeps the old picture";
  EXPECT_EQ(engine->ActiveSceneName(), "other");
  EXPECT_EQ(Frame(), (std::vector<std::string>{"whole", "begin", "image meadow", "present"}));
  EXPECT_EQ(Frame(), std::vector<std::string>{});
}

TEST_F(DisplayDrawingTest, TheWholePictureIsDrawnAgainOftenWhileBusyAndSeldomWhileCalm) {
  // Something moves by itself every frame: while the pointer is busy every frame is drawn and the
  // whole picture at least every 60 frames; once the screen is calm (a second without input) at
  // most every other frame is drawn, and the whole picture at least every 600 frames.
  std::vector<char> drawn;  // per frame: 'w' whole, 'p' part, '-' kept
  for (int i = 0; i < 1400; ++i) {
    if (i < 60 || (i >= 1300 && i < 1340)) {
      InputEvent move;
      move.type = InputEvent::Type::PointerMove;
      // The position is the same each time: the arrival of input makes the screen busy, not the
      // distance moved.
      move.position = {700, 700};
      engine->QueueEvent(move);
    }
    // Steps back and forth by one pixel, which is over the half pixel that counts as a change,
    // without drifting across the screen.
    left->localPosition.x += (i % 2 ? 1.0f : -1.0f);
    std::vector<std::string> log = Frame();
    drawn.push_back(log.empty() ? '-' : log[0] == "whole" ? 'w' : 'p');
  }
  auto busy = [](int i) { return i < 60 || (i >= 1300 && i < 1340); };
  // Frame 0 may count as whole because SetUp has already drawn the scene once in full.
  int lastWhole = 0;
  int calmWholes = 0;
  for (int i = 0; i < static_cast<int>(drawn.size()); ++i) {
    const char d = drawn[static_cast<size_t>(i)];
    if (d == 'w') {
      lastWhole = i;
      // The first busy stretch ends at frame 60. Starting after 125 leaves more than 60 frames for
      // the screen to become calm.
      if (i > 125 && i < 1300) ++calmWholes;
    }
    EXPECT_LE(i - lastWhole, 600) << "frame " << i << ": no whole picture for more than 600 frames";
    if (busy(i)) {
      EXPECT_NE(d, '-') << "frame " << i << " with input was not drawn";
      // When input returns at 1300, the last whole picture may be hundreds of frames old, so the
      // engine gets 20 frames to catch up before the stricter limit is checked.
      if (i >= 1320) {
        EXPECT_LE(i - lastWhole, 60) << "busy frame " << i << ": no whole picture for 60 frames";
      }
    }
    if (i > 125 && i < 1300 && d == 'p') {
      EXPECT_NE(drawn[static_cast<size_t>(i - 1)], 'p') << "calm frames " << i - 1 << " and " << i << " both drawn";
    }
  }
  // The range has 1175 frames, so drawing every other one gives nearly 590 parts. More than 300
  // shows that the motion goes on without fixing the exact rhythm.
  EXPECT_GT(std::count(drawn.begin() + 125, drawn.begin() + 1300, 'p'), 300) << "calm scenery stopped moving";
  // At one whole picture per 600 frames, the 1174 calm frames counted have room for one or two.
  EXPECT_LE(calmWholes, 2) << "calm frames drawn whole too often";
}

namespace {
// A keeping backend that makes its pictures ahead: it writes down what it is asked for, and
// says it left pictures out for as long as `pending` frames.
class MakingBackend : public KeepingBackend, public PictureMaker {
 public:
  int pending = 0;
  bool asking = false;
  void BeginAsking() override {
    asking = true;
    log.push_back("ask");
  }
  bool EndAsking() override {
    asking = false;
    log.push_back("asked");
    return pending == 0;
  }
  bool LeftOut() const override { return pending > 0; }
  // The engine makes the same draw calls in both passes. Between BeginAsking and EndAsking they
  // state which pictures are needed, and afterwards they draw.
  void DrawImage(const std::string& picture, const Rect& r, Colour c, bool x, bool y) override {
    if (asking) log.push_back("wants " + picture);
    else KeepingBackend::DrawImage(picture, r, c, x, y);
  }
  void DrawText(const std::string& text, const Rect& r, float h, Colour c, TextAlign a) override {
    // Text needs no picture made ahead, so it leaves no entry during the asking pass.
    if (!asking) KeepingBackend::DrawText(text, r, h, c, a);
  }
  void Present() override {
    KeepingBackend::Present();
    // Counts down once per presented frame. With 2 pending, the first frame leaves 1 and has to be
    // repeated, the second leaves 0, and the third finds nothing left to do.
    if (pending > 0) --pending;
  }
};
}  // namespace

TEST(PictureMakingTest, AFrameAsksForItsPicturesFirstAndIsDrawnAgainUntilItHasThemAll) {
  auto b = std::make_unique<MakingBackend>();
  MakingBackend* backend = b.get();
  backend->pending = 2;
  Engine engine(std::move(b), 0.0f);  // real time, as on a display
  engine.RegisterScene("scene", [](Engine& e) {
    SceneObject* o = e.CreateObject("sky", nullptr, Space::Ui);
    o->size = {1280, 800};
    o->AddComponent<Painted>();
  });
  engine.LoadSceneNow("scene");
  auto frame = [&] {
    backend->log.clear();
    engine.Frame();
    engine.Render();
    return backend->log;
  };
  const std::vector<std::string> whole = {"ask", "wants sky", "asked", "whole", "begin", "image sky", "present"};
  EXPECT_EQ(frame(), whole);
  // Nothing changed, but pictures were left out: drawn whole again, until none is.
  EXPECT_EQ(frame(), whole);
  EXPECT_EQ(frame(), std::vector<std::string>{});
  EXPECT_EQ(frame(), std::vector<std::string>{});
}

// The state dump gives each object's rectangle as the whole pixels it is drawn on, so sizes and
// gaps measured from outside are those a finger meets: two blocks whose edges fall at 317.3 and
// 332.5 are 15 pixels apart, not 14.
TEST_F(EngineTest, StateDumpRectanglesAreTheWholePixelsDrawn) {
  engine->RegisterScene("rects", [](Engine& e) {
    for (float top : {250.5f, 332.46f}) {
      SceneObject* o = e.CreateObject(top < 300 ? "upper" : "lower", nullptr, Space::Ui);
      o->anchor = {-0.5f, 0.5f};
      o->size = {66.81f, 66.81f};
      // The anchor is the top left corner and the position is the object's centre, so half the
      // size, 33.405, is added to get a left edge of 4.27 and the wanted top. The y is negative
      // because it points up.
      o->localPosition = {4.27f + 33.405f, -(top + 33.405f), 0};
    }
  });
  engine->LoadSceneNow("rects");
  Frames();
  const Rect upper = engine->ScreenRect(engine->FindByName("upper"));
  // The whole numbers expected below hold only at scale 1, so the test stops here if the canvas is
  // scaled.
  ASSERT_NEAR(upper.y, 250.5f, 0.01f) << "the canvas is at its reference size";
  const std::string dump = engine->DumpState();
  // The edges are rounded, not the size: top 250.5 becomes 251 and bottom 317.31 becomes 317,
  // giving a height of 66. The lower block runs from 332.46 to 399.27, so 332 to 399, a height of
  // 67 for the same 66.81.
  EXPECT_NE(dump.find("\"rect\":[4,251,67,66]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"rect\":[4,332,67,67]"), std::string::npos) << dump;
}
