#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextIds.h"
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

// Never defined: a text id that is not in the catalogue calls it while the game is built, and the
// compiler names it in its error.
void TextoQueNoEstaEnElCatalogo();

// The id of a line of the text catalogue. The build writes the catalogue's ids into TextIds.h, and
// a literal that is none of them does not compile: `Texto("nick")` builds, `Texto("nik")` fails.
class IdDeTexto {
 public:
  consteval IdDeTexto(const char* id) : id_(id) {
    for (std::string_view conocido : kIdsDelCatalogo)
      if (conocido == id_) return;
    TextoQueNoEstaEnElCatalogo();
  }
  // An id read while the game runs (from the catalogue file), if the build knows it.
  static std::optional<IdDeTexto> DelCatalogo(std::string_view id) {
    for (std::string_view conocido : kIdsDelCatalogo)
      if (conocido == id) return IdDeTexto(conocido, 0);
    return std::nullopt;
  }
  std::string_view Id() const { return id_; }

 private:
  constexpr IdDeTexto(std::string_view conocido, int) : id_(conocido) {}
  std::string_view id_;
};

// Text `id` of the catalogue in the game's language, "{}" replaced by `valor`; the id itself
// when the catalogue file lacks it.
std::string Texto(IdDeTexto id, const std::string& valor = "");
// The clip that speaks prompt `id` in `idioma` ("en" or "es").
std::string ClipDeVoz(IdDeTexto id, const std::string& idioma);
// The file the build made for a prompt in a language.
std::string ArchivoDeVoz(const std::string& id, const std::string& idioma);
// A 16-bit mono PCM WAV file's samples at `rate`; empty when the file cannot be read as one.
std::vector<float> LeerWav(const std::string& path, int rate);

// One clip's mono samples at `rate` (8000 to 192000 a second); empty for an unknown name or a
// rate out of range. The same name and rate always give the same samples.
std::vector<float> MakeGameClip(const std::string& clip, int rate);
