#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/Widgets.h"
#include "scenes/Scenes.h"
#include "scenes/SoundClips.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {

TEST(SoundClipsTest, ClipsAreSoftEdgedAndOfTheirLength) {
  constexpr int kRate = 44100;
  struct Case {
    const char* clip;
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {{"click", 0.01, 0.1}, {"pop", 0.05, 0.3},   {"refuse", 0.2, 0.8},  {"chime", 0.3, 1.2},
                        {"fanfare", 1.2, 1.8}, {"fight", 0.5, 1.5}, {"sad", 0.9, 2.0},     {"jump", 0.15, 0.6},
                        {"drop", 0.1, 0.5},    {"bump", 0.2, 0.8},    {"melody", 16, 24}};
  const std::vector<SoundClip> clips = GameSoundClips();
  ASSERT_EQ(std::size(cases), clips.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto clip = std::find_if(clips.begin(), clips.end(), [&](const SoundClip& s) { return s.name == c.clip; });
    ASSERT_NE(clip, clips.end());
    ASSERT_TRUE(clip->make);
    std::vector<float> s = clip->make(kRate);
    EXPECT_EQ(s, MakeGameClip(c.clip, kRate)) << "the same samples every time";
    ASSERT_FALSE(s.empty());
    double seconds = static_cast<double>(s.size()) / kRate;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    float peak = 0;
    for (float v : s) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 0.7f) << "too loud";
    EXPECT_EQ(clip->loop, std::string(c.clip) == "melody");
    if (clip->loop) {
      // The end runs into the start without a jump.
      EXPECT_LT(std::abs(s.back() - s.front()), 0.02f);
    } else {
      EXPECT_LT(std::abs(s.front()), 0.01f);
      EXPECT_LT(std::abs(s.back()), 0.01f);
    }
  }
  EXPECT_TRUE(MakeGameClip("nothing", kRate).empty());
  EXPECT_TRUE(MakeGameClip("click", 0).empty());
}

TEST(SoundClipsTest, MelodyIsSoftAndHasNoClicks) {
  constexpr int kRate = 44100;
  std::vector<float> melody = MakeGameClip("melody", kRate);
  float peak = 0, jump = 0;
  for (size_t i = 0; i < melody.size(); ++i) {
    peak = std::max(peak, std::abs(melody[i]));
    jump = std::max(jump, std::abs(melody[i] - melody[(i + 1) % melody.size()]));
  }
  EXPECT_LE(peak, 0.35f);
  // A jump between neighbouring samples this big would be heard as a click.
  EXPECT_LT(jump, 0.05f);
}

// Every sound a scene wires names one of the game's clips: a wrong name would be silent.
class SceneSoundsTest : public Headless {};

TEST_F(SceneSoundsTest, EverySceneSoundIsAClipOfTheGame) {
  std::set<std::string> clips;
  for (const SoundClip& c : GameSoundClips()) clips.insert(c.name);
  RegisterScenes(*engine);
  engine->LoadSceneNow("escena_start");
  Frames(2);
  Parametros::parametros->SetGuardoABaseDeDatos(false);
  std::set<std::string> heard;
  for (const std::string& scene : engine->SceneNames()) {
    engine->LoadScene(scene);
    Frames(2);
    ASSERT_EQ(engine->ActiveSceneName(), scene);
    for (SoundSource* s : engine->FindAll<SoundSource>()) {
      EXPECT_TRUE(clips.count(s->clip)) << scene << ": " << s->gameObject()->name << " plays '" << s->clip << "'";
      heard.insert(s->clip);
    }
  }
  EXPECT_TRUE(heard.count("melody")) << "the music plays somewhere";
  EXPECT_GE(heard.size(), 5u);
}

}  // namespace
