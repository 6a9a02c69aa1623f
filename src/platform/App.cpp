#include "App.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "DataLock.h"
#include "Engine.h"
#include "Files.h"
#include "Log.h"
#include "Random.h"
#include "Script.h"
#ifdef __EMSCRIPTEN__
#include "AppWeb.h"
#endif

// The empty text is refused first because strtol would read it as 0 with nothing left over. errno
// is cleared since strtol sets it only on overflow. "12x" fails because the end pointer stops at
// the x, while leading spaces and a sign pass.
bool ParseLong(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

namespace {
// ParseLong for values past 32 bits (long has only 32 in a browser build).
bool ParseLongLong(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// An option whose value is a text that may not be empty.
CommandOption TextOption(std::string name, std::string argument, std::string error, std::string& into) {
  // The closure keeps its own copy of the error but only a reference to the target. One text
  // serves both a missing value and an empty one.
  return {std::move(name), std::move(argument), error, [error, &into](const std::string& v) {
            if (v.empty()) return error;
            into = v;
            return std::string();
          }};
}

CommandOption Switch(std::string name, bool& into) {
  // The empty argument text is what tells ParseCommandLine to leave the next argument alone.
  return {std::move(name), "", "", [&into](const std::string&) {
            into = true;
            return std::string();
          }};
}
}  // namespace

std::vector<CommandOption> EngineOptions(AppOptions& o) {
  std::vector<CommandOption> options;
  options.push_back(TextOption("--data-dir", "DIR", "--data-dir needs a folder", o.dataDir));
  options.push_back(TextOption("--cache-dir", "DIR", "--cache-dir needs a folder", o.cacheDir));
  options.push_back({"--size", "WxH", "--size needs WxH, for example 1280x800", [&o](const std::string& v) {
                       size_t x = v.find('x');
                       long w = 0, h = 0;
                       if (x == std::string::npos || !ParseLong(v.substr(0, x), w) || !ParseLong(v.substr(x + 1), h) ||
                           w < 64 || h < 64 || w > 16384 || h > 16384)
                         return "--size needs WxH between 64 and 16384, for example 1280x800, not '" + v + "'";
                       o.width = static_cast<int>(w);
                       o.height = static_cast<int>(h);
                       return std::string();
                     }});
  options.push_back(Switch("--fullscreen", o.fullscreen));
  const std::string seedError = "--seed needs a whole number from 0 to 4294967295";
  options.push_back({"--seed", "N", seedError, [&o, seedError](const std::string& v) {
                       long long n = 0;
                       if (!ParseLongLong(v, n) || n < 0 || n > 4294967295LL) return seedError;
                       o.seed = static_cast<unsigned>(n);
                       return std::string();
                     }});
  options.push_back(Switch("--headless", o.headless));
  options.push_back(TextOption("--scene", "NAME", "--scene needs a scene name", o.scene));
  const std::string framesError = "--frames needs a whole number of frames";
  options.push_back({"--frames", "N", framesError, [&o, framesError](const std::string& v) {
                       long n = 0;
                       if (!ParseLong(v, n) || n < 0) return framesError;
                       o.frames = n;
                       return std::string();
                     }});
  options.push_back(TextOption("--screenshot", "FILE", "--screenshot needs a file name", o.screenshot));
  options.push_back(TextOption("--script", "FILE", "--script needs a file name", o.script));
  return options;
}

bool ParseCommandLine(int argc, char** argv, const std::vector<CommandOption>& options, std::string* error,
                      bool* help) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      *help = true;
      return true;
    }
    // Names must match exactly, so "--size=800x600" is unknown.
    auto option = std::find_if(options.begin(), options.end(), [&](const CommandOption& o) { return o.name == a; });
    if (option == options.end()) {
      *error = "unknown option '" + a + "' (see --help)";
      return false;
    }
    std::string value;
    if (!option->argument.empty()) {
      if (i + 1 >= argc) {
        *error = option->missing;
        return false;
      }
      // The next argument is consumed whatever it looks like: "--scene --headless" names a scene
      // "--headless".
      value = argv[++i];
    }
    // Values are applied as they are met: a repeated option overwrites the earlier one, and those
    // before a failing option have already been written.
    if (std::string e = option->take(value); !e.empty()) {
      *error = e;
      return false;
    }
  }
  return true;
}

std::string Usage(const std::string& program, const std::vector<CommandOption>& options) {
  constexpr size_t kWidth = 100;
  const std::string start = "usage: " + program + " ";
  const std::string indent(start.size(), ' ');
  std::string out = start, line = start;
  bool first = true;
  for (const CommandOption& o : options) {
    const std::string item = "[" + o.name + (o.argument.empty() ? "" : " " + o.argument) + "]";
    // The 1 is the joining space. After 90 columns an item of 9 still fits, making 100, and one of
    // 10 starts a new line. An item is never split.
    if (!first && line.size() + 1 + item.size() > kWidth) {
      out += "\n" + indent;
      line = indent;
    } else if (!first) {
      out += " ";
      line += " ";
    }
    out += item;
    line += item;
    first = false;
  }
  return out + "\n";
}

void ReportCannotStart(const std::string& program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), reason.c_str());
#ifdef __EMSCRIPTEN__
  ShowCannotStart(reason);
#endif
}

int RunApp(const AppOptions& options, const GameHooks& hooks) {
  const char* name = hooks.program.c_str();
  std::optional<Script> script;
  if (!options.script.empty()) {
    std::ifstream in(options.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read script %s\n", name, options.script.c_str());
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string err;
    script = Script::Parse(ss.str(), &err);
    if (!script) {
      std::fprintf(stderr, "%s: script %s: %s\n", name, options.script.c_str(), err.c_str());
      return 2;
    }
  }
  if (!options.dataDir.empty()) Files::SetDataDir(options.dataDir);
  // The data folder is made when missing and held for the whole run: a second copy on the same
  // folder writes nothing and only says that the game is open already.
  bool busy = false;
#ifndef __EMSCRIPTEN__
  std::unique_ptr<DataLock> lock;
  {
    const std::string dir = Files::DataDir();
    std::string error = Files::MakeDataDir(dir);
    DataLock::Result taken = DataLock::Result::failed;
    if (error.empty()) lock = DataLock::Take(dir, 0, &taken, &error);
    if (taken == DataLock::Result::busy) {
      busy = true;
      std::fprintf(stderr, "%s: Zorvik is already open on the data folder %s; this copy writes nothing and stops\n",
                   name, dir.c_str());
      if (hooks.session || hooks.busyScene.empty()) return kExitAlreadyOpen;
    } else if (!lock) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return 1;
    } else {
      if (!error.empty()) std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      Files::RemoveStaleTemporaries(dir);
    }
  }
#endif
  if (!options.cacheDir.empty()) Files::SetCacheDir(options.cacheDir);
  if (options.seed) Random::Seed(*options.seed);
  else Random::SeedFromTime();

  std::unique_ptr<Backend> backend = MakeSdlBackend();
  BackendOptions bo;
  bo.title = hooks.title;
  bo.clips = hooks.clips;
  bo.width = options.width;
  bo.height = options.height;
  bo.headless = options.headless;
  bo.fullscreen = options.fullscreen;
  // On a display a frame does not wait for a picture being made: it shows the frame after.
  bo.waitForPictures = options.headless;
#ifndef __EMSCRIPTEN__
  // Pictures made once are read back from the user's cache folder at the next start (not in a
  // browser, whose storage is copied whole at each save). Earlier versions kept them in the data
  // folder, where they took the room of the roster and the journal: that folder goes.
  if (!busy) {
    bo.rasterCache = Files::RasterCacheDir();
    bo.oldRasterCache = Files::DataDir() + "/raster-cache";
  }
#ifdef ZORVIK_RASTER_DIR
  // The first screen's rasters at common sizes, made with the game: a first start is not slower.
  bo.shippedRasters = Files::GameFile("rasters", ZORVIK_RASTER_DIR);
#endif
#endif
  std::string err = backend->Init(bo);
  if (!err.empty()) {
    ReportCannotStart(name, err);
    return 1;
  }
  // Headless, every frame is a fixed 1/60 s and frames run as fast as they can.
  auto owned = std::make_unique<Engine>(std::move(backend), options.headless ? 1.0f / 60.0f : 0.0f);
  Engine& engine = *owned;
  if (hooks.setup) hooks.setup(engine);
  if (hooks.session) return hooks.session(engine);

  std::string first = busy ? hooks.busyScene : options.scene.empty() ? hooks.firstScene : options.scene;
  if (!engine.HasScene(first)) {
    ReportCannotStart(name, "no scene named '" + first + "'");
    return 2;
  }
  engine.LoadSceneNow(first);
#ifdef __EMSCRIPTEN__
  // In a browser the page runs the frames; main returns and the game goes on.
  if (!script) return RunInBrowser(std::move(owned));
#endif
  long frames = options.frames;
  if (frames < 0 && options.headless && !script) frames = 120;
  int exitCode = 0;
  // Benchmark hooks: ZORVIK_BENCH_FIRST_FRAME prints the monotonic time of the game's first
  // present (with "complete", of the first present with every picture and text of the screen in
  // it) and ends the program; the window's empty present at its opening is not one of them.
  // ZORVIK_BENCH_FRAME_TIMES=FILE writes each frame's CPU time (microseconds).
  const bool benchFirstFrame = std::getenv("ZORVIK_BENCH_FIRST_FRAME") != nullptr;
  const bool benchComplete = benchFirstFrame && std::string(std::getenv("ZORVIK_BENCH_FIRST_FRAME")) == "complete";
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
        std::fprintf(stderr, "%s: script %s: %s\n", name, options.script.c_str(), serr.c_str());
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
    if (benchFirstFrame && (benchComplete ? engine.ShowedCompletePicture() : engine.Presented())) {
      std::printf("first-frame %.6f\n", seconds(CLOCK_MONOTONIC));
      return 0;
    }
    if (!options.headless) {
      // About 60 frames a second on a display, 30 while the screen is calm (no input for a
      // second); the rest of the time the CPU rests.
      const Uint64 frame = engine.Calm() ? 33 : 16;
      Uint64 spent = SDL_GetTicks64() - start;
      if (spent < frame) SDL_Delay(static_cast<Uint32>(frame - spent));
    }
  }
  if (!options.screenshot.empty()) {
    if (engine.Screenshot(options.screenshot)) std::printf("screenshot written to %s\n", options.screenshot.c_str());
    else {
      std::fprintf(stderr, "%s: cannot write screenshot %s\n", name, options.screenshot.c_str());
      exitCode = 1;
    }
  }
  return busy && exitCode == 0 ? kExitAlreadyOpen : exitCode;
}
