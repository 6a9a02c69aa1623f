#pragma once
#include <string>
#include <vector>

#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "scenes/Scenes.h"
#include "screens/Musica.h"
#include "state/Parametros.h"
#include "support/Headless.h"

// Boots the game's scenes; the scenes the screens lead to are replaced by bare ones that only
// note that they were loaded, so these tests see the screens alone.
class ScreensTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    Boot();
  }
  void Boot() {
    RegisterScenes(*engine);
    std::vector<std::string> stubs = {"escena_login", "escena_newUser", "escena_tienda"};
    for (const NivelLayout& L : TodosLosNiveles()) stubs.push_back(EscenaDelNivel(L.nivel));
    for (const std::string& name : stubs)
      engine->RegisterScene(name, [this, name](Engine& e) {
        build::Singletons(e);
        loaded.push_back(name);
      });
  }
  void Load(const std::string& scene) {
    engine->LoadSceneNow(scene);
    Frames();
  }
  SceneObject* Obj(const std::string& name) const {
    SceneObject* o = engine->FindByName(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  template <class T>
  T* One() const {
    auto all = engine->FindAll<T>();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all.front();
  }
  Parametros* P() const { return Parametros::parametros; }

  std::vector<std::string> loaded;
};
