/*
 * Checks the game's sounds at three levels: the samples themselves, the names the scenes use, and
 * the moment the SDL backend makes and starts them. The first tests generate or read clips at
 * 44100 samples a second and measure length, peak and edges. The scene test then opens each
 * registered scene and matches its sound sources against the clip list. The last fixture boots an
 * engine on the real backend in headless mode, where Frame and Render are called separately so
 * that the order of clip making can be observed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/SdlBackend.h"
#include "platform/Widgets.h"
#include "scenes/Scenes.h"
#include "data/SoundClips.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {

// Each clip is generated from its own make function and measured against a row of the table below,
// which gives its name and its allowed length in seconds.
TEST(SoundClipsTest, ClipsAreSoftEdgedAndOfTheirLength) {
  constexpr int kRate = 44100;
  struct Case {
    const char* clip;
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {{"click", 0.01, 0.1}, {"pop", 0.05, 0.3},   {"refuse", 0.2, 0.8},  {"chime", 0.3, 1.2},
                        {"fanfare", 1.2, 1.8}, {"fight", 0.5, 1.5}, {"sad", 0.9, 2.0},     {"jump", 0.15, 0.6},
                        {"drop", 0.1, 0.5},    {"bump", 0.2, 0.8},    {"not_yet", 0.4, 0.9}, {"melody", 16, 24}};
  std::vector<SoundClip> clips = GameSoundClips();
  // The spoken prompts have their own test.
  std::erase_if(clips, [](const SoundClip& c) { return c.name.rfind("voz_", 0) == 0; });
  // Together with the lookup of each row below, equal counts mean that a new clip which is not a
  // prompt needs a row here, or the test fails.
  ASSERT_EQ(std::size(cases), clips.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto clip = std::find_if(clips.begin(), clips.end(), [&](const SoundClip& s) { return s.name == c.clip; });
    ASSERT_NE(clip, clips.end());
    ASSERT_TRUE(clip->make);
    std::vector<float> s = clip->make(kRate);
    EXPECT_EQ(s, MakeGameClip(c.clip, kRate)) << "the same samples every time";
    ASSERT_FALSE(s.empty());
    // Length is samples over rate: 4410 samples last 0.1 s, the longest a click may be.
    double seconds = static_cast<double>(s.size()) / kRate;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    float peak = 0;
    for (float v : s) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::abs(v));
    }
    // The lower bound catches a clip that is all but silent, the upper one a clip that would drown
    // the others.
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 0.7f) << "too loud";
    EXPECT_EQ(clip->loop, std::string(c.clip) == "melody");
    if (clip->loop) {
      // The end runs into the start without a jump.
      EXPECT_LT(std::abs(s.back() - s.front()), 0.02f);
    } else {
      // A one-shot clip starts from silence and falls back to it, so an edge far from zero would
      // be heard as a click.
      EXPECT_LT(std::abs(s.front()), 0.01f);
      EXPECT_LT(std::abs(s.back()), 0.01f);
    }
  }
  // An unknown name or a rate of zero gives an empty clip.
  EXPECT_TRUE(MakeGameClip("nothing", kRate).empty());
  EXPECT_TRUE(MakeGameClip("click", 0).empty());
}

TEST(SoundClipsTest, MelodyIsSoftAndHasNoClicks) {
  constexpr int kRate = 44100;
  std::vector<float> melody = MakeGameClip("melody", kRate);
  float peak = 0, jump = 0;
  for (size_t i = 0; i < melody.size(); ++i) {
    peak = std::max(peak, std::abs(melody[i]));
    // The modulo pairs the last sample with the first, so the seam of the loop is held to the same
    // limit as the rest. Neighbours at 0.10 and 0.16 differ by 0.06 and would fail.
    jump = std::max(jump, std::abs(melody[i] - melody[(i + 1) % melody.size()]));
  }
  EXPECT_LE(peak, 0.35f);
  // A jump between neighbouring samples this big would be heard as a click.
  EXPECT_LT(jump, 0.05f);
}

// Every prompt of the catalogue is said in English and in Spanish: its words are there in both,
// and its clip, made by the build, is speech of a sensible length, no louder than the rest of the
// game, with soft ends.
TEST(SoundClipsTest, EveryPromptIsSpokenInBothLanguages) {
  constexpr int kRate = 44100;
  const std::vector<TextoDeVoz> textos = CatalogoDeVoz();
  ASSERT_GE(textos.size(), 4u);
  std::set<std::string> clips;
  // Names only: a prompt's samples are read from its WAV file further down, not made through the
  // clip list.
  for (const SoundClip& c : GameSoundClips()) clips.insert(c.name);
  std::set<std::string> ids;
  for (const TextoDeVoz& t : textos) {
    SCOPED_TRACE(t.id);
    EXPECT_TRUE(ids.insert(t.id).second) << "each prompt once";
    EXPECT_FALSE(t.en.empty());
    EXPECT_FALSE(t.es.empty());
    EXPECT_NE(t.en, t.es) << "the Spanish line is a translation";
    // The lookup gives an empty optional for an id the build does not know, so it is asserted
    // before being dereferenced for the clip name.
    const std::optional<IdDeTexto> id = IdDeTexto::DelCatalogo(t.id);
    ASSERT_TRUE(id) << "the build knows every line of the catalogue the game reads";
    for (const char* idioma : kIdiomas) {
      SCOPED_TRACE(idioma);
      EXPECT_TRUE(clips.count(ClipDeVoz(*id, idioma)));
      std::vector<float> s = LeerWav(ArchivoDeVoz(t.id, idioma), kRate);
      ASSERT_FALSE(s.empty()) << ArchivoDeVoz(t.id, idioma);
      double seconds = static_cast<double>(s.size()) / kRate;
      EXPECT_GT(seconds, 0.4);
      EXPECT_LT(seconds, 15.0);
      float peak = 0;
      for (float v : s) peak = std::max(peak, std::abs(v));
      EXPECT_GT(peak, 0.3f);
      EXPECT_LE(peak, 0.61f);
      EXPECT_LT(std::abs(s.front()), 0.01f);
      EXPECT_LT(std::abs(s.back()), 0.01f);
    }
  }
  // Each id read was unique and known to the build, so equal counts leave no id in the build that
  // the catalogue lacks.
  EXPECT_EQ(ids.size(), std::size(kIdsDelCatalogo)) << "the build's ids are the catalogue's";
  EXPECT_FALSE(IdDeTexto::DelCatalogo("nik")) << "an id the catalogue lacks is not made at run time either";
  // What is not a 16-bit mono WAV file gives no clip.
  EXPECT_TRUE(LeerWav("/no/such/file.wav", kRate).empty());
  // Neither a file that is no recording nor a rate of zero for a prompt that exists yields
  // samples.
  EXPECT_TRUE(LeerWav(std::string(ZORVIK_VOZ_TEXTOS), kRate).empty());
  EXPECT_TRUE(LeerWav(ArchivoDeVoz("hoja", "en"), 0).empty());
}

// Every sound a scene wires names one of the game's clips: a wrong name would be silent.
class SceneSoundsTest : public Headless {};

// Collects the clip names the scenes use while checking them, so that the counts at the end show
// that the loop really met sounds.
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

// The game as it starts, with its real sound: the start screen's frames make no clip it does not
// need, and what it needs comes before the rest.
class StartSoundTest : public Headless {
 protected:
  // Replaces the fixture's engine with one on the SDL backend. The clips must be in the options
  // before Init, and the raw pointer is taken before the backend is moved into the engine.
  // LoadSceneNow leaves the start scene in place without a frame having run.
  void Boot() {
    engine.reset();
    std::unique_ptr<Backend> b = MakeSdlBackend();
    BackendOptions o;
    o.headless = true;
    o.clips = GameSoundClips();
    ASSERT_EQ(b->Init(o), "");
    sound = static_cast<sdl::SdlBackend*>(b.get());
    engine = std::make_unique<Engine>(std::move(b), 1.0f / 60.0f);
    RegisterScenes(*engine);
    engine->LoadSceneNow("escena_start");
  }
  std::vector<std::string> Made() const { return sound->ClipsMade(); }
  // Not owned: the engine owns the backend, so this is valid only while that engine lives.
  sdl::SdlBackend* sound = nullptr;
};

// Follows the clips made from the first frame on, in three stages: none before the first Render,
// then those the start screen's sources name, then the remaining synthesised ones.
TEST_F(StartSoundTest, NothingBeforeTheFirstFrameThenTheScreensOwnClipsThenTheRest) {
  Boot();
  std::set<std::string> own;
  for (SoundSource* s : engine->FindAll<SoundSource>()) own.insert(s->clip);
  ASSERT_TRUE(own.count("click") && own.count("melody")) << "the start screen's button and its music";
  engine->Frame();
  EXPECT_TRUE(Made().empty()) << "made before the first frame was shown";
  engine->Render();
  // Clips without a file are the ones the program computes; those with a file count only if the
  // start screen itself uses them.
  std::set<std::string> synthesised;
  for (const SoundClip& c : GameSoundClips())
    if (c.file.empty()) synthesised.insert(c.name);
  auto allMade = [&] {
    std::vector<std::string> m = Made();
    return std::all_of(synthesised.begin(), synthesised.end(),
                       [&](const std::string& c) { return std::find(m.begin(), m.end(), c) != m.end(); });
  };
  // Rendering is part of the condition, so frames go on being shown while the test waits.
  ASSERT_TRUE(Until([&] {
    engine->Render();
    return allMade();
  }));
  const std::vector<std::string> made = Made();
  // Guards the iterator range below, which would run past the end if fewer clips had been made.
  ASSERT_GE(made.size(), own.size());
  // Compared as sets, so the screen's own clips may come in any order among themselves, but no
  // other clip may slip in between them.
  EXPECT_EQ(std::set<std::string>(made.begin(), made.begin() + static_cast<long>(own.size())), own)
      << "the start screen's own clips come first";
  for (size_t i = own.size(); i < made.size(); ++i)
    EXPECT_TRUE(synthesised.count(made[i])) << made[i] << ": a prompt of another screen, made unasked";
  EXPECT_TRUE(Until([&] { return engine->GetBackend().SoundStarts("melody") == 1; })) << "the music never began";
}

// Presses the play button after a single rendered frame, without waiting for clips to be made.
// Press and release go in separate frames, and the start count is read right after the release
// frame, so a click that came a frame late would fail.
TEST_F(StartSoundTest, TheFirstTapIsHeardInItsOwnFrame) {
  Boot();
  engine->Frame();
  engine->Render();
  SceneObject* play = O("boton_play");
  ASSERT_NE(play, nullptr);
  Rect r = engine->ScreenRect(play);
  Pointer(InputEvent::Type::PointerDown, {r.x + r.w / 2, r.y + r.h / 2});
  engine->Frame();
  Pointer(InputEvent::Type::PointerUp, {r.x + r.w / 2, r.y + r.h / 2});
  engine->Frame();
  EXPECT_EQ(engine->GetBackend().SoundStarts("click"), 1);
}

}  // namespace
