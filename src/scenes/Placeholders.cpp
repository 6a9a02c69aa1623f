// Scenes still to come: each shows a plain background until its builder lands.
#include "scenes/Common.h"
#include "scenes/Scenes.h"

namespace {
void Placeholder(Engine& e, const char* title) {
  build::Singletons(e);
  build::MainCamera(e, {14, 9});
  build::Canvas(e, {1280, 800}, 0.5f);
  build::Picture(e, nullptr, "fondo", "bg_sky", {0, 0, 0}, {24, 15});
  build::Text(e, nullptr, "titulo", title, {0, 0, 0}, {800, 80});
}
}  // namespace

void BuildStart(Engine& e) { Placeholder(e, "Zorvik"); }
void BuildLogin(Engine& e) { Placeholder(e, "login"); }
void BuildNewUser(Engine& e) { Placeholder(e, "new user"); }
void BuildTutorial(Engine& e) { Placeholder(e, "tutorial"); }
void BuildMenu(Engine& e) { Placeholder(e, "menu"); }
void BuildShop(Engine& e) { Placeholder(e, "shop"); }
