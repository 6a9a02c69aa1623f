/*
 * Supplies the game's sounds in two kinds: effects and a tune computed from tones and noise, and
 * spoken prompts read from WAV files. GameSoundClips lists both, and each entry carries a function
 * that makes the samples for a given rate, so building the list computes no sound and opens no
 * WAV. Effects go through MakeGameClip, which looks up a recipe by name; prompts go through
 * LeerWav with a path from ArchivoDeVoz. The text catalogue names the prompts and also feeds
 * Texto, which keeps its own copy from its first call on.
 */
#include "data/SoundClips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "platform/Files.h"
#include "platform/Synth.h"
#include "data/GameSettings.h"

namespace {

using synth::Midi;
using synth::Shape;
using synth::Track;

std::vector<float> Click(int rate) {
  Track t(rate, 0.03, false);
  t.Add({.length = 0.025, .freq = 2000, .freqEnd = 1400, .attack = 0.001, .release = 0.01, .decay = 150});
  t.AddNoise(0, 0.012, 0.3, 4000, 300, 1);
  return t.Finish(0.35);
}

std::vector<float> Pop(int rate) {
  Track t(rate, 0.13, false);
  t.Add({.length = 0.12, .freq = 900, .freqEnd = 350, .attack = 0.002, .release = 0.04, .decay = 25,
         .shape = Shape::Warm});
  return t.Finish(0.5);
}

std::vector<float> Refuse(int rate) {
  // "Bu-bum": two low, round notes, the second a little lower.
  Track t(rate, 0.4, false);
  t.Add({.length = 0.14, .freq = 262, .freqEnd = 245, .attack = 0.015, .release = 0.06, .decay = 3,
         .shape = Shape::Warm});
  t.Add({.start = 0.15, .length = 0.24, .freq = 205, .freqEnd = 185, .attack = 0.015, .release = 0.12,
         .decay = 4, .shape = Shape::Warm});
  return t.Finish(0.4);
}

std::vector<float> Chime(int rate) {
  Track t(rate, 0.72, false);
  const double notes[] = {Midi(84), Midi(91)};  // C6, then G6
  for (int i = 0; i < 2; ++i) {
    // The second note starts at 0.12 and lasts 0.60, so both notes end together at 0.72, the
    // track's full length.
    const double start = i * 0.12;
    const double length = 0.72 - start;
    t.Add({.start = start, .length = length, .freq = notes[i], .attack = 0.003, .release = 0.15, .decay = 6});
    t.Add({.start = start, .length = length, .freq = notes[i] * 2, .amp = 0.3, .attack = 0.003,
           .release = 0.1, .decay = 12});
  }
  return t.Finish(0.35);
}

std::vector<float> Fanfare(int rate) {
  Track t(rate, 1.5, false);
  const int run[] = {67, 72, 76, 79};  // G4 C5 E5 G5
  // Notes start at 0, 0.16, 0.32 and 0.48; the last one ends at 0.68, exactly where the held chord
  // comes in.
  for (int i = 0; i < 4; ++i)
    t.Add({.start = i * 0.16, .length = 0.2, .freq = Midi(run[i]), .attack = 0.01, .release = 0.07, .decay = 2,
           .shape = Shape::Warm});
  // The held top note over a soft C major chord.
  t.Add({.start = 0.68, .length = 0.82, .freq = Midi(84), .attack = 0.015, .release = 0.3, .decay = 1.5,
         .shape = Shape::Warm, .vibratoHz = 5, .vibratoDepth = 0.004});
  t.Add({.start = 0.68, .length = 0.82, .freq = Midi(76), .amp = 0.45, .attack = 0.02, .release = 0.3,
         .decay = 1.5, .shape = Shape::Warm});
  t.Add({.start = 0.68, .length = 0.82, .freq = Midi(72), .amp = 0.45, .attack = 0.02, .release = 0.3,
         .decay = 1.5, .shape = Shape::Warm});
  return t.Finish(0.5);
}

std::vector<float> Fight(int rate) {
  Track t(rate, 1.0, false);
  struct Burst {
    double start, length, amp, cutoff;
  };
  const Burst bursts[] = {{0.00, 0.10, 1.0, 1400}, {0.13, 0.09, 0.7, 2200}, {0.22, 0.11, 0.9, 900},
                          {0.38, 0.09, 0.8, 1800}, {0.47, 0.12, 1.0, 1200}, {0.62, 0.09, 0.6, 2500},
                          {0.74, 0.10, 0.9, 1000}, {0.86, 0.12, 0.7, 1600}};
  uint32_t seed = 7;
  for (const Burst& b : bursts) {
    // The seed goes up after it is used, so the noise differs from burst to burst but is the same
    // on every call. The first burst takes 7 and leaves 8, which is even: the thumps fall under
    // the first, third, fifth and seventh bursts.
    t.AddNoise(b.start, b.length, b.amp, b.cutoff, 25, seed++);
    // A small thump under every other burst.
    if (seed % 2 == 0)
      t.Add({.start = b.start, .length = 0.08, .freq = 160, .freqEnd = 70, .amp = 0.6 * b.amp, .attack = 0.002,
             .release = 0.03, .decay = 30});
  }
  return t.Finish(0.6);
}

std::vector<float> Sad(int rate) {
  Track t(rate, 1.65, false);
  t.Add({.start = 0.0, .length = 0.42, .freq = Midi(69), .attack = 0.03, .release = 0.15, .decay = 1.5,
         .shape = Shape::Warm});
  t.Add({.start = 0.42, .length = 0.42, .freq = Midi(67), .attack = 0.03, .release = 0.15, .decay = 1.5,
         .shape = Shape::Warm});
  // The last note sinks by three per cent, about half a semitone, as it fades.
  t.Add({.start = 0.84, .length = 0.8, .freq = Midi(64), .freqEnd = Midi(64) * 0.97, .attack = 0.03,
         .release = 0.35, .decay = 1.5, .shape = Shape::Warm, .vibratoHz = 5, .vibratoDepth = 0.006});
  return t.Finish(0.4);
}

std::vector<float> NotYet(int rate) {
  // "Hm-hm?": a soft coin's tink, then two warm notes going up, curious rather than sorry.
  Track t(rate, 0.62, false);
  t.Add({.length = 0.09, .freq = Midi(88), .amp = 0.35, .attack = 0.002, .release = 0.06, .decay = 30});
  t.Add({.start = 0.12, .length = 0.16, .freq = Midi(72), .attack = 0.02, .release = 0.07, .decay = 3,
         .shape = Shape::Warm});
  // Slides up one semitone, from E to F, which gives the questioning end.
  t.Add({.start = 0.3, .length = 0.3, .freq = Midi(76), .freqEnd = Midi(77), .attack = 0.02, .release = 0.14,
         .decay = 3, .shape = Shape::Warm});
  return t.Finish(0.3);
}

std::vector<float> Jump(int rate) {
  Track t(rate, 0.32, false);
  t.Add({.length = 0.3, .freq = 260, .freqEnd = 780, .attack = 0.005, .release = 0.1, .decay = 5,
         .vibratoHz = 18, .vibratoDepth = 0.03});
  return t.Finish(0.4);
}

std::vector<float> Drop(int rate) {
  Track t(rate, 0.25, false);
  t.Add({.length = 0.22, .freq = 140, .freqEnd = 55, .attack = 0.002, .release = 0.08, .decay = 18});
  t.AddNoise(0, 0.06, 0.4, 600, 60, 3);
  return t.Finish(0.6);
}

std::vector<float> Bump(int rate) {
  // A soft thud on the fence, then a springy "boing" as the ant bounces back.
  Track t(rate, 0.5, false);
  t.AddNoise(0, 0.05, 0.5, 500, 40, 11);
  t.Add({.length = 0.46, .freq = 170, .freqEnd = 300, .attack = 0.004, .release = 0.2, .decay = 5,
         .shape = Shape::Warm, .vibratoHz = 14, .vibratoDepth = 0.05});
  return t.Finish(0.45);
}

// A slow tune on the C major pentatonic scale over a soft bass, eight bars that loop.
std::vector<float> Melody(int rate) {
  constexpr double kBeat = 0.7;  // about 86 beats a minute
  constexpr int kBeats = 32;
  // 32 beats of 0.7 s make 22.4 s. The tune and the bass below both count in beats, so a change to
  // kBeat moves them together.
  Track t(rate, kBeat * kBeats, true);
  struct Note {
    double beat, beats;
    int midi;
  };
  const Note tune[] = {
      {0, 1, 76},   {1, 1, 79},    {2, 2, 81},     // E G A
      {4, 1, 79},   {5, 1, 76},    {6, 2, 74},     // G E D
      {8, 1, 72},   {9, 1, 74},    {10, 1, 76},  {11, 1, 79},  // C D E G
      {12, 3, 76},                                 // E
      {16, 1.5, 81}, {17.5, 0.5, 84}, {18, 1, 81}, {19, 1, 79},  // A C A G
      {20, 1, 76},  {21, 1, 74},   {22, 2, 76},    // E D E
      {24, 1, 74},  {25, 1, 72},   {26, 1, 69},  {27, 1, 74},  // D C A D
      {28, 3, 72},                                 // C
  };
  for (const Note& n : tune) {
    // Sounding for 95% of its time leaves a small gap before the next note: one beat lasts 0.665 s
    // of 0.7 s.
    const double length = n.beats * kBeat * 0.95;
    // The release may not take more than half the note. The half-beat note at 17.5 lasts about
    // 0.33 s, so its release shrinks from 0.3 to about 0.17 s.
    t.Add({.start = n.beat * kBeat, .length = length, .freq = Midi(n.midi), .amp = 1.0, .attack = 0.025,
           .release = std::min(0.3, length / 2), .decay = 1.0, .shape = Shape::Warm});
  }
  const int roots[8] = {48, 43, 45, 48, 45, 48, 50, 48};  // C G A C A C D C
  for (int bar = 0; bar < 8; ++bar) {
    for (int half = 0; half < 2; ++half) {
      // Each root is struck twice a bar, two beats apart. The last strike starts at beat 30, 21.0
      // s, and its 1.4 s end exactly with the track.
      const double start = (bar * 4 + half * 2) * kBeat;
      t.Add({.start = start, .length = 2 * kBeat, .freq = Midi(roots[bar]), .amp = 0.5, .attack = 0.04,
             .release = 0.5, .decay = 0.8, .shape = Shape::Triangle});
      // A light fifth above, on the off-beat.
      t.Add({.start = start + kBeat, .length = 0.6, .freq = Midi(roots[bar] + 19), .amp = 0.15, .attack = 0.03,
             .release = 0.3, .decay = 2});
    }
  }
  // Given as three quarters of a beat, 0.525 s, so the echo stays in time if the tempo changes.
  t.Echo(kBeat * 0.75, 0.22);
  return t.Finish(0.3);
}

struct Recipe {
  const char* name = "";
  // Every row has to set this: MakeGameClip calls it without a null check.
  std::vector<float> (*make)(int rate) = nullptr;
  bool loop = false;  // played again from the start when it ends
};

// Names must be unique, because the lookup takes the first match. The order here is also the order
// in which GameSoundClips lists the effects.
const Recipe kRecipes[] = {
    {.name = "click", .make = Click},   {.name = "pop", .make = Pop},
    {.name = "refuse", .make = Refuse}, {.name = "chime", .make = Chime},
    {.name = "fanfare", .make = Fanfare}, {.name = "fight", .make = Fight},
    {.name = "sad", .make = Sad},       {.name = "jump", .make = Jump},
    {.name = "drop", .make = Drop},     {.name = "bump", .make = Bump},
    {.name = "not_yet", .make = NotYet}, {.name = "melody", .make = Melody, .loop = true},
};

}  // namespace

std::vector<float> MakeGameClip(const std::string& clip, int rate) {
  if (rate < 8000 || rate > 192000) return {};
  for (const Recipe& r : kRecipes)
    if (clip == r.name) return r.make(rate);
  return {};
}

std::vector<SoundClip> GameSoundClips() {
  std::vector<SoundClip> clips;
  for (const Recipe& r : kRecipes) {
    const std::string name = r.name;
    // The function keeps its own copy of the name, since it outlives this loop. The last field is
    // empty for a computed clip and holds the file's path for a spoken one.
    clips.push_back({name, r.loop, [name](int rate) { return MakeGameClip(name, rate); }, ""});
  }
  for (const TextoDeVoz& t : CatalogoDeVoz()) {
    const std::optional<IdDeTexto> id = IdDeTexto::DelCatalogo(t.id);
    if (!id) continue;  // a line added to the file after the build: no code names it
    for (const char* idioma : kIdiomas) {
      const std::string archivo = ArchivoDeVoz(t.id, idioma);
      clips.push_back({ClipDeVoz(*id, idioma), false, [archivo](int rate) { return LeerWav(archivo, rate); }, archivo});
    }
  }
  return clips;
}

#ifndef ZORVIK_VOZ_TEXTOS
#define ZORVIK_VOZ_TEXTOS "assets/voz/textos.tsv"
#endif
#ifndef ZORVIK_VOZ_DIR
#define ZORVIK_VOZ_DIR "voz"
#endif

std::vector<TextoDeVoz> CatalogoDeVoz() {
  std::vector<TextoDeVoz> out;
  // A catalogue that cannot be read counts as empty text: no prompts are listed and Texto falls
  // back to ids.
  std::istringstream lineas(
      Files::ReadAll(Files::GameFile("assets/voz/textos.tsv", ZORVIK_VOZ_TEXTOS), 1 << 20).value_or(""));
  for (std::string linea; std::getline(lineas, linea);) {
    if (linea.empty() || linea[0] == '#') continue;
    // When there is no first tab, b takes the same npos as a, so the one test below drops lines
    // with fewer than two tabs. Tabs after the second stay in the Spanish text.
    size_t a = linea.find('\t'), b = a == std::string::npos ? a : linea.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({linea.substr(0, a), linea.substr(a + 1, b - a - 1), linea.substr(b + 1)});
  }
  return out;
}

std::string Texto(IdDeTexto id, const std::string& valor) {
  // Read once, so later edits to the file are not seen until the next start. The language is
  // looked up on each call, so switching it takes effect at once.
  static const std::vector<TextoDeVoz> catalogo = CatalogoDeVoz();
  for (const TextoDeVoz& t : catalogo) {
    if (t.id != id.Id()) continue;
    std::string texto = GameSettings::Get().idioma == "es" ? t.es : t.en;
    // Only the first "{}" is filled; with the default empty `valor` it simply disappears.
    if (size_t at = texto.find("{}"); at != std::string::npos) texto.replace(at, 2, valor);
    return texto;
  }
  return std::string(id.Id());
}

// The prefix keeps spoken clips apart from the effects' names: "nick" in English becomes
// "voz_nick_en", read from "nick_en.wav".
std::string ClipDeVoz(IdDeTexto id, const std::string& idioma) { return "voz_" + std::string(id.Id()) + "_" + idioma; }

std::string ArchivoDeVoz(const std::string& id, const std::string& idioma) {
  const std::string nombre = id + "_" + idioma + ".wav";
  return Files::GameFile("voz/" + nombre, std::string(ZORVIK_VOZ_DIR) + "/" + nombre);
}

std::vector<float> LeerWav(const std::string& path, int rate) {
  if (rate < 8000 || rate > 192000) return {};
  const std::string f = Files::ReadAll(path, 16 << 20).value_or("");
  // WAV numbers are little-endian. The unsigned char casts keep bytes of 0x80 and above from
  // spreading their sign into the higher bits.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(f[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(f[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(f[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(f[at + 3])) << 24;
  };
  // Two bytes only: the last sample of a chunk may end the file.
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(f[at]) |
                                 static_cast<unsigned char>(f[at + 1]) << 8);
  };
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return {};
  uint32_t fuente = 0;
  std::vector<float> muestras;
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t len = u32(at + 4);
    // A chunk that claims more bytes than the file holds ends the walk, so a cut-off data chunk
    // adds no samples.
    if (at + 8 + len > f.size()) break;
    // The format fields sit within the first 16 bytes of the chunk's body. Samples are taken only
    // once this chunk has given the source rate, so a data chunk ahead of it is passed over.
    if (f.compare(at, 4, "fmt ") == 0 && len >= 16) {
      if (u16(at + 8) != 1 || u16(at + 10) != 1 || u16(at + 22) != 16) return {};  // 16-bit mono PCM only
      fuente = u32(at + 12);
    } else if (f.compare(at, 4, "data") == 0 && fuente > 0) {
      // An odd byte at the end is dropped. Dividing by 32768 maps -32768 to -1.0 and keeps the top
      // value just below 1.0.
      for (size_t i = 0; i + 1 < len; i += 2)
        muestras.push_back(static_cast<float>(static_cast<int16_t>(u16(at + 8 + i))) / 32768.0f);
    }
    // Chunks are padded to an even length: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  if (muestras.empty() || fuente == 0) return {};
  // To the device's rate, then no louder than the other clips, with soft ends.
  const double paso = static_cast<double>(fuente) / rate;
  // `paso` is how many source samples one output sample advances. From 22050 to 44100 it is 0.5,
  // so 1000 samples become 2000.
  std::vector<float> out(static_cast<size_t>(static_cast<double>(muestras.size()) / paso));
  float pico = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Blends the two nearest source samples: with a step of 0.5, output 3 falls at 1.5, halfway
    // between samples 1 and 2. Past the last sample there is no neighbour, so it stands in for its
    // own.
    const double x = static_cast<double>(i) * paso;
    const size_t k = static_cast<size_t>(x);
    const double t = x - static_cast<double>(k);
    const float b = k + 1 < muestras.size() ? muestras[k + 1] : muestras[k];
    out[i] = static_cast<float>(muestras[k] * (1 - t) + b * t);
    pico = std::max(pico, std::abs(out[i]));
  }
  // Brings the loudest sample to 0.6, raising quiet recordings as well as lowering loud ones. Pure
  // silence keeps a factor of 1 to avoid dividing by zero.
  const float escala = pico > 0 ? 0.6f / pico : 1.0f;
  // Fades last 10 ms, 441 samples at 44100, or half of a shorter clip so that they never overlap.
  // A single sample gives 0, and then neither fade below runs or divides.
  const size_t borde = std::min(out.size() / 2, static_cast<size_t>(rate / 100));
  for (size_t i = 0; i < out.size(); ++i) {
    float g = escala;
    if (i < borde) g *= static_cast<float>(i) / static_cast<float>(borde);
    if (out.size() - 1 - i < borde) g *= static_cast<float>(out.size() - 1 - i) / static_cast<float>(borde);
    out[i] *= g;
  }
  return out;
}
