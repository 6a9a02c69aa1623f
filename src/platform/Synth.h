#pragma once
#include <string>
#include <vector>

// The game's sound clips, made from sine and triangle tones and filtered noise at start-up, so
// no recorded files are needed. Everything here is plain arithmetic; the backend hands the
// samples to the mixer.
namespace synth {

// Every clip the game plays: "click", "pop", "refuse", "chime", "fanfare", "fight", "sad",
// "jump", "drop" and "melody".
const std::vector<std::string>& ClipNames();

// True for the clip that loops without a seam (the background melody).
bool IsLoop(const std::string& clip);

// Mono samples in [-1, 1] at `rate` samples a second (8000 to 192000); empty for an unknown
// name or a rate out of range. The same name and rate always give the same samples.
std::vector<float> Make(const std::string& clip, int rate);

}  // namespace synth
