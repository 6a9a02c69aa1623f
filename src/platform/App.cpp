#include "platform/App.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Script.h"

std::string AppUsage() {
  return "usage: zorvik [--data-dir DIR] [--research-url URL] [--size WxH] [--fullscreen] [--seed N]\n"
         "              [--headless] [--scene NAME] [--players 1|2] [--frames N] [--screenshot FILE]\n"
         "              [--script FILE] [--demo DIR]\n";
}

namespace {
bool ParseLong(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}
}  // namespace

std::optional<AppOptions> ParseAppOptions(int argc, char** argv, std::string* error, bool* help) {
  AppOptions o;
  *help = false;
  auto fail = [&](const std::string& msg) {
    *error = msg;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long n = 0;
    if (a == "--help" || a == "-h") {
      *help = true;
      return o;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--data-dir") {
      if (!value(o.dataDir) || o.dataDir.empty()) return fail("--data-dir needs a folder");
    } else if (a == "--research-url") {
      if (!value(o.researchUrl) || o.researchUrl.empty()) return fail("--research-url needs an address");
    } else if (a == "--size") {
      if (!value(v)) return fail("--size needs WxH, for example 1280x800");
      size_t x = v.find('x');
      long w = 0, h = 0;
      if (x == std::string::npos || !ParseLong(v.substr(0, x), w) || !ParseLong(v.substr(x + 1), h) || w < 64 ||
          h < 64 || w > 16384 || h > 16384)
        return fail("--size needs WxH between 64 and 16384, for example 1280x800, not '" + v + "'");
      o.width = static_cast<int>(w);
      o.height = static_cast<int>(h);
    } else if (a == "--seed") {
      if (!value(v) || !ParseLong(v, n) || n < 0 || n > 4294967295L) return fail("--seed needs a whole number from 0 to 4294967295");
      o.seed = static_cast<unsigned>(n);
    } else if (a == "--scene") {
      if (!value(o.scene) || o.scene.empty()) return fail("--scene needs a scene name");
    } else if (a == "--players") {
      if (!value(v) || !ParseLong(v, n) || (n != 1 && n != 2)) return fail("--players needs 1 or 2");
      o.players = static_cast<int>(n);
    } else if (a == "--frames") {
      if (!value(v) || !ParseLong(v, n) || n < 0) return fail("--frames needs a whole number of frames");
      o.frames = n;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot) || o.screenshot.empty()) return fail("--screenshot needs a file name");
    } else if (a == "--script") {
      if (!value(o.script) || o.script.empty()) return fail("--script needs a file name");
    } else if (a == "--demo") {
      if (!value(o.demo) || o.demo.empty()) return fail("--demo needs a folder");
    } else {
      return fail("unknown option '" + a + "' (see --help)");
    }
  }
  return o;
}

int RunApp(const AppOptions& options, const GameHooks& hooks) {
  std::optional<Script> script;
  if (!options.script.empty()) {
    std::ifstream in(options.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zorvik: cannot read script %s\n", options.script.c_str());
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string err;
    script = Script::Parse(ss.str(), &err);
    if (!script) {
      std::fprintf(stderr, "zorvik: script %s: %s\n", options.script.c_str(), err.c_str());
      return 2;
    }
  }
  if (!options.dataDir.empty()) Files::SetDataDir(options.dataDir);
  if (options.seed) Random::Seed(*options.seed);
  else Random::SeedFromTime();

  std::unique_ptr<Backend> backend = MakeSdlBackend();
  BackendOptions bo;
  bo.width = options.width;
  bo.height = options.height;
  bo.headless = options.headless;
  bo.fullscreen = options.fullscreen;
  std::string err = backend->Init(bo);
  if (!err.empty()) {
    std::fprintf(stderr, "zorvik: %s\n", err.c_str());
    return 1;
  }
  // Headless, every frame is a fixed 1/60 s and frames run as fast as they can.
  Engine engine(std::move(backend), options.headless ? 1.0f / 60.0f : 0.0f);
  hooks.setup(engine, options);
  if (!options.demo.empty() && hooks.demo) return hooks.demo(engine, options);

  std::string first = options.scene.empty() ? hooks.firstScene : options.scene;
  if (!engine.HasScene(first)) {
    std::fprintf(stderr, "zorvik: no scene named '%s'\n", first.c_str());
    return 2;
  }
  engine.LoadSceneNow(first);
  long frames = options.frames;
  if (frames < 0 && options.headless && !script) frames = 120;
  int exitCode = 0;
  // Benchmark hooks: ZORVIK_BENCH_FIRST_FRAME prints the monotonic time of the first present and
  // ends the program; ZORVIK_BENCH_FRAME_TIMES=FILE writes each frame's CPU time (microseconds).
  const bool benchFirstFrame = std::getenv("ZORVIK_BENCH_FIRST_FRAME") != nullptr;
  const char* frameTimesPath = std::getenv("ZORVIK_BENCH_FRAME_TIMES");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> frameTimes(
      frameTimesPath ? std::fopen(frameTimesPath, "w") : nullptr, &std::fclose);
  auto seconds = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  for (long f = 0; !engine.QuitRequested(); ++f) {
    if (script) {
      std::string serr;
      bool more = script->BeforeFrame(engine, &serr);
      if (!serr.empty()) {
        std::fprintf(stderr, "zorvik: script %s: %s\n", options.script.c_str(), serr.c_str());
        exitCode = 1;
      }
      if (!more) break;
    } else if (frames >= 0 && f >= frames) {
      break;
    }
    Uint64 start = SDL_GetTicks64();
    const double cpuStart = frameTimes ? seconds(CLOCK_THREAD_CPUTIME_ID) : 0;
    engine.Frame();
    engine.Render();
    if (frameTimes) std::fprintf(frameTimes.get(), "%.1f\n", (seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e6);
    if (benchFirstFrame) {
      std::printf("first-frame %.6f\n", seconds(CLOCK_MONOTONIC));
      return 0;
    }
    if (!options.headless) {
      // About 60 frames a second on a display; the rest of the time the CPU rests.
      Uint64 spent = SDL_GetTicks64() - start;
      if (spent < 16) SDL_Delay(static_cast<Uint32>(16 - spent));
    }
  }
  if (!options.screenshot.empty()) {
    if (engine.Screenshot(options.screenshot)) std::printf("screenshot written to %s\n", options.screenshot.c_str());
    else {
      std::fprintf(stderr, "zorvik: cannot write screenshot %s\n", options.screenshot.c_str());
      exitCode = 1;
    }
  }
  return exitCode;
}
