#pragma once
#include <string>
#include <vector>

#include "platform/Backend.h"

// The game's sound clips, made when first needed from tones and noise (no recorded files): "click",
// "pop", "refuse", "chime", "fanfare", "fight", "sad", "jump", "drop", "bump" and the background
// "melody", the one that loops. The scenes' sound sources name them.
std::vector<SoundClip> GameSoundClips();

// The spoken prompts, one a line of the text catalogue (assets/voz/textos.tsv): the same words
// in English and Spanish. Their clips, made at build time with espeak-ng, are the game clips
// named by ClipDeVoz.
struct TextoDeVoz {
  std::string id;
  std::string en;
  std::string es;
};
std::vector<TextoDeVoz> CatalogoDeVoz();
// The languages the prompts are spoken in.
inline const char* const kIdiomas[] = {"en", "es"};
// Text `id` of the catalogue in the game's language, "{}" replaced by `valor`; the id itself
// when the catalogue lacks it.
std::string Texto(const std::string& id, const std::string& valor = "");
// The clip that speaks prompt `id` in `idioma` ("en" or "es").
std::string ClipDeVoz(const std::string& id, const std::string& idioma);
// The file the build made for a prompt in a language.
std::string ArchivoDeVoz(const std::string& id, const std::string& idioma);
// A 16-bit mono PCM WAV file's samples at `rate`; empty when the file cannot be read as one.
std::vector<float> LeerWav(const std::string& path, int rate);

// One clip's mono samples at `rate` (8000 to 192000 a second); empty for an unknown name or a
// rate out of range. The same name and rate always give the same samples.
std::vector<float> MakeGameClip(const std::string& clip, int rate);
