#include "platform/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Shape { Sine, Triangle, Warm };

// One tone: an optional glide from `freq` to `freqEnd`, a soft attack, an exponential fall and a
// release at the end, so that no note starts or stops with a click.
struct Tone {
  double start = 0;         // seconds
  double length = 0.1;      // seconds, release included
  double freq = 440;        // Hz at the start
  double freqEnd = 0;       // Hz at the end; 0 keeps the pitch
  double amp = 1;
  double attack = 0.005;    // seconds
  double release = 0.05;    // seconds
  double decay = 0;         // exponential fall per second
  Shape shape = Shape::Sine;
  double vibratoHz = 0;
  double vibratoDepth = 0;  // a fraction of the frequency
};

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// One period of the wave over `cycle` in [0, 1).
double Wave(Shape shape, double cycle) {
  switch (shape) {
    case Shape::Sine: return std::sin(2 * kPi * cycle);
    case Shape::Triangle:
      return cycle < 0.25 ? 4 * cycle : cycle < 0.75 ? 2 - 4 * cycle : 4 * cycle - 4;
    case Shape::Warm: {
      // A sine with a little of the second and third harmonics: rounder than a bare sine.
      const double s = std::sin(2 * kPi * cycle), c = std::cos(2 * kPi * cycle);
      return (s + 0.25 * (2 * s * c) + 0.08 * (3 * s - 4 * s * s * s)) / 1.33;
    }
  }
  return 0;
}

// Smooth 0..1 ramp.
double Ease(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// A mono buffer that tones and noise are mixed into (floats: the music is long, and single
// precision is far finer than the 16-bit output). A looping track wraps what runs past its end
// back to its start, so the loop has no seam.
class Track {
 public:
  Track(int rate, double seconds, bool wrap)
      : rate_(rate), wrap_(wrap), samples_(static_cast<size_t>(std::lround(seconds * rate)), 0.0f) {}

  void Add(const Tone& t) {
    const long first = std::lround(t.start * rate_);
    const long count = std::lround(t.length * rate_);
    double cycle = 0;
    double glide = t.freq;  // the gliding pitch and the falling level advance by a factor a sample
    const double glideStep = t.freqEnd > 0 ? std::pow(t.freqEnd / t.freq, 1.0 / std::max(1.0, t.length * rate_)) : 1;
    double fall = 1;
    const double fallStep = std::exp(-t.decay / rate_);
    for (long i = 0; i < count; ++i, glide *= glideStep, fall *= fallStep) {
      const double time = static_cast<double>(i) / rate_;
      double freq = glide;
      if (t.vibratoDepth > 0) freq *= 1 + t.vibratoDepth * std::sin(2 * kPi * t.vibratoHz * time);
      cycle += freq / rate_;
      cycle -= std::floor(cycle);
      double env = t.attack > 0 && time < t.attack ? Ease(time / t.attack) : 1.0;
      env *= fall;
      const double left = t.length - time;
      if (t.release > 0 && left < t.release) env *= Ease(left / t.release);
      if (!Put(first + i, t.amp * env * Wave(t.shape, cycle))) break;
    }
  }

  // Low-passed white noise (two one-pole filters) with a quick attack and an exponential fall.
  void AddNoise(double start, double length, double amp, double cutoffHz, double decay, uint32_t seed) {
    const long first = std::lround(start * rate_);
    const long count = std::lround(length * rate_);
    const double a = 1 - std::exp(-2 * kPi * cutoffHz / rate_);
    double y1 = 0, y2 = 0;
    uint32_t state = seed * 2654435761u + 1;
    for (long i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      const double white = (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
      y1 += a * (white - y1);
      y2 += a * (y1 - y2);
      const double time = static_cast<double>(i) / rate_;
      double env = Ease(time / 0.004) * std::exp(-decay * time);
      const double left = length - time;
      if (left < 0.02) env *= Ease(left / 0.02);
      if (!Put(first + i, amp * env * y2 * 3.0)) break;
    }
  }

  // A soft echo of the whole track, wrapped like the track itself. Done in place from the end,
  // so every sample still reads the dry one before it; the wrapped start reads the dry end, kept.
  void Echo(double delaySeconds, double gain) {
    const size_t n = samples_.size();
    const size_t d = static_cast<size_t>(std::lround(delaySeconds * rate_));
    if (n == 0 || d == 0 || d >= n) return;
    std::vector<float> dryEnd;
    if (wrap_) dryEnd.assign(samples_.end() - static_cast<long>(d), samples_.end());
    for (size_t i = n; i-- > d;) samples_[i] += static_cast<float>(gain * samples_[i - d]);
    for (size_t i = 0; i < dryEnd.size(); ++i) samples_[i] += static_cast<float>(gain * dryEnd[i]);
  }

  // Scales the loudest sample to `peak`; a clip that does not loop fades in and out over 2 ms.
  // The track's own buffer becomes the clip.
  std::vector<float> Finish(double peak) {
    double top = 0;
    for (float s : samples_) top = std::max(top, static_cast<double>(std::abs(s)));
    const double scale = top > 0 ? peak / top : 0;
    std::vector<float> out = std::move(samples_);
    samples_.clear();
    const size_t fade = std::min(out.size() / 2, static_cast<size_t>(rate_ / 500));
    for (size_t i = 0; i < out.size(); ++i) {
      double g = scale;
      if (!wrap_ && fade > 0) {
        if (i < fade) g *= static_cast<double>(i) / fade;
        const size_t fromEnd = out.size() - 1 - i;
        if (fromEnd < fade) g *= static_cast<double>(fromEnd) / fade;
      }
      out[i] = static_cast<float>(std::clamp(out[i] * g, -1.0, 1.0));
    }
    return out;
  }

 private:
  bool Put(long index, double value) {
    const long n = static_cast<long>(samples_.size());
    if (n == 0) return false;
    if (index >= n) {
      if (!wrap_) return false;
      index %= n;
    }
    if (index < 0) return true;
    samples_[static_cast<size_t>(index)] += static_cast<float>(value);
    return true;
  }

  int rate_;
  bool wrap_;
  std::vector<float> samples_;
};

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
  t.Add({.start = 0.84, .length = 0.8, .freq = Midi(64), .freqEnd = Midi(64) * 0.97, .attack = 0.03,
         .release = 0.35, .decay = 1.5, .shape = Shape::Warm, .vibratoHz = 5, .vibratoDepth = 0.006});
  return t.Finish(0.4);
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

// A slow tune on the C major pentatonic scale over a soft bass, eight bars that loop.
std::vector<float> Melody(int rate) {
  constexpr double kBeat = 0.7;  // about 86 beats a minute
  constexpr int kBeats = 32;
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
    const double length = n.beats * kBeat * 0.95;
    t.Add({.start = n.beat * kBeat, .length = length, .freq = Midi(n.midi), .amp = 1.0, .attack = 0.025,
           .release = std::min(0.3, length / 2), .decay = 1.0, .shape = Shape::Warm});
  }
  const int roots[8] = {48, 43, 45, 48, 45, 48, 50, 48};  // C G A C A C D C
  for (int bar = 0; bar < 8; ++bar) {
    for (int half = 0; half < 2; ++half) {
      const double start = (bar * 4 + half * 2) * kBeat;
      t.Add({.start = start, .length = 2 * kBeat, .freq = Midi(roots[bar]), .amp = 0.5, .attack = 0.04,
             .release = 0.5, .decay = 0.8, .shape = Shape::Triangle});
      // A light fifth above, on the off-beat.
      t.Add({.start = start + kBeat, .length = 0.6, .freq = Midi(roots[bar] + 19), .amp = 0.15, .attack = 0.03,
             .release = 0.3, .decay = 2});
    }
  }
  t.Echo(kBeat * 0.75, 0.22);
  return t.Finish(0.3);
}

}  // namespace

const std::vector<std::string>& ClipNames() {
  static const std::vector<std::string> names = {"click", "pop",   "refuse", "chime", "fanfare",
                                                 "fight", "sad",   "jump",   "drop",  "melody"};
  return names;
}

bool IsLoop(const std::string& clip) { return clip == "melody"; }

std::vector<float> Make(const std::string& clip, int rate) {
  if (rate < 8000 || rate > 192000) return {};
  if (clip == "click") return Click(rate);
  if (clip == "pop") return Pop(rate);
  if (clip == "refuse") return Refuse(rate);
  if (clip == "chime") return Chime(rate);
  if (clip == "fanfare") return Fanfare(rate);
  if (clip == "fight") return Fight(rate);
  if (clip == "sad") return Sad(rate);
  if (clip == "jump") return Jump(rate);
  if (clip == "drop") return Drop(rate);
  if (clip == "melody") return Melody(rate);
  return {};
}

}  // namespace synth
