#pragma once
#include <string>
#include <vector>

#include "platform/Backend.h"

// The game's sound clips, made at start-up from tones and noise (no recorded files): "click",
// "pop", "refuse", "chime", "fanfare", "fight", "sad", "jump", "drop", "bump" and the background
// "melody", the one that loops. The scenes' sound sources name them.
std::vector<SoundClip> GameSoundClips();

// One clip's mono samples at `rate` (8000 to 192000 a second); empty for an unknown name or a
// rate out of range. The same name and rate always give the same samples.
std::vector<float> MakeGameClip(const std::string& clip, int rate);
