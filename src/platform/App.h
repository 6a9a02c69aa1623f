#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"

class Engine;

// The engine's part of the program's command line.
struct AppOptions {
  std::string dataDir;
  int width = 1280;
  int height = 800;
  bool fullscreen = false;
  std::optional<unsigned> seed;
  bool headless = false;
  std::string scene;
  long frames = -1;
  std::string screenshot;
  std::string script;
};

// One option of the command line: its name ("--size"), what follows it in the usage ("WxH",
// empty for a switch), the error when its value is missing, and what takes the value: it
// returns an error text (one line), empty when the value is good. A switch's value is "".
struct CommandOption {
  std::string name;
  std::string argument;
  std::string missing;
  std::function<std::string(const std::string& value)> take;
};

// A whole number in decimal (strtol's form, the whole text); false leaves `out` as it was.
bool ParseLong(const std::string& s, long& out);

// The engine's options, filling `into` (which must outlive them), in the order the usage lists them.
std::vector<CommandOption> EngineOptions(AppOptions& into);
// Reads argv with `options`. False with *error on an unknown option or a bad value; true with
// *help at "--help" or "-h", the rest unread.
bool ParseCommandLine(int argc, char** argv, const std::vector<CommandOption>& options, std::string* error,
                      bool* help);
// "usage: PROGRAM [--name ARG] ...", wrapped before 100 columns.
std::string Usage(const std::string& program, const std::vector<CommandOption>& options);

// What the game gives the engine to run it.
struct GameHooks {
  std::string program;           // names the program in its messages
  std::string title;             // the window's title
  std::vector<SoundClip> clips;  // the sound clips the game plays
  std::string firstScene;
  // Registers the scenes and sets up what the game needs, before the first scene is built.
  std::function<void(Engine&)> setup;
  // Optional: a session that drives the engine itself in place of the main loop (a demo);
  // returns the exit code.
  std::function<int(Engine&)> session;
  // Shown in place of the first scene when another copy holds the data folder; the program
  // then ends with kExitAlreadyOpen (at once when there is none, or with a session).
  std::string busyScene;
};

// The exit code of a copy that found the game already open on its data folder.
constexpr int kExitAlreadyOpen = 3;

// Runs the game: returns the process exit code.
int RunApp(const AppOptions& options, const GameHooks& hooks);
