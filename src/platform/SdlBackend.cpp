#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Backend.h"
#include "Log.h"

namespace {

struct SdlDelete {
  void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
  void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
  void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
  void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
  void operator()(SDL_RWops* p) const { SDL_RWclose(p); }
  void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
  void operator()(Mix_Chunk* p) const { Mix_FreeChunk(p); }
};
template <class T>
using SdlPtr = std::unique_ptr<T, SdlDelete>;

// Keeps at most `capacity` values whose weights (bytes, pixels) add up to at most `budget`;
// finding a value makes it the most recently used, and adding drops the least recently used
// until both limits hold again. The newest value always stays.
template <class V>
class LruCache {
 public:
  LruCache(size_t capacity, size_t budget) : capacity_(capacity), budget_(budget) {}
  V* Find(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    it->second->used = now_;
    return &it->second->value;
  }
  V& Put(const std::string& key, V value, size_t weight) {
    if (auto it = index_.find(key); it != index_.end()) {
      weight_ -= it->second->weight;
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.push_front({key, std::move(value), weight, now_});
    index_[key] = order_.begin();
    weight_ += weight;
    while (order_.size() > 1 && (order_.size() > capacity_ || weight_ > budget_)) {
      weight_ -= order_.back().weight;
      index_.erase(order_.back().key);
      order_.pop_back();
    }
    return order_.front().value;
  }
  size_t Weight() const { return weight_; }
  void Clear() {
    index_.clear();
    order_.clear();
    weight_ = 0;
  }
  // Values are stamped with the current tick (a frame number) when found or added.
  void SetNow(uint64_t now) { now_ = now; }
  // Drops every value last used before the tick `since`.
  void DropUnusedSince(uint64_t since) {
    while (!order_.empty() && order_.back().used < since) {
      weight_ -= order_.back().weight;
      index_.erase(order_.back().key);
      order_.pop_back();
    }
  }

 private:
  struct Entry {
    std::string key;
    V value;
    size_t weight;
    uint64_t used;
  };
  size_t capacity_, budget_, weight_ = 0;
  uint64_t now_ = 0;
  std::list<Entry> order_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

constexpr size_t kPictureTextures = 400;
constexpr size_t kPicturePixels = 32u << 20;  // about 128 MB of textures
constexpr size_t kPictureSources = 256;
constexpr size_t kPictureSourceBytes = 64u << 20;
constexpr size_t kTextTextures = 300;
constexpr size_t kTextPixels = 16u << 20;
constexpr size_t kFontSizes = 24;
constexpr size_t kMaxPictureFileBytes = 16u << 20;
constexpr size_t kMaxTextBytes = 4096;
constexpr int kMaxRasterSide = 4096;
constexpr int kMaxFontPixels = 512;
constexpr int kChannels = 16;
constexpr int kSynthRate = 44100;
// Textures not drawn for this many frames are freed: the old scene's go soon after a change.
constexpr uint64_t kUnusedFrames = 180;
// An SVG picture much larger than its part on the screen (a background made to cover every
// screen shape) is rasterised only where it shows.
constexpr long kCropMinPixels = 512 * 512;
// A picture whose visible part changed this recently is moving: rasterised whole from then on.
constexpr uint64_t kCropSteadyFrames = 120;
// Threads that rasterise one large picture together.
constexpr int kRasterBands = 4;
// Bands per thread: each goes into the texture and is freed as soon as it is done, so a big
// picture never exists twice in memory.
constexpr int kBandsPerThread = 4;
// Freed picture memory worth handing back to the system at once (in bytes).
constexpr size_t kGiveBackBytes = 4u << 20;

// Hands memory freed inside the C library's heaps back to the system. Those heaps keep what a
// big picture or sound buffer left (after its first large free glibc stops giving such buffers
// pages of their own), so each scene would otherwise start from the last one's high mark.
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Uint8 ToByte(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<Uint8>(std::lround(v * 255.0f));
}

bool Finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

std::string BaseDir() {
  char* base = SDL_GetBasePath();
  if (!base) return "";
  std::string dir = base;
  SDL_free(base);
  return dir;
}

[[maybe_unused]] bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

[[maybe_unused]] bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string AssetDir() {
#ifdef ZORVIK_ASSET_DIR
  if (IsDirectory(ZORVIK_ASSET_DIR)) return ZORVIK_ASSET_DIR;
#endif
  return BaseDir() + "assets";
}

std::string FontFile() {
#ifdef ZORVIK_FONT_FILE
  if (IsFile(ZORVIK_FONT_FILE)) return ZORVIK_FONT_FILE;
#endif
  return BaseDir() + "font.otf";
}

// The whole file, or nothing when it is missing, unreadable or too big to be a picture.
bool ReadFile(const std::string& path, std::string& out) {
  SdlPtr<SDL_RWops> rw(SDL_RWFromFile(path.c_str(), "rb"));
  if (!rw) return false;
  Sint64 size = SDL_RWsize(rw.get());
  if (size < 0 || static_cast<Uint64>(size) > kMaxPictureFileBytes) return false;
  out.resize(static_cast<size_t>(size));
  return size == 0 || SDL_RWread(rw.get(), out.data(), 1, out.size()) == out.size();
}

// Cuts a text at a character boundary so that it holds at most `limit` bytes.
std::string Truncated(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Marks, as a texture's user data, a picture without transparent pixels.
char kOpaqueMark = 1;

// True for a 32-bit surface whose every pixel is fully opaque.
bool Opaque(SDL_Surface* s) {
  if (!s || !s->format || s->format->BytesPerPixel != 4 || s->format->Amask == 0) return false;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  bool opaque = true;
  const Uint32 amask = s->format->Amask;
  for (int y = 0; y < s->h && opaque; ++y) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      Uint32 px;
      std::memcpy(&px, row + static_cast<size_t>(x) * 4, sizeof px);
      if ((px & amask) != amask) {
        opaque = false;
        break;
      }
    }
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return opaque;
}

// Blends a picture unless it is opaque and drawn without transparency.
void SetBlend(SDL_Texture* texture, Uint8 alpha) {
  const bool copy = alpha == 255 && SDL_GetTextureUserData(texture) == &kOpaqueMark;
  SDL_SetTextureBlendMode(texture, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

// Pictures are rasterised at the whole number of pixels they cover.
int RasterSide(float pixels) { return std::max(1, static_cast<int>(std::lround(pixels))); }

// The same SVG document showing only the part (x, y, w, h) of a raster `fullW` x `fullH` pixels,
// as a picture of w x h pixels; empty when its root element cannot be read.
std::string CroppedSvg(const std::string& svg, int fullW, int fullH, int x, int y, int w, int h) {
  size_t open = svg.find("<svg");
  while (open != std::string::npos && open + 4 < svg.size() && !std::isspace(static_cast<unsigned char>(svg[open + 4])))
    open = svg.find("<svg", open + 4);
  if (open == std::string::npos) return "";
  const size_t close = svg.find('>', open);
  if (close == std::string::npos) return "";
  // The root's attributes, but for its size and view, which are given anew.
  std::string kept;
  std::map<std::string, std::string> values;
  size_t i = open + 4;
  while (i < close) {
    while (i < close && std::isspace(static_cast<unsigned char>(svg[i]))) ++i;
    if (i >= close || svg[i] == '/') break;
    const size_t nameStart = i;
    while (i < close && svg[i] != '=' && !std::isspace(static_cast<unsigned char>(svg[i]))) ++i;
    const std::string name = svg.substr(nameStart, i - nameStart);
    while (i < close && std::isspace(static_cast<unsigned char>(svg[i]))) ++i;
    if (i >= close || svg[i] != '=') return "";
    ++i;
    while (i < close && std::isspace(static_cast<unsigned char>(svg[i]))) ++i;
    if (i >= close || (svg[i] != '"' && svg[i] != '\'')) return "";
    const char quote = svg[i];
    const size_t end = svg.find(quote, i + 1);
    if (end == std::string::npos || end > close) return "";
    values[name] = svg.substr(i + 1, end - i - 1);
    if (name != "width" && name != "height" && name != "viewBox" && name != "preserveAspectRatio")
      kept += ' ' + svg.substr(nameStart, end + 1 - nameStart);
    i = end + 1;
  }
  double view[4] = {0, 0, 0, 0};
  if (values.count("viewBox")) {
    std::string v = values["viewBox"];
    std::replace(v.begin(), v.end(), ',', ' ');
    if (std::sscanf(v.c_str(), "%lf %lf %lf %lf", &view[0], &view[1], &view[2], &view[3]) != 4) return "";
  } else if (std::sscanf(values["width"].c_str(), "%lf", &view[2]) != 1 ||
             std::sscanf(values["height"].c_str(), "%lf", &view[3]) != 1) {
    return "";
  }
  if (!(view[2] > 0 && view[3] > 0) || fullW <= 0 || fullH <= 0) return "";
  const double sx = view[2] / fullW, sy = view[3] / fullH;
  char root[256];
  std::snprintf(root, sizeof root, " width=\"%d\" height=\"%d\" viewBox=\"%.6f %.6f %.6f %.6f\" preserveAspectRatio=\"none\"",
                w, h, view[0] + x * sx, view[1] + y * sy, w * sx, h * sy);
  return svg.substr(0, open) + "<svg" + kept + root + svg.substr(close);
}

class SdlBackend : public Backend, public PartialRedraw {
 public:
  SdlBackend() = default;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;
  ~SdlBackend() override { Shutdown(); }

  std::string Init(const BackendOptions& options) override;
  Vec2 ScreenSize() const override { return {static_cast<float>(outW_), static_cast<float>(outH_)}; }
  std::string DeviceKind() const override {
    const std::string platform = SDL_GetPlatform();
    return platform == "Android" || platform == "iOS" ? "Handheld" : "Desktop";
  }
  bool PollEvent(InputEvent& event) override;

  void BeginFrame(Color clear) override;
  void DrawImage(const std::string& picture, const Rect& dst, Color tint, bool flipX, bool flipY) override;
  void DrawText(const std::string& text, const Rect& box, float pixelHeight, Color color, TextAlign align) override;
  void DrawRect(const Rect& r, Color color, bool filled, float radius) override;
  void Present() override;
  bool Screenshot(const std::string& pngPath) override;

  int PlaySound(const std::string& clip, bool loop, float volume) override;
  void StopSound(int voice) override;
  void PauseAllSound(bool paused) override;

  void StartTextInput() override { SDL_StartTextInput(); }
  void StopTextInput() override { SDL_StopTextInput(); }

  // The software renderer's window surface and a GPU's canvas keep their pixels between frames.
  bool KeepsPicture() const override { return renderer_ && (software_ || canvas_); }
  void RedrawOnly(const Rect* area) override;

 private:
  // A clip's samples in the mixer's format; the chunk only points into them.
  struct Clip {
    std::vector<Uint8> samples;
    size_t length = 0;  // bytes of samples in use
    SdlPtr<Mix_Chunk> chunk;
  };
  // A looping clip asked for before it was made: its channel is kept for it until it starts.
  struct WaitingVoice {
    int channel;
    int voice;
    std::string clip;
    bool loop;
  };
  // A picture file's bytes, read once.
  struct Source {
    std::string bytes;
    bool svg = true;
  };

  void Shutdown();
  bool SoftwareGl() const;
  void OpenAudio();
  void StopSynth();
  void SynthAll(int freq, Uint16 format, int channels);
  bool IsLoop(const std::string& clip) const;
  void TakeMadeClips();
  void StartWaitingVoices();
  bool ChannelWaiting(int channel) const;
  void UpdateOutputSize();
  void ClearClip();
  void DropTextures();
  void Translate(const SDL_Event& e);
  void PushPointer(InputEvent::Type type, float x, float y);
  void PushTouches();
  Vec2 WindowToPixels(int x, int y) const;
  const Source* FindSource(const std::string& picture);
  SDL_Texture* PictureTexture(const std::string& picture, int w, int h, const SDL_Rect* crop = nullptr);
  SdlPtr<SDL_Texture> TextureInBands(const std::string& svg, int fullW, int fullH, const SDL_Rect& part, bool& opaque);
  bool DrawCropped(const std::string& picture, const Rect& dst, int w, int h, Color tint, bool flipX, bool flipY);
  TTF_Font* FontFor(int pixels);
  SDL_Texture* TextTexture(const std::string& text, int pixels, TextAlign align);
  void FillGeometry(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices);

  bool videoStarted_ = false;
  bool ttfStarted_ = false;
  bool imageStarted_ = false;
  bool audioStarted_ = false;
  bool audioOpen_ = false;

  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  // With a GPU every frame is drawn into this texture and copied to the window at Present, so a
  // screenshot after Present still sees the frame whatever the renderer does with its back buffer.
  SdlPtr<SDL_Texture> canvas_;
  bool canvasUsable_ = true;
  bool software_ = false;
  std::optional<SDL_Rect> clip_;  // the part of the picture the frame being drawn redraws
  SDL_Color clear_{0, 0, 0, 255};  // the frame's clear colour
  bool inFrame_ = false;          // between BeginFrame and Present
  bool wholeFrame_ = true;        // the frame being drawn is drawn everywhere
  std::vector<SDL_Rect> redrawn_;  // else the parts it redraws
  bool pictureLost_ = true;       // the window or canvas may not hold the last frame
  int outW_ = 0, outH_ = 0;
  int maxTextureSide_ = kMaxRasterSide;

  std::deque<InputEvent> pending_;
  std::vector<SDL_FingerID> fingers_;  // fingers on the screen, in the order they came down
  bool primaryFingerDown_ = false;
  SDL_FingerID primaryFinger_ = 0;

  std::string assetDir_;
  std::string fontFile_;
  LruCache<Source> sources_{kPictureSources, kPictureSourceBytes};
  LruCache<SdlPtr<SDL_Texture>> pictures_{kPictureTextures, kPicturePixels};
  std::set<std::string> missing_;  // pictures already reported as missing
  uint64_t frame_ = 0;
  size_t freedBytes_ = 0;  // picture memory freed since it was last given back
  std::map<std::string, std::pair<std::string, uint64_t>> cropSeen_;  // last visible part, and since when
  std::set<std::string> movingPictures_;
  std::map<int, SdlPtr<TTF_Font>> fonts_;
  bool fontReported_ = false;
  LruCache<SdlPtr<SDL_Texture>> texts_{kTextTextures, kTextPixels};

  // The program's clips, as given to Init; read by both threads, changed by neither.
  std::vector<SoundClip> recipes_;
  std::map<std::string, Clip> clips_;
  // The clips are made on a thread of their own after the window opens, so the first frame does
  // not wait for them; the worker hands them over through `made_`.
  std::thread synthThread_;
  std::mutex synthMutex_;
  std::condition_variable synthCv_;
  std::map<std::string, Clip> made_;   // made, not yet given to the mixer (guarded)
  std::set<std::string> toMake_;       // not made yet (guarded)
  bool synthStop_ = false;             // guarded
  std::vector<WaitingVoice> waiting_;
  std::array<int, kChannels> voices_{};
  int nextVoice_ = 0;
  bool soundPaused_ = false;
  std::set<std::string> unknownClips_;
};

// ---------------------------------------------------------------- start and end

std::string SdlBackend::Init(const BackendOptions& options) {
  if (videoStarted_) return "the backend is already running";
  if (options.width <= 0 || options.height <= 0 || options.width > 16384 || options.height > 16384)
    return "invalid window size " + std::to_string(options.width) + "x" + std::to_string(options.height);
  if (options.headless) {
    // The dummy driver keeps its window in plain memory: no EGL or GL library is loaded.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // One pointer: touches are reported as touches, the mouse as the mouse.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return std::string("no display available: ") + SDL_GetError();
  videoStarted_ = true;
  // Without a window system SDL falls back to its invisible drivers; a window nobody sees is an
  // error unless it was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (!options.headless && (!chosen || !*chosen) && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
    return "no display available: no window system answered (only the " + std::string(driver) + " driver started)";

  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // Headless runs keep the size asked for, so their screenshots do not depend on the machine.
  if (options.fullscreen && !options.headless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const char* title = options.title.c_str();
  window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                 flags));
  if (!window_) return std::string("cannot open a window: ") + SDL_GetError();

  if (!options.headless) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
    // OpenGL drawn by the CPU (Mesa's llvmpipe under Xvfb or in a virtual machine) costs far more
    // than SDL's own software renderer, with a thread per core: use the latter instead. The
    // window is made again, since the GL renderer made it a GL window.
    if (renderer_ && SoftwareGl()) {
      renderer_.reset();
      // Nor should SDL show the software renderer's frames through a GL texture.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                     options.height, flags));
      if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
    }
  }
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) return std::string("cannot create a renderer: ") + SDL_GetError();
  SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
    if (info.max_texture_width > 0) maxTextureSide_ = std::min(maxTextureSide_, info.max_texture_width);
    if (info.max_texture_height > 0) maxTextureSide_ = std::min(maxTextureSide_, info.max_texture_height);
    // The software renderer draws into the window's own surface, which keeps the frame after
    // Present, so it needs no canvas; a GPU's back buffer is undefined after a swap.
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info.name, "software") == 0;
    canvasUsable_ = !software_ && (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  }
  UpdateOutputSize();

  // SDL starts with text input on; it stays off (and the on-screen keyboard hidden) until a
  // field asks for it.
  SDL_StopTextInput();

  IMG_Init(IMG_INIT_PNG);
  imageStarted_ = true;
  if (TTF_Init() != 0) return std::string("cannot start the font renderer: ") + TTF_GetError();
  ttfStarted_ = true;
  assetDir_ = AssetDir();
  fontFile_ = FontFile();
  FontFor(24);  // a missing font is reported now rather than at the first label

  recipes_ = options.clips;
  OpenAudio();
  return "";
}

bool SdlBackend::SoftwareGl() const {
  SDL_RendererInfo info;
  if (!renderer_ || SDL_GetRendererInfo(renderer_.get(), &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  // The GL renderer leaves its context current on this thread.
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString || !SDL_GL_GetCurrentContext()) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = getString(kGlRenderer);
  if (!name) return false;
  const std::string text = reinterpret_cast<const char*>(name);
  for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (text.find(cpu) != std::string::npos) {
      Log::Info("OpenGL is drawn by the CPU (" + text + "): using the software renderer");
      return true;
    }
  return false;
}

void SdlBackend::Shutdown() {
  StopSynth();
  if (audioOpen_) {
    Mix_HaltChannel(-1);
    waiting_.clear();
    made_.clear();
    clips_.clear();  // each chunk goes before its samples
    Mix_CloseAudio();
    audioOpen_ = false;
  }
  if (audioStarted_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted_ = false;
  }
  DropTextures();
  fonts_.clear();
  if (ttfStarted_) {
    TTF_Quit();
    ttfStarted_ = false;
  }
  if (imageStarted_) {
    IMG_Quit();
    imageStarted_ = false;
  }
  renderer_.reset();
  window_.reset();
  if (videoStarted_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoStarted_ = false;
  }
}

void SdlBackend::DropTextures() {
  pictures_.Clear();
  texts_.Clear();
  canvas_.reset();
}

void SdlBackend::UpdateOutputSize() {
  if (!renderer_) return;
  // The output size is the window's; while the canvas is the target SDL would report the canvas.
  SDL_Texture* target = SDL_GetRenderTarget(renderer_.get());
  if (target) SDL_SetRenderTarget(renderer_.get(), nullptr);
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_.get(), &w, &h) == 0) {
    outW_ = w;
    outH_ = h;
  }
  if (target) SDL_SetRenderTarget(renderer_.get(), target);
}

// ---------------------------------------------------------------- sound

void SdlBackend::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Info(std::string("sound off: ") + SDL_GetError());
    return;
  }
  audioStarted_ = true;
  // Every clip is mono: a mono mix (where the device takes one) holds them in half the memory.
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 1, 1024) != 0) {
    Log::Info(std::string("sound off: ") + Mix_GetError());
    return;
  }
  audioOpen_ = true;
  Mix_AllocateChannels(kChannels);
  voices_.fill(-1);
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&freq, &format, &channels) == 0) return;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    for (const SoundClip& c : recipes_) toMake_.insert(c.name);
  }
  synthThread_ = std::thread([this, freq, format, channels] { SynthAll(freq, format, channels); });
}

void SdlBackend::StopSynth() {
  if (!synthThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    synthStop_ = true;
  }
  synthThread_.join();
}

// On the worker: the short clips first (a tap may want one at once), the long loop last.
void SdlBackend::SynthAll(int freq, Uint16 format, int channels) {
  std::vector<const SoundClip*> order;
  for (const SoundClip& c : recipes_) order.push_back(&c);
  std::stable_partition(order.begin(), order.end(), [](const SoundClip* c) { return !c->loop; });
  for (const SoundClip* recipe : order) {
    const std::string& name = recipe->name;
    {
      std::lock_guard<std::mutex> lock(synthMutex_);
      if (synthStop_) return;
    }
    Clip clip;
    std::vector<float> mono = recipe->make ? recipe->make(kSynthRate) : std::vector<float>{};
    auto sample = [&](size_t i) { return static_cast<Sint16>(std::lround(mono[i] * 32000.0f)); };
    SDL_AudioCVT cvt;
    int needed = mono.empty() ? -1
                              : SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, kSynthRate, format,
                                                  static_cast<Uint8>(channels), freq);
    if (needed >= 0 && format == AUDIO_S16SYS && freq == kSynthRate && channels >= 1) {
      // The mixer's own rate: each sample copied to every channel, no conversion buffer.
      const size_t frame = sizeof(Sint16) * static_cast<size_t>(channels);
      clip.samples.resize(mono.size() * frame);
      for (size_t i = 0; i < mono.size(); ++i) {
        const Sint16 v = sample(i);
        for (int c = 0; c < channels; ++c) std::memcpy(clip.samples.data() + i * frame + c * sizeof v, &v, sizeof v);
      }
      clip.length = clip.samples.size();
    } else if (needed >= 0) {
      const size_t bytes = mono.size() * sizeof(Sint16);
      clip.samples.resize(bytes * static_cast<size_t>(std::max(1, cvt.len_mult)));
      for (size_t i = 0; i < mono.size(); ++i) {
        const Sint16 v = sample(i);
        std::memcpy(clip.samples.data() + i * sizeof(Sint16), &v, sizeof v);
      }
      clip.length = bytes;
      if (needed == 1) {
        cvt.buf = clip.samples.data();
        cvt.len = static_cast<int>(bytes);
        clip.length = SDL_ConvertAudio(&cvt) == 0 ? static_cast<size_t>(cvt.len_cvt) : 0;
      }
    }
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (clip.length > 0) made_[name] = std::move(clip);
    toMake_.erase(name);  // a clip that could not be made counts as unknown from now on
    synthCv_.notify_all();
  }
  // The music's working buffers are gone; their pages go back.
  GiveBackFreedMemory();
}

bool SdlBackend::IsLoop(const std::string& clip) const {
  return std::any_of(recipes_.begin(), recipes_.end(), [&](const SoundClip& c) { return c.loop && c.name == clip; });
}

// On the main thread: the clips the worker finished become mixer chunks.
void SdlBackend::TakeMadeClips() {
  std::map<std::string, Clip> made;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (made_.empty()) return;
    made.swap(made_);
  }
  for (auto& [name, clip] : made) {
    Clip& c = clips_[name] = std::move(clip);
    c.chunk.reset(Mix_QuickLoad_RAW(c.samples.data(), static_cast<Uint32>(c.length)));
    if (!c.chunk) {
      Log::Info("sound clip " + name + " cannot be loaded: " + Mix_GetError());
      clips_.erase(name);
    }
  }
  StartWaitingVoices();
}

void SdlBackend::StartWaitingVoices() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto clip = clips_.find(it->clip);
    if (voices_[static_cast<size_t>(it->channel)] != it->voice) {
      // stopped before it could start
    } else if (clip == clips_.end()) {
      std::lock_guard<std::mutex> lock(synthMutex_);
      if (toMake_.count(it->clip)) {
        ++it;
        continue;
      }
    } else if (Mix_PlayChannel(it->channel, clip->second.chunk.get(), it->loop ? -1 : 0) >= 0) {
      if (soundPaused_) Mix_Pause(it->channel);
    }
    it = waiting_.erase(it);
  }
}

bool SdlBackend::ChannelWaiting(int channel) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const WaitingVoice& w) { return w.channel == channel; });
}

int SdlBackend::PlaySound(const std::string& clip, bool loop, float volume) {
  if (!audioOpen_) return -1;
  TakeMadeClips();
  auto it = clips_.find(clip);
  bool later = false;  // started once the worker has made it
  if (it == clips_.end()) {
    std::unique_lock<std::mutex> lock(synthMutex_);
    if (toMake_.count(clip) && !IsLoop(clip)) {
      // Short clips are made first, within milliseconds of the start: worth the wait.
      synthCv_.wait(lock, [&] { return !toMake_.count(clip); });
      lock.unlock();
      TakeMadeClips();
      it = clips_.find(clip);
    } else {
      // A looping clip (the music) may start a moment late without anyone noticing.
      later = toMake_.count(clip) != 0;
    }
  }
  if (it == clips_.end() && !later) {
    if (unknownClips_.insert(clip).second) Log::Info("no sound clip named '" + clip + "'");
    return -1;
  }
  // A free channel is chosen here, so its volume is set before the clip starts.
  int channel = -1;
  for (int c = 0; c < kChannels && channel < 0; ++c)
    if (!Mix_Playing(c) && !ChannelWaiting(c)) channel = c;
  if (channel < 0) return -1;
  float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  Mix_Volume(channel, static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
  if (!later) {
    if (Mix_PlayChannel(channel, it->second.chunk.get(), loop ? -1 : 0) < 0) return -1;
    if (soundPaused_) Mix_Pause(channel);
  }
  // The voice names the channel and this use of it: stopping a voice that has ended never stops
  // whatever plays on its channel later.
  nextVoice_ = (nextVoice_ + 1) % (1 << 20);
  int voice = nextVoice_ * kChannels + channel;
  voices_[static_cast<size_t>(channel)] = voice;
  if (later) waiting_.push_back({channel, voice, clip, loop});
  return voice;
}

void SdlBackend::StopSound(int voice) {
  if (!audioOpen_ || voice < 0) return;
  size_t channel = static_cast<size_t>(voice % kChannels);
  if (voices_[channel] != voice) return;
  Mix_HaltChannel(static_cast<int>(channel));
  voices_[channel] = -1;
  StartWaitingVoices();  // drops the stopped one if it was still waiting
}

void SdlBackend::PauseAllSound(bool paused) {
  soundPaused_ = paused;
  if (!audioOpen_) return;
  if (paused) Mix_Pause(-1);
  else Mix_Resume(-1);
}

// ---------------------------------------------------------------- input

bool SdlBackend::PollEvent(InputEvent& event) {
  if (audioOpen_ && pending_.empty()) TakeMadeClips();  // once a frame, before its events
  if (!videoStarted_) return false;
  SDL_Event e;
  while (pending_.empty() && SDL_PollEvent(&e)) Translate(e);
  if (pending_.empty()) return false;
  event = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

Vec2 SdlBackend::WindowToPixels(int x, int y) const {
  // With a high-density display the window's coordinates are not pixels.
  int ww = 0, wh = 0;
  if (window_) SDL_GetWindowSize(window_.get(), &ww, &wh);
  float sx = ww > 0 && outW_ > 0 ? static_cast<float>(outW_) / ww : 1.0f;
  float sy = wh > 0 && outH_ > 0 ? static_cast<float>(outH_) / wh : 1.0f;
  return {x * sx, y * sy};
}

void SdlBackend::PushPointer(InputEvent::Type type, float x, float y) {
  InputEvent ev;
  ev.type = type;
  ev.position = {x, y};
  pending_.push_back(std::move(ev));
}

void SdlBackend::PushTouches() {
  InputEvent ev;
  ev.type = InputEvent::Type::Touches;
  ev.touches = static_cast<int>(fingers_.size());
  pending_.push_back(std::move(ev));
}

void SdlBackend::Translate(const SDL_Event& e) {
  using T = InputEvent::Type;
  auto simple = [this](T type, std::string text = {}) {
    InputEvent ev;
    ev.type = type;
    ev.text = std::move(text);
    pending_.push_back(std::move(ev));
  };
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      {
        Vec2 p = WindowToPixels(e.button.x, e.button.y);
        PushPointer(e.type == SDL_MOUSEBUTTONDOWN ? T::PointerDown : T::PointerUp, p.x, p.y);
      }
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      {
        Vec2 p = WindowToPixels(e.motion.x, e.motion.y);
        PushPointer(T::PointerMove, p.x, p.y);
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
      const SDL_FingerID id = e.tfinger.fingerId;
      const float x = e.tfinger.x * static_cast<float>(outW_);
      const float y = e.tfinger.y * static_cast<float>(outH_);
      auto known = std::find(fingers_.begin(), fingers_.end(), id);
      if (e.type == SDL_FINGERDOWN) {
        if (known != fingers_.end()) break;
        fingers_.push_back(id);
        PushTouches();
        // The first finger on an empty screen is the pointer.
        if (!primaryFingerDown_ && fingers_.size() == 1) {
          primaryFingerDown_ = true;
          primaryFinger_ = id;
          PushPointer(T::PointerDown, x, y);
        }
      } else if (e.type == SDL_FINGERMOTION) {
        if (primaryFingerDown_ && id == primaryFinger_) PushPointer(T::PointerMove, x, y);
      } else {
        if (known == fingers_.end()) break;
        fingers_.erase(known);
        if (primaryFingerDown_ && id == primaryFinger_) {
          primaryFingerDown_ = false;
          PushPointer(T::PointerUp, x, y);
        }
        PushTouches();
      }
      break;
    }
    case SDL_TEXTINPUT: simple(T::Text, e.text.text); break;
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: simple(T::Key, "Return"); break;
        case SDLK_BACKSPACE: simple(T::Key, "Backspace"); break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: simple(T::Key, "Escape"); break;
        default: break;
      }
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          pictureLost_ = true;
          UpdateOutputSize();
          simple(T::Resized);
          break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: simple(T::Hidden); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_EXPOSED:
          pictureLost_ = true;
          simple(T::Shown);
          break;
        default: break;
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND: simple(T::Hidden); break;
    case SDL_APP_DIDENTERFOREGROUND: simple(T::Shown); break;
    case SDL_RENDER_TARGETS_RESET:
      canvas_.reset();
      pictureLost_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      pictureLost_ = true;
      break;
    case SDL_QUIT: simple(T::Quit); break;
    default: break;
  }
}

// ---------------------------------------------------------------- drawing

void SdlBackend::BeginFrame(Color clear) {
  ++frame_;
  if (frame_ > kUnusedFrames) {
    const size_t before = pictures_.Weight() + texts_.Weight();
    pictures_.DropUnusedSince(frame_ - kUnusedFrames);
    texts_.DropUnusedSince(frame_ - kUnusedFrames);
    freedBytes_ += 4 * (before - pictures_.Weight() - texts_.Weight());
  }
  if (freedBytes_ >= kGiveBackBytes) {
    GiveBackFreedMemory();
    freedBytes_ = 0;
  }
  pictures_.SetNow(frame_);
  texts_.SetNow(frame_);
  if (!renderer_) return;
  UpdateOutputSize();
  SDL_Renderer* r = renderer_.get();
  if (canvasUsable_ && outW_ > 0 && outH_ > 0) {
    int cw = 0, ch = 0;
    if (canvas_) SDL_QueryTexture(canvas_.get(), nullptr, nullptr, &cw, &ch);
    if (!canvas_ || cw != outW_ || ch != outH_) {
      canvas_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outW_, outH_));
      if (canvas_) SDL_SetTextureBlendMode(canvas_.get(), SDL_BLENDMODE_NONE);
      else canvasUsable_ = false;  // draw straight to the window from now on
      pictureLost_ = true;
    }
  }
  SDL_SetRenderTarget(r, canvas_.get());
  SDL_SetRenderDrawColor(r, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
  clear_ = {ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a)};
  inFrame_ = true;
  // Only a picture that is still there can be redrawn in part.
  if (pictureLost_) clip_.reset();
  pictureLost_ = false;
  wholeFrame_ = !clip_;
  redrawn_.clear();
  if (clip_) {
    redrawn_.push_back(*clip_);
    ClearClip();
  } else {
    SDL_RenderClear(r);
  }
}

// SDL's clear ignores the clip: the part is filled instead, the colour written as it is.
void SdlBackend::ClearClip() {
  SDL_Renderer* r = renderer_.get();
  SDL_RenderSetClipRect(r, &*clip_);
  SDL_SetRenderDrawColor(r, clear_.r, clear_.g, clear_.b, clear_.a);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_RenderFillRect(r, &*clip_);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

void SdlBackend::RedrawOnly(const Rect* area) {
  const bool was = clip_.has_value();
  clip_.reset();
  if (area && Finite(*area)) {
    const int x0 = std::clamp(static_cast<int>(std::floor(area->x)), 0, outW_);
    const int y0 = std::clamp(static_cast<int>(std::floor(area->y)), 0, outH_);
    const int x1 = std::clamp(static_cast<int>(std::ceil(area->x + area->w)), 0, outW_);
    const int y1 = std::clamp(static_cast<int>(std::ceil(area->y + area->h)), 0, outH_);
    clip_ = SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }
  // Within a frame: the new part is cleared now (a frame cut short stays cut short).
  if (!inFrame_ || !renderer_) return;
  if (clip_) {
    redrawn_.push_back(*clip_);
    ClearClip();
  } else {
    wholeFrame_ = true;
    if (was) SDL_RenderSetClipRect(renderer_.get(), nullptr);
  }
}

void SdlBackend::Present() {
  if (!renderer_) return;
  SDL_Renderer* r = renderer_.get();
  inFrame_ = false;
  if (clip_) {
    SDL_RenderSetClipRect(r, nullptr);
    clip_.reset();
  }
  if (canvas_ && SDL_GetRenderTarget(r) == canvas_.get()) {
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderCopy(r, canvas_.get(), nullptr, nullptr);
  }
  // The software renderer draws into the window's surface: only the parts redrawn are shown anew.
  if (!wholeFrame_ && software_ && !canvas_ && window_ && !redrawn_.empty() && SDL_RenderFlush(r) == 0)
    SDL_UpdateWindowSurfaceRects(window_.get(), redrawn_.data(), static_cast<int>(redrawn_.size()));
  else
    SDL_RenderPresent(r);
  redrawn_.clear();
}

bool SdlBackend::Screenshot(const std::string& pngPath) {
  if (!renderer_) return false;
  SDL_Renderer* r = renderer_.get();
  SDL_Texture* previous = SDL_GetRenderTarget(r);
  int w = outW_, h = outH_;
  if (canvas_) {
    SDL_QueryTexture(canvas_.get(), nullptr, nullptr, &w, &h);
    SDL_SetRenderTarget(r, canvas_.get());
  }
  bool ok = false;
  if (w > 0 && h > 0) {
    SdlPtr<SDL_Surface> shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    ok = shot && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0 &&
         IMG_SavePNG(shot.get(), pngPath.c_str()) == 0;
    if (!ok) Log::Info("cannot write screenshot " + pngPath + ": " + SDL_GetError());
  }
  if (canvas_) SDL_SetRenderTarget(r, previous);
  return ok;
}

const SdlBackend::Source* SdlBackend::FindSource(const std::string& picture) {
  if (Source* s = sources_.Find(picture)) return s;
  if (missing_.count(picture)) return nullptr;
  // A name that starts with '/' is a path of its own (without the extension).
  const std::string base = !picture.empty() && picture[0] == '/' ? picture : assetDir_ + "/" + picture;
  Source source;
  if (ReadFile(base + ".svg", source.bytes)) {
    source.svg = true;
  } else if (ReadFile(base + ".png", source.bytes)) {
    source.svg = false;
  } else {
    missing_.insert(picture);
    Log::Info("picture not found: " + picture + " (" + base + ".svg)");
    return nullptr;
  }
  const size_t bytes = source.bytes.size();
  return &sources_.Put(picture, std::move(source), bytes);
}

SDL_Texture* SdlBackend::PictureTexture(const std::string& picture, int w, int h, const SDL_Rect* crop) {
  std::string key = picture + '\x1f' + std::to_string(w) + 'x' + std::to_string(h);
  if (crop)
    key += '@' + std::to_string(crop->x) + ',' + std::to_string(crop->y) + ',' + std::to_string(crop->w) + 'x' +
           std::to_string(crop->h);
  if (SdlPtr<SDL_Texture>* t = pictures_.Find(key)) return t->get();
  if (missing_.count(picture)) return nullptr;
  const Source* source = FindSource(picture);
  if (!source) return nullptr;
  std::string cropped;
  if (crop) {
    cropped = source->svg ? CroppedSvg(source->bytes, w, h, crop->x, crop->y, crop->w, crop->h) : "";
    if (cropped.empty()) return nullptr;  // drawn whole instead
  }
  const std::string& bytes = crop ? cropped : source->bytes;
  const int rasterW = crop ? crop->w : w, rasterH = crop ? crop->h : h;
  SdlPtr<SDL_Surface> surface;
  SdlPtr<SDL_Texture> texture;
  bool opaque = false;
  if (source->svg && static_cast<long>(rasterW) * rasterH >= kCropMinPixels)
    texture = TextureInBands(source->bytes, w, h, crop ? *crop : SDL_Rect{0, 0, w, h}, opaque);
  if (!texture) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw) {
      surface.reset(source->svg ? IMG_LoadSizedSVG_RW(rw, rasterW, rasterH) : IMG_Load_RW(rw, 0));
      SDL_RWclose(rw);
    }
  }
  if (!texture && surface) {
    texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
    opaque = Opaque(surface.get());
  }
  // A picture with no see-through pixel (a background) is copied, not blended: far cheaper.
  if (texture && opaque) SDL_SetTextureUserData(texture.get(), &kOpaqueMark);
  if (!texture) {
    // A broken file is reported once and drawn as a placeholder from then on.
    missing_.insert(picture);
    Log::Info("picture cannot be drawn: " + picture + ": " + IMG_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  const size_t pixels = static_cast<size_t>(rasterW) * static_cast<size_t>(rasterH);
  const size_t before = pictures_.Weight() + pixels;
  SDL_Texture* made = pictures_.Put(key, std::move(texture), pixels).get();
  // The surface goes when this returns, and the textures the cache let go of are gone.
  freedBytes_ += 4 * (pixels + before - pictures_.Weight());
  return made;
}

void SdlBackend::DrawImage(const std::string& picture, const Rect& dst, Color tint, bool flipX, bool flipY) {
  if (!renderer_ || !Finite(dst) || dst.w < 0.5f || dst.h < 0.5f) return;
  // Nothing off the screen is rasterised.
  if (dst.x >= outW_ || dst.y >= outH_ || dst.x + dst.w <= 0 || dst.y + dst.h <= 0) return;
  int w = RasterSide(dst.w), h = RasterSide(dst.h);
  if (w > maxTextureSide_ || h > maxTextureSide_) {
    float shrink = static_cast<float>(maxTextureSide_) / static_cast<float>(std::max(w, h));
    w = std::clamp(static_cast<int>(w * shrink), 1, maxTextureSide_);
    h = std::clamp(static_cast<int>(h * shrink), 1, maxTextureSide_);
  }
  if (DrawCropped(picture, dst, w, h, tint, flipX, flipY)) return;
  SDL_Texture* texture = PictureTexture(picture, w, h);
  if (!texture) {
    Color soft{0.8f, 0.8f, 0.85f, 0.45f * std::clamp(tint.a, 0.0f, 1.0f)};
    DrawRect(dst, soft, true, std::min(dst.w, dst.h) * 0.15f);
    return;
  }
  SDL_SetTextureColorMod(texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
  SDL_SetTextureAlphaMod(texture, ToByte(tint.a));
  SetBlend(texture, ToByte(tint.a));
  int flip = SDL_FLIP_NONE;
  if (flipX) flip |= SDL_FLIP_HORIZONTAL;
  if (flipY) flip |= SDL_FLIP_VERTICAL;
  SDL_FRect rect{dst.x, dst.y, dst.w, dst.h};
  SDL_RenderCopyExF(renderer_.get(), texture, nullptr, &rect, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
}

// Rasterises the part `part` of an SVG picture drawn at `fullW` x `fullH` pixels into a texture,
// in horizontal bands that a few threads share: a big picture (a background) is ready several
// times sooner. Each band is copied into the texture as it comes and freed. `opaque` tells
// whether every pixel is opaque. Null when the picture cannot be done this way.
SdlPtr<SDL_Texture> SdlBackend::TextureInBands(const std::string& svg, int fullW, int fullH, const SDL_Rect& part,
                                               bool& opaque) {
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kRasterBands);
  const int bands = std::min(part.h, threads * kBandsPerThread);
  if (threads < 2 || bands < threads) return nullptr;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_.get(), &info) != 0) return nullptr;
  std::vector<std::string> documents(static_cast<size_t>(bands));
  std::vector<SDL_Rect> rects(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    const int y0 = part.h * b / bands, y1 = part.h * (b + 1) / bands;
    rects[static_cast<size_t>(b)] = {part.x, part.y + y0, part.w, y1 - y0};
    documents[static_cast<size_t>(b)] = CroppedSvg(svg, fullW, fullH, part.x, part.y + y0, part.w, y1 - y0);
    if (documents[static_cast<size_t>(b)].empty()) return nullptr;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<size_t, SdlPtr<SDL_Surface>>> ready;  // guarded
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t b; (b = next++) < documents.size();) {
      SdlPtr<SDL_Surface> piece;
      if (SDL_RWops* rw = SDL_RWFromConstMem(documents[b].data(), static_cast<int>(documents[b].size()))) {
        piece.reset(IMG_LoadSizedSVG_RW(rw, rects[b].w, rects[b].h));
        SDL_RWclose(rw);
      }
      std::lock_guard<std::mutex> lock(mutex);
      ready.emplace_back(b, std::move(piece));
      cv.notify_one();
    }
  };
  // SDL's own threads: SDL frees what they keep per thread (its error text) when they end.
  using Work = decltype(work);
  std::vector<SDL_Thread*> helpers;
  for (int t = 0; t < threads; ++t)
    if (SDL_Thread* h = SDL_CreateThread([](void* w) { return (*static_cast<Work*>(w))(), 0; }, "raster", &work))
      helpers.push_back(h);
  if (helpers.empty()) return nullptr;
  // The renderer belongs to this thread: the bands go into the texture here.
  SdlPtr<SDL_Texture> texture;
  bool ok = true;
  opaque = true;
  for (size_t done = 0; done < documents.size(); ++done) {
    std::pair<size_t, SdlPtr<SDL_Surface>> item;
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return !ready.empty(); });
      item = std::move(ready.front());
      ready.pop_front();
    }
    SDL_Surface* p = item.second.get();
    const SDL_Rect& r = rects[item.first];
    if (!ok) continue;
    if (!p || p->w != part.w || p->h != r.h || p->format->BytesPerPixel != 4) {
      ok = false;
      continue;
    }
    if (!texture) {
      // The pieces' own format, as SDL_CreateTextureFromSurface would take it.
      const Uint32* formats = info.texture_formats;
      const Uint32* formatsEnd = formats + info.num_texture_formats;
      if (std::find(formats, formatsEnd, p->format->format) == formatsEnd) {
        ok = false;
        continue;
      }
      texture.reset(SDL_CreateTexture(renderer_.get(), p->format->format, SDL_TEXTUREACCESS_STATIC, part.w, part.h));
      if (!texture) {
        ok = false;
        continue;
      }
    }
    Uint32 format = 0;
    SDL_QueryTexture(texture.get(), &format, nullptr, nullptr, nullptr);
    const SDL_Rect at{0, r.y - part.y, r.w, r.h};
    if (p->format->format != format || SDL_UpdateTexture(texture.get(), &at, p->pixels, p->pitch) != 0) {
      ok = false;
      continue;
    }
    if (opaque && !Opaque(p)) opaque = false;
  }
  for (SDL_Thread* h : helpers) SDL_WaitThread(h, nullptr);
  if (!ok) return nullptr;
  return texture;
}

// Draws the part of a large SVG picture that is on the screen from a raster of that part only.
// False when the picture is not worth it (small, mostly visible, moving, not an SVG).
bool SdlBackend::DrawCropped(const std::string& picture, const Rect& dst, int w, int h, Color tint, bool flipX,
                             bool flipY) {
  if (static_cast<long>(w) * h < kCropMinPixels || movingPictures_.count(picture)) return false;
  // The visible part, in whole pixels of the raster.
  const float kx = w / dst.w, ky = h / dst.h;
  int x0 = std::max(0, static_cast<int>(std::floor((0 - dst.x) * kx)));
  int y0 = std::max(0, static_cast<int>(std::floor((0 - dst.y) * ky)));
  int x1 = std::min(w, static_cast<int>(std::ceil((outW_ - dst.x) * kx)));
  int y1 = std::min(h, static_cast<int>(std::ceil((outH_ - dst.y) * ky)));
  if (x1 <= x0 || y1 <= y0) return true;
  // Worth it only when much of the picture is off the screen.
  if (static_cast<double>(x1 - x0) * (y1 - y0) > 0.75 * static_cast<double>(w) * h) return false;
  // The same screen part of a flipped picture comes from the mirrored part of the picture.
  SDL_Rect crop{flipX ? w - x1 : x0, flipY ? h - y1 : y0, x1 - x0, y1 - y0};
  const std::string at = std::to_string(w) + 'x' + std::to_string(h) + '@' + std::to_string(crop.x) + ',' +
                         std::to_string(crop.y) + ',' + std::to_string(crop.w) + 'x' + std::to_string(crop.h);
  auto [seen, added] = cropSeen_.try_emplace(picture, at, frame_);
  if (!added && seen->second.first != at) {
    if (frame_ - seen->second.second < kCropSteadyFrames) {
      movingPictures_.insert(picture);
      cropSeen_.erase(seen);
      return false;
    }
    seen->second = {at, frame_};
  }
  const Source* source = FindSource(picture);
  if (!source || !source->svg) return false;
  SDL_Texture* texture = PictureTexture(picture, w, h, &crop);
  if (!texture) return false;
  SDL_SetTextureColorMod(texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
  SDL_SetTextureAlphaMod(texture, ToByte(tint.a));
  SetBlend(texture, ToByte(tint.a));
  int flip = SDL_FLIP_NONE;
  if (flipX) flip |= SDL_FLIP_HORIZONTAL;
  if (flipY) flip |= SDL_FLIP_VERTICAL;
  SDL_FRect rect{dst.x + x0 / kx, dst.y + y0 / ky, (x1 - x0) / kx, (y1 - y0) / ky};
  SDL_RenderCopyExF(renderer_.get(), texture, nullptr, &rect, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
  return true;
}

TTF_Font* SdlBackend::FontFor(int pixels) {
  if (auto it = fonts_.find(pixels); it != fonts_.end()) return it->second.get();
  if (fonts_.size() >= kFontSizes) fonts_.clear();  // rendered texts do not need their fonts
  SdlPtr<TTF_Font> font(TTF_OpenFont(fontFile_.c_str(), pixels));
  if (!font) {
    if (!fontReported_) Log::Info("cannot open font " + fontFile_ + ": " + TTF_GetError());
    fontReported_ = true;
    return nullptr;
  }
  return fonts_.emplace(pixels, std::move(font)).first->second.get();
}

SDL_Texture* SdlBackend::TextTexture(const std::string& text, int pixels, TextAlign align) {
  const bool lines = text.find('\n') != std::string::npos;
  // Texts are rendered white and coloured when drawn, so a label that changes colour reuses its
  // texture. The alignment matters only between the lines of a text of several.
  std::string key = std::to_string(pixels) + '\x1f' + text;
  if (lines) key += '\x1f' + std::to_string(static_cast<int>(align));
  if (SdlPtr<SDL_Texture>* t = texts_.Find(key)) return t->get();
  SdlPtr<SDL_Texture> texture;
  TTF_Font* font = FontFor(pixels);
  // A text too big for one texture is rendered smaller; it is shrunk to its box anyway.
  int tw = 0, th = 0;
  if (font && TTF_SizeUTF8(font, text.c_str(), &tw, &th) == 0 && std::max(tw, th) > maxTextureSide_) {
    const double fit = 0.9 * maxTextureSide_ / std::max(tw, th);
    font = FontFor(std::max(1, static_cast<int>(pixels * fit)));
  }
  if (font) {
    const SDL_Color white{255, 255, 255, 255};
    SdlPtr<SDL_Surface> surface;
    if (lines) {
      TTF_SetFontWrappedAlign(font, align == TextAlign::Left     ? TTF_WRAPPED_ALIGN_LEFT
                                    : align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                                 : TTF_WRAPPED_ALIGN_RIGHT);
      surface.reset(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, 0));
    } else {
      surface.reset(TTF_RenderUTF8_Blended(font, text.c_str(), white));
    }
    if (surface) texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
    if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  }
  // A text that cannot be rendered is remembered as such, so it is not tried every frame.
  int w = 0, h = 0;
  if (texture) SDL_QueryTexture(texture.get(), nullptr, nullptr, &w, &h);
  return texts_.Put(key, std::move(texture), static_cast<size_t>(w) * static_cast<size_t>(h)).get();
}

void SdlBackend::DrawText(const std::string& text, const Rect& box, float pixelHeight, Color color,
                          TextAlign align) {

  if (!renderer_ || text.empty() || !Finite(box) || !std::isfinite(pixelHeight) || pixelHeight < 1) return;
  const int pixels = std::min(kMaxFontPixels, static_cast<int>(std::lround(pixelHeight)));
  SDL_Texture* texture = TextTexture(Truncated(text, kMaxTextBytes), pixels, align);
  if (!texture) return;
  int tw = 0, th = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  if (tw <= 0 || th <= 0) return;
  // Too wide for its box: shrunk to fit, keeping its shape.
  float scale = box.w > 0 && tw > box.w ? box.w / static_cast<float>(tw) : 1.0f;
  float w = tw * scale, h = th * scale;
  float x = box.x;
  if (align == TextAlign::Center) x = box.x + (box.w - w) / 2;
  else if (align == TextAlign::Right) x = box.x + box.w - w;
  float y = box.y + (box.h - h) / 2;
  if (scale == 1.0f) {  // whole pixels keep unscaled letters sharp
    x = std::round(x);
    y = std::round(y);
  }
  SDL_SetTextureColorMod(texture, ToByte(color.r), ToByte(color.g), ToByte(color.b));
  SDL_SetTextureAlphaMod(texture, ToByte(color.a));
  SDL_FRect rect{x, y, w, h};
  SDL_RenderCopyF(renderer_.get(), texture, nullptr, &rect);
}

void SdlBackend::FillGeometry(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices) {
  SDL_RenderGeometry(renderer_.get(), nullptr, vertices.data(), static_cast<int>(vertices.size()),
                     indices.data(), static_cast<int>(indices.size()));
}

void SdlBackend::DrawRect(const Rect& rect, Color color, bool filled, float radius) {
  if (!renderer_ || !Finite(rect) || rect.w <= 0 || rect.h <= 0) return;
  SDL_Renderer* r = renderer_.get();
  const SDL_Color c{ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
  if (c.a == 0) return;
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  const float shortSide = std::min(rect.w, rect.h);
  // Outlines grow with the screen, so they look the same on a phone and on a big monitor.
  const float line = std::min(shortSide / 2, std::max(1.0f, std::round(std::min(outW_, outH_) / 400.0f)));
  const float rad = std::isfinite(radius) ? std::clamp(radius, 0.0f, shortSide / 2) : 0.0f;

  if (rad < 0.5f) {
    if (filled) {
      SDL_FRect f{rect.x, rect.y, rect.w, rect.h};
      SDL_RenderFillRectF(r, &f);
    } else {
      const SDL_FRect sides[4] = {{rect.x, rect.y, rect.w, line},
                                  {rect.x, rect.y + rect.h - line, rect.w, line},
                                  {rect.x, rect.y + line, line, rect.h - 2 * line},
                                  {rect.x + rect.w - line, rect.y + line, line, rect.h - 2 * line}};
      SDL_RenderFillRectsF(r, sides, 4);
    }
    return;
  }

  // The rounded outline, clockwise from the top-left corner; every corner has the same number of
  // points, so an inner outline lines up with the outer one point for point.
  const int segments = std::clamp(static_cast<int>(std::ceil(rad / 3)), 2, 12);
  auto outline = [&](float inset, float cr, std::vector<SDL_Vertex>& out) {
    const float x0 = rect.x + inset, y0 = rect.y + inset;
    const float x1 = rect.x + rect.w - inset, y1 = rect.y + rect.h - inset;
    const float centres[4][2] = {{x0 + cr, y0 + cr}, {x1 - cr, y0 + cr}, {x1 - cr, y1 - cr}, {x0 + cr, y1 - cr}};
    for (int corner = 0; corner < 4; ++corner) {
      for (int i = 0; i <= segments; ++i) {
        const double angle = (180.0 + 90.0 * corner + 90.0 * i / segments) * M_PI / 180.0;
        SDL_Vertex v{};
        v.position = {centres[corner][0] + cr * static_cast<float>(std::cos(angle)),
                      centres[corner][1] + cr * static_cast<float>(std::sin(angle))};
        v.color = c;
        out.push_back(v);
      }
    }
  };
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  if (filled) {
    SDL_Vertex centre{};
    centre.position = {rect.x + rect.w / 2, rect.y + rect.h / 2};
    centre.color = c;
    vertices.push_back(centre);
    outline(0, rad, vertices);
    const int n = static_cast<int>(vertices.size()) - 1;
    for (int i = 0; i < n; ++i) indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % n});
  } else {
    outline(0, rad, vertices);
    const int n = static_cast<int>(vertices.size());
    outline(line, std::max(0.0f, rad - line), vertices);
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      indices.insert(indices.end(), {i, j, n + i, j, n + j, n + i});
    }
  }
  FillGeometry(vertices, indices);
}

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }
