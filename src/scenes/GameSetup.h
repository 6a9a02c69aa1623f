#pragma once
#include <string>
#include <vector>

#include "platform/App.h"

class Engine;

// The game's part of the command line.
struct GameOptions {
  std::string researchUrl;
  int players = 0;  // 0: as the start screen sets it
  std::string demo;  // the folder of the demo session's screenshots; empty: no demo
  bool reducedMotion = false;  // the scenery and the tutorial's hand stand still
  std::string lang;            // the prompts' language, "en" or "es"; empty: the system's
  float density = 0;  // screen pixels per millimetre; 0: what the display reports
  std::string clase;  // a class code the device joins (--class); empty: the class it has, if any
};

// The program's whole command line: the engine's options with the game's among them, in the
// order its usage has always listed them.
std::vector<CommandOption> CommandLine(AppOptions& app, GameOptions& game);

// What the engine needs from the game to run it: the program's name and window title, the
// sound clips, the first scene, the set-up (scenes, settings from the command line, the
// research server's address and the device token on Http) and, with --demo, the demo session.
GameHooks Hooks(const AppOptions& app, const GameOptions& game);
