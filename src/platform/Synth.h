#pragma once
#include <cstdint>
#include <vector>

// Tools for making sound clips from sine and triangle tones and filtered noise, so a program
// needs no recorded files. Plain arithmetic on floats, safe on any thread; the program's own
// recipes (which clips, which notes) are its business, the backend hands the samples to the mixer.
namespace synth {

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

// The frequency of a MIDI note number (69 is A4, 440 Hz).
double Midi(int note);

// A mono buffer that tones and noise are mixed into (floats: a piece of music is long, and single
// precision is far finer than the 16-bit output). A looping track wraps what runs past its end
// back to its start, so the loop has no seam.
class Track {
 public:
  Track(int rate, double seconds, bool wrap);

  void Add(const Tone& t);
  // Low-passed white noise (two one-pole filters) with a quick attack and an exponential fall;
  // the same seed gives the same noise.
  void AddNoise(double start, double length, double amp, double cutoffHz, double decay, uint32_t seed);
  // A soft echo of the whole track, wrapped like the track itself.
  void Echo(double delaySeconds, double gain);
  // Scales the loudest sample to `peak`; a clip that does not loop fades in and out over 2 ms.
  // The track's own buffer becomes the clip.
  std::vector<float> Finish(double peak);

 private:
  bool Put(long index, double value);

  int rate_;
  bool wrap_;
  std::vector<float> samples_;
};

}  // namespace synth
