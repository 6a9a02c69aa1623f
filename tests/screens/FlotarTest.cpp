/*
 * Builds one floating object and a camera in a headless engine, steps it frame by frame and checks
 * where it rests, drifts or follows. Each test calls Make first, because Pos reads the object Make
 * stores; the returned component shows the target drawn, so target and position can be checked
 * apart. Time is counted in frames, 60 to a second except where a test replaces the engine.
 */
#include <cmath>

#include "scenes/Common.h"
#include "screens/Efecto_flotar.h"
#include "support/Headless.h"

// A camera and one floating object, made outside any scene builder.
class FlotarTest : public Headless {
 protected:
  // The bounds in settings are offsets from at, the object's home. Settings a test does not name
  // keep their defaults.
  Efecto_flotar* Make(Efecto_flotar::Deriva settings, Vec3 at = {1, 2, 3}) {
    camera = engine->CreateObject("Main Camera");
    camera->localPosition = {0, 0, -10};
    camera->AddComponent<Camera>();
    obj = engine->CreateObject("nube");
    obj->localPosition = at;
    obj->size = {1, 1};
    return obj->AddComponent<Efecto_flotar>(settings);
  }
  Vec3 Pos() const { return obj->WorldPosition(); }
  SceneObject* camera = nullptr;
  SceneObject* obj = nullptr;
};

TEST_F(FlotarTest, ZeroBoundsKeepTheObjectStill) {
  auto* f = Make({.velocidad = 2.0f});
  // 400 frames are over six seconds, long enough to include the redraws at 3 and 6 seconds.
  for (int i = 0; i < 400; ++i) {
    Frames();
    ASSERT_EQ(Pos(), (Vec3{1, 2, 3})) << i;
  }
  EXPECT_EQ(f->nuevaPosicion, (Vec3{1, 2, 3}));
}

TEST_F(FlotarTest, ZeroSpeedNeverGlidesButDrawsATargetEveryThreeSeconds) {
  auto* f = Make({.velocidad = 0.0f, .maxIzdaX = -1, .maxDchaX = 1, .maxBajadaY = -1, .maxSubidaY = 1});
  int targets = 0;
  // Starts far outside the range around home, so the first draw counts as a change.
  Vec3 last{-99, -99, -99};
  for (int i = 0; i < 60 * 10; ++i) {  // ten seconds
    Frames();
    ASSERT_EQ(Pos(), (Vec3{1, 2, 3})) << i;
    if (!(f->nuevaPosicion == last)) ++targets;
    last = f->nuevaPosicion;
  }
  EXPECT_EQ(targets, 4);  // at 0, 3, 6 and 9 seconds
  EXPECT_LE(std::fabs(last.x - 1), 1.0f);
  EXPECT_LE(std::fabs(last.y - 2), 1.0f);
}

TEST_F(FlotarTest, RestsOnItsTargetThenTheNextOneIsDrawnAroundHome) {
  auto* f = Make({.velocidad = 5.0f, .maxIzdaX = -0.5f, .maxDchaX = 0.5f, .maxBajadaY = -0.5f, .maxSubidaY = 0.5f});
  Frames();
  Vec3 target = f->nuevaPosicion;
  ASSERT_TRUE(f->calculando);
  // With the frame above, the loop ends at frame 175, short of the redraw at 180; the ten frames
  // after it reach 185. The first 20 passes leave time for the glide, at most about 0.71 units to
  // a corner.
  for (int i = 1; i < 175; ++i) {
    Frames();
    if (i > 20) {
      ASSERT_EQ(Pos(), target) << i;  // landed exactly, and stays
    }
    ASSERT_EQ(f->nuevaPosicion, target) << i;
  }
  Frames(10);
  Vec3 next = f->nuevaPosicion;
  EXPECT_FALSE(next == target);
  // Measured from home: offsets added to the previous target could reach 1.0.
  EXPECT_LE(std::fabs(next.x - 1), 0.5f + 1e-5f);
  EXPECT_LE(std::fabs(next.y - 2), 0.5f + 1e-5f);
}

TEST_F(FlotarTest, StaysWithinItsRangeForHours) {
  // Frames of a whole second: three hours of drifting.
  engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f);
  // Made after the engine is replaced, since camera and obj point into the engine that created
  // them.
  Make({.velocidad = 0.5f, .maxIzdaX = -1, .maxDchaX = 1, .maxBajadaY = -0.5f, .maxSubidaY = 0.5f});
  for (int i = 0; i < 3 * 3600; ++i) {
    Frames();
    ASSERT_LE(std::fabs(Pos().x - 1), 1.0f + 1e-4f) << i;
    ASSERT_LE(std::fabs(Pos().y - 2), 0.5f + 1e-4f) << i;
  }
}

TEST_F(FlotarTest, FollowsOnlyAShareOfTheCameraMovement) {
  auto* f = Make({.velocidadParallaxX = 0.25f});
  Frames(30);
  EXPECT_EQ(Pos(), (Vec3{1, 2, 3}));  // a still camera changes nothing
  camera->localPosition.x = 4;
  Frames();
  // The camera moved 4 and the share is 0.25, so x goes from 1 to 2.
  EXPECT_FLOAT_EQ(Pos().x, 2.0f);
  EXPECT_FLOAT_EQ(f->camaraUltimaX, 4.0f);
  Frames(30);
  // A movement counts once; a camera that then stays still adds nothing more.
  EXPECT_FLOAT_EQ(Pos().x, 2.0f);
  EXPECT_EQ(Pos().y, 2.0f);
}

TEST_F(FlotarTest, DepthNeverChanges) {
  auto* f = Make({.velocidad = 3.0f, .maxIzdaX = -2, .maxDchaX = 2, .maxBajadaY = -2, .maxSubidaY = 2,
                  .velocidadParallaxX = 0.5f},
                 {0, 0, 7.5f});
  for (int i = 0; i < 60 * 20; ++i) {
    // Moves the camera during the drift, so parallax and glide act together.
    if (i % 90 == 0) camera->localPosition.x += 1;
    Frames();
    ASSERT_EQ(Pos().z, 7.5f) << i;
    ASSERT_EQ(f->nuevaPosicion.z, 7.5f) << i;
  }
  EXPECT_EQ(f->posicionZ, 7.5f);
}

TEST_F(FlotarTest, ItsTaskEndsWithTheObject) {
  auto* f = Make({.velocidad = 1.0f, .maxIzdaX = -1, .maxDchaX = 1, .maxBajadaY = -1, .maxSubidaY = 1});
  Frames();
  ASSERT_TRUE(f->HasRunningTasks());
  engine->Destroy(obj);
  Frames(60 * 4);  // the wait would have ended here; nothing resumes on a freed object
  EXPECT_EQ(engine->FindByName("nube"), nullptr);
}

// Reduced motion: the object rests at its home, however long it waits; switched off again, it
// floats again.
TEST_F(FlotarTest, ReducedMotionKeepsItAtHome) {
  GameSettings::Get().movimientoReducido = true;
  Make({.velocidad = 2.0f, .maxIzdaX = -1, .maxDchaX = 1, .maxBajadaY = -1, .maxSubidaY = 1});
  for (int i = 0; i < 60 * 10; ++i) {
    Frames();
    ASSERT_EQ(Pos(), (Vec3{1, 2, 3})) << i;
  }
  GameSettings::Get().movimientoReducido = false;
  // Four seconds outlast a full three-second wait.
  Frames(60 * 4);
  EXPECT_FALSE(Pos() == (Vec3{1, 2, 3}));
  GameSettings::Get() = GameSettings{};
}
