/*
 * Holds the one shared settings object and derives the default language from the environment.
 */
#include "data/GameSettings.h"

#include <cstdlib>

std::string IdiomaDelSistema() {
  // The first non-empty variable decides: LC_ALL "C" with LANG "es_ES" gives "en".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(variable); v && *v) return std::string(v).rfind("es", 0) == 0 ? "es" : "en";
  return "en";
}

GameSettings& GameSettings::Get() {
  static GameSettings settings;
  return settings;
}
