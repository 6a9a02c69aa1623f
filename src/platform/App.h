#pragma once
#include <functional>
#include <optional>
#include <string>

class Engine;

// The game program's command line.
struct AppOptions {
  std::string dataDir;
  std::string researchUrl;
  int width = 1280;
  int height = 800;
  bool fullscreen = false;
  std::optional<unsigned> seed;
  bool headless = false;
  std::string scene;
  int players = 0;  // 0: as the start screen sets it
  long frames = -1;
  std::string screenshot;
  std::string script;
  std::string demo;
};

// Parses argv. Returns nothing and fills *error (one line) on a bad option; *help for --help.
std::optional<AppOptions> ParseAppOptions(int argc, char** argv, std::string* error, bool* help);
std::string AppUsage();

struct GameHooks {
  // Registers the scenes and sets up what the game needs from the options.
  std::function<void(Engine&, const AppOptions&)> setup;
  std::string firstScene;
  // Optional: a scripted session that drives the engine itself (the demo); returns an exit code.
  std::function<int(Engine&, const AppOptions&)> demo;
};

// Runs the game: returns the process exit code.
int RunApp(const AppOptions& options, const GameHooks& hooks);
