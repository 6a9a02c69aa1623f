/*
 * Merges the game's command-line options into the engine's list, then turns the values they
 * collect into the hooks the engine runs the game with. Each option's handler checks its text and
 * either writes it to the shared GameOptions and returns an empty string, or returns the error
 * text and leaves the options as they were. Hooks copies those options, so it has to be called
 * after the command line has been handled; a value set later does not reach the game.
 */
#include "scenes/GameSetup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "demo/Demo.h"
#include "platform/Engine.h"
#include "platform/Http.h"
#include "research/Clase.h"
#include "research/Research.h"
#include "state/Parametros.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"

// The device token the build supplies; empty means requests carry none.
#ifndef ZORVIK_RESEARCH_TOKEN
#define ZORVIK_RESEARCH_TOKEN ""
#endif

namespace {
// Without an option named `before`, the new one goes to the end of the list. The end has to be
// told apart, since stepping one past it is undefined.
void PlaceAfter(std::vector<CommandOption>& options, const std::string& before, CommandOption option) {
  auto at = std::find_if(options.begin(), options.end(), [&](const CommandOption& o) { return o.name == before; });
  options.insert(at == options.end() ? at : at + 1, std::move(option));
}
}  // namespace

// The handlers keep a reference to `game`, so it must outlive the returned list. The error texts
// are locals and are therefore captured by copy.
std::vector<CommandOption> CommandLine(AppOptions& app, GameOptions& game) {
  std::vector<CommandOption> options = EngineOptions(app);
  const std::string urlError = "--research-url needs an address";
  PlaceAfter(options, "--data-dir", {"--research-url", "URL", urlError, [&game, urlError](const std::string& v) {
                                       if (v.empty()) return urlError;
                                       game.researchUrl = v;
                                       return std::string();
                                     }});
  const std::string playersError = "--players needs 1 or 2";
  PlaceAfter(options, "--scene", {"--players", "1|2", playersError, [&game, playersError](const std::string& v) {
                                    long n = 0;
                                    // The value is checked while still a long, so the cast below
                                    // cannot overflow. A typed 0 is refused; 0 stays in the
                                    // options only when --players is not given.
                                    if (!ParseLong(v, n) || (n != 1 && n != 2)) return playersError;
                                    game.players = static_cast<int>(n);
                                    return std::string();
                                  }});
  // Headless runs have no display to ask; on a display it overrides what the display reports.
  const std::string densityError = "--density needs screen pixels per millimetre from 1 to 60, for example 7.35";
  PlaceAfter(options, "--size", {"--density", "PX_PER_MM", densityError, [&game, densityError](const std::string& v) {
                                   char* end = nullptr;
                                   // strtod sets errno on overflow but never clears it, so an old
                                   // error would make a good number look bad.
                                   errno = 0;
                                   const double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
                                   // The empty test comes first because `end` is still null then.
                                   // "7.35" stops at the terminator and passes; "7.35mm" stops at
                                   // the first m and is refused, as are "nan" and 61.
                                   if (v.empty() || errno != 0 || *end != '\0' || !std::isfinite(d) || d < 1 || d > 60)
                                     return densityError + ", not '" + v + "'";
                                   game.density = static_cast<float>(d);
                                   return std::string();
                                 }});
  const std::string demoError = "--demo needs a folder";
  options.push_back({"--demo", "DIR", demoError, [&game, demoError](const std::string& v) {
                       if (v.empty()) return demoError;
                       game.demo = v;
                       return std::string();
                     }});
  const std::string langError = "--lang needs en or es";
  options.push_back({"--lang", "en|es", langError, [&game, langError](const std::string& v) {
                       if (v != "en" && v != "es") return langError;
                       game.lang = v;
                       return std::string();
                     }});
  const std::string classError = "--class needs a class code, 6 letters and digits as the teacher's page shows it";
  options.push_back({"--class", "CODE", classError, [&game, classError](const std::string& v) {
                       // Normalizar serves only as the test here; the code is stored as typed.
                       if (ClaseDelDispositivo::Normalizar(v).empty()) return classError;
                       game.clase = v;
                       return std::string();
                     }});
  options.push_back({"--reduced-motion", "", "", [&game](const std::string&) {
                       game.reducedMotion = true;
                       return std::string();
                     }});
  return options;
}

GameHooks Hooks(const AppOptions& app, const GameOptions& game) {
  GameHooks hooks;
  hooks.program = "zorvik";
  hooks.title = "Zorvik";
  hooks.clips = GameSoundClips();
  hooks.firstScene = "escena_start";
  hooks.busyScene = kEscenaAbierto;
  // The scene name and the options are captured by value, so the hook can run after the arguments
  // of Hooks are gone.
  hooks.setup = [scene = app.scene, game](Engine& e) {
    if (game.density > 0) e.SetPixelsPerMm(game.density);
    GameSettings::Get().players = game.players;
    // No scene, or the start scene by name, gives false. Any other name gives true, and BuildLevel
    // then adds an EscenaDirecta ahead of the level's other objects.
    GameSettings::Get().directScene = !scene.empty() && scene != "escena_start";
    GameSettings::Get().movimientoReducido = game.reducedMotion;
    GameSettings::Get().idioma = game.lang.empty() ? IdiomaDelSistema() : game.lang;
    if (!game.researchUrl.empty()) Research::SetBaseUrl(game.researchUrl);
    Parametros::claseAlEmpezar = game.clase;
    Http::Get().SetAuthToken(ZORVIK_RESEARCH_TOKEN);
    Http::Get().SetUserAgent("Zorvik");
    RegisterScenes(e);
  };
  // Without a demo folder the session hook stays as GameHooks initialises it.
  if (!game.demo.empty())
    hooks.session = [dir = game.demo, seed = app.seed](Engine& e) { return RunDemo(e, dir, seed); };
  return hooks;
}
