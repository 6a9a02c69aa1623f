#pragma once
#include <string>

// What the command line asks of the game, read by the scene builders and the screens.
struct GameSettings {
  int players = 0;           // 0: as the start screen sets it
  bool directScene = false;  // the first scene was named on the command line
  // Reduced motion: the floating scenery and the tutorial's hand stand still (the menu's motion
  // button, or --reduced-motion).
  bool movimientoReducido = false;
  // The language the prompts are spoken in: "en" or "es" (--lang, else the system's language).
  std::string idioma = "en";
  static GameSettings& Get();
};

// "es" when the system's language is Spanish, "en" otherwise.
std::string IdiomaDelSistema();
