/*
 * Binds scene names to the functions that build them; the level scenes come from the level tables,
 * so a level added there is registered without a change here.
 */
#include "scenes/Scenes.h"

#include <string>

#include "platform/Engine.h"
#include "data/LevelTables.h"
#include "state/Parametros.h"

void RegisterScenes(Engine& e) {
  // The state dump shows the shared state's fields under this name.
  e.DumpSharedState<Parametros>("parametros");
  e.RegisterScene("escena_start", BuildStart);
  e.RegisterScene("escena_login", BuildLogin);
  e.RegisterScene("escena_newUser", BuildNewUser);
  e.RegisterScene("escena_tutorial", BuildTutorial);
  e.RegisterScene("escena_menu", BuildMenu);
  for (const NivelLayout& L : TodosLosNiveles()) {
    int n = L.nivel;
    // Captures n by value, so each builder keeps its own level number after the loop moves on.
    e.RegisterScene(EscenaDelNivel(n), [n](Engine& eng) { BuildLevel(eng, n); });
  }
  e.RegisterScene("escena_tienda", BuildShop);
  e.RegisterScene(kEscenaAbierto, BuildAbierto);
}
