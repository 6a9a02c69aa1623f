/*
 * Turns the command line into app and game options, then hands both to the app's run loop.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "platform/App.h"
#include "scenes/GameSetup.h"

int main(int argc, char** argv) {
  AppOptions app;
  GameOptions game;
  const std::vector<CommandOption> options = CommandLine(app, game);
  std::string error;
  bool help = false;
  const bool read = ParseCommandLine(argc, argv, options, &error, &help);
  // Help is tested first: it stops the parsing early and counts as success.
  if (help) {
    std::fputs(Usage("zorvik", options).c_str(), stdout);
    return 0;
  }
  if (!read) {
    ReportCannotStart("zorvik", error);
    return 2;
  }
  return RunApp(app, Hooks(app, game));
}
