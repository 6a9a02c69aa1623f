#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(2 pi x) for x in [0, 1): a polynomial on the quarter wave, within 1e-7 (far finer than the
// 16-bit output), several times quicker than std::sin, which the music calls millions of times.
double SinCycle(double x) {
  const double y = x < 0.25 ? x : x < 0.75 ? 0.5 - x : x - 1.0;
  const double t = 2 * kPi * y, t2 = t * t;
  return t * (1 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880 - t2 / 39916800)))));
}

// One period of the wave at `cycle` in [0, 1), whose sine and cosine are `sin` and `cos`.
double Wave(Shape shape, double cycle, double sin, double cos) {
  switch (shape) {
    case Shape::Sine: return sin;
    case Shape::Triangle:
      return cycle < 0.25 ? 4 * cycle : cycle < 0.75 ? 2 - 4 * cycle : 4 * cycle - 4;
    case Shape::Warm:
      // A sine with a little of the second and third harmonics: rounder than a bare sine.
      return (sin + 0.25 * (2 * sin * cos) + 0.08 * (3 * sin - 4 * sin * sin * sin)) / 1.33;
  }
  return 0;
}

// Smooth 0..1 ramp.
double Ease(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

}  // namespace

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

Track::Track(int rate, double seconds, bool wrap)
    : rate_(rate), wrap_(wrap), samples_(static_cast<size_t>(std::lround(seconds * rate)), 0.0f) {}

void Track::Add(const Tone& t) {
  const long first = std::lround(t.start * rate_);
  const long count = std::lround(t.length * rate_);
  double cycle = 0;
  double glide = t.freq;  // the gliding pitch and the falling level advance by a factor a sample
  const double glideStep = t.freqEnd > 0 ? std::pow(t.freqEnd / t.freq, 1.0 / std::max(1.0, t.length * rate_)) : 1;
  double fall = 1;
  const double fallStep = std::exp(-t.decay / rate_);
  const double perSample = 1.0 / rate_;
  // A steady pitch (most notes of the music) turns its sine and cosine on by a fixed angle each
  // sample, a few multiplications instead of two polynomials.
  const bool steady = t.freqEnd <= 0 && t.vibratoDepth <= 0;
  const double turnSin = std::sin(2 * kPi * t.freq * perSample), turnCos = std::cos(2 * kPi * t.freq * perSample);
  double sin = 0, cos = 1;
  const bool needsCos = t.shape == Shape::Warm;
  for (long i = 0; i < count; ++i, glide *= glideStep, fall *= fallStep) {
    const double time = static_cast<double>(i) * perSample;
    double freq = glide;
    if (t.vibratoDepth > 0) {
      const double v = t.vibratoHz * time;
      freq *= 1 + t.vibratoDepth * SinCycle(v - std::floor(v));
    }
    cycle += freq * perSample;
    if (cycle >= 1) cycle -= std::floor(cycle);
    if (steady) {
      const double s = sin * turnCos + cos * turnSin;
      cos = cos * turnCos - sin * turnSin;
      sin = s;
    } else {
      sin = SinCycle(cycle);
      if (needsCos) cos = SinCycle(cycle < 0.75 ? cycle + 0.25 : cycle - 0.75);
    }
    double env = t.attack > 0 && time < t.attack ? Ease(time / t.attack) : 1.0;
    env *= fall;
    const double left = t.length - time;
    if (t.release > 0 && left < t.release) env *= Ease(left / t.release);
    if (!Put(first + i, t.amp * env * Wave(t.shape, cycle, sin, cos))) break;
  }
}

// Low-passed white noise (two one-pole filters) with a quick attack and an exponential fall.
void Track::AddNoise(double start, double length, double amp, double cutoffHz, double decay, uint32_t seed) {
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
void Track::Echo(double delaySeconds, double gain) {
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
std::vector<float> Track::Finish(double peak) {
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

bool Track::Put(long index, double value) {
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

}  // namespace synth
