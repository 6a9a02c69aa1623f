#include <cstdio>
#include <string>

#include "demo/Demo.h"
#include "platform/App.h"
#include "research/Research.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"

int main(int argc, char** argv) {
  std::string error;
  bool help = false;
  std::optional<AppOptions> options = ParseAppOptions(argc, argv, &error, &help);
  if (help) {
    std::fputs(AppUsage().c_str(), stdout);
    return 0;
  }
  if (!options) {
    std::fprintf(stderr, "zorvik: %s\n", error.c_str());
    return 2;
  }
  GameHooks hooks;
  hooks.firstScene = "escena_start";
  hooks.setup = [](Engine& e, const AppOptions& o) {
    GameSettings::Get().players = o.players;
    GameSettings::Get().directScene = !o.scene.empty() && o.scene != "escena_start";
    if (!o.researchUrl.empty()) Research::SetBaseUrl(o.researchUrl);
    RegisterScenes(e);
  };
  hooks.demo = RunDemo;
  return RunApp(*options, hooks);
}
