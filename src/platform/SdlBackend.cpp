#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/Backend.h"
#include "platform/Log.h"
#include "platform/Synth.h"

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
    return &it->second->value;
  }
  V& Put(const std::string& key, V value, size_t weight) {
    if (auto it = index_.find(key); it != index_.end()) {
      weight_ -= it->second->weight;
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.push_front({key, std::move(value), weight});
    index_[key] = order_.begin();
    weight_ += weight;
    while (order_.size() > 1 && (order_.size() > capacity_ || weight_ > budget_)) {
      weight_ -= order_.back().weight;
      index_.erase(order_.back().key);
      order_.pop_back();
    }
    return order_.front().value;
  }
  void Clear() {
    index_.clear();
    order_.clear();
    weight_ = 0;
  }

 private:
  struct Entry {
    std::string key;
    V value;
    size_t weight;
  };
  size_t capacity_, budget_, weight_ = 0;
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

// Pictures are rasterised at the whole number of pixels they cover.
int RasterSide(float pixels) { return std::max(1, static_cast<int>(std::lround(pixels))); }

class SdlBackend : public Backend {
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

 private:
  // A clip's samples in the mixer's format; the chunk only points into them.
  struct Clip {
    std::vector<Uint8> samples;
    SdlPtr<Mix_Chunk> chunk;
  };
  // A picture file's bytes, read once.
  struct Source {
    std::string bytes;
    bool svg = true;
  };

  void Shutdown();
  void OpenAudio();
  void MakeClip(const std::string& name, int freq, Uint16 format, int channels);
  void UpdateOutputSize();
  void DropTextures();
  void Translate(const SDL_Event& e);
  void PushPointer(InputEvent::Type type, float x, float y);
  void PushTouches();
  Vec2 WindowToPixels(int x, int y) const;
  const Source* FindSource(const std::string& picture);
  SDL_Texture* PictureTexture(const std::string& picture, int w, int h);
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
  // Every frame is drawn into this texture and copied to the window at Present, so a screenshot
  // after Present still sees the frame whatever the renderer does with its back buffer.
  SdlPtr<SDL_Texture> canvas_;
  bool canvasUsable_ = true;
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
  std::map<int, SdlPtr<TTF_Font>> fonts_;
  bool fontReported_ = false;
  LruCache<SdlPtr<SDL_Texture>> texts_{kTextTextures, kTextPixels};

  std::map<std::string, Clip> clips_;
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
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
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
  window_.reset(SDL_CreateWindow("Zorvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                 options.height, flags));
  if (!window_) return std::string("cannot open a window: ") + SDL_GetError();

  if (!options.headless) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) return std::string("cannot create a renderer: ") + SDL_GetError();
  SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
    if (info.max_texture_width > 0) maxTextureSide_ = std::min(maxTextureSide_, info.max_texture_width);
    if (info.max_texture_height > 0) maxTextureSide_ = std::min(maxTextureSide_, info.max_texture_height);
    canvasUsable_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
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

  OpenAudio();
  return "";
}

void SdlBackend::Shutdown() {
  if (audioOpen_) {
    Mix_HaltChannel(-1);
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
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    Log::Info(std::string("sound off: ") + Mix_GetError());
    return;
  }
  audioOpen_ = true;
  Mix_AllocateChannels(kChannels);
  voices_.fill(-1);
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&freq, &format, &channels) == 0) return;
  for (const std::string& name : synth::ClipNames()) MakeClip(name, freq, format, channels);
}

void SdlBackend::MakeClip(const std::string& name, int freq, Uint16 format, int channels) {
  std::vector<float> mono = synth::Make(name, kSynthRate);
  if (mono.empty()) return;
  SDL_AudioCVT cvt;
  int needed = SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, kSynthRate, format, static_cast<Uint8>(channels), freq);
  if (needed < 0) {
    Log::Info("sound clip " + name + " cannot be converted: " + SDL_GetError());
    return;
  }
  const size_t bytes = mono.size() * sizeof(Sint16);
  Clip& clip = clips_[name];
  clip.samples.resize(bytes * static_cast<size_t>(std::max(1, cvt.len_mult)));
  for (size_t i = 0; i < mono.size(); ++i) {
    Sint16 s = static_cast<Sint16>(std::lround(mono[i] * 32000.0f));
    std::memcpy(clip.samples.data() + i * sizeof(Sint16), &s, sizeof s);
  }
  size_t length = bytes;
  if (needed == 1) {
    cvt.buf = clip.samples.data();
    cvt.len = static_cast<int>(bytes);
    if (SDL_ConvertAudio(&cvt) != 0) {
      clips_.erase(name);
      return;
    }
    length = static_cast<size_t>(cvt.len_cvt);
  }
  clip.chunk.reset(Mix_QuickLoad_RAW(clip.samples.data(), static_cast<Uint32>(length)));
  if (!clip.chunk) clips_.erase(name);
}

int SdlBackend::PlaySound(const std::string& clip, bool loop, float volume) {
  if (!audioOpen_) return -1;
  auto it = clips_.find(clip);
  if (it == clips_.end()) {
    if (unknownClips_.insert(clip).second) Log::Info("no sound clip named '" + clip + "'");
    return -1;
  }
  // A free channel is chosen here, so its volume is set before the clip starts.
  int channel = -1;
  for (int c = 0; c < kChannels && channel < 0; ++c)
    if (!Mix_Playing(c)) channel = c;
  if (channel < 0) return -1;
  float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  Mix_Volume(channel, static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
  if (Mix_PlayChannel(channel, it->second.chunk.get(), loop ? -1 : 0) < 0) return -1;
  if (soundPaused_) Mix_Pause(channel);
  // The voice names the channel and this use of it: stopping a voice that has ended never stops
  // whatever plays on its channel later.
  nextVoice_ = (nextVoice_ + 1) % (1 << 20);
  int voice = nextVoice_ * kChannels + channel;
  voices_[static_cast<size_t>(channel)] = voice;
  return voice;
}

void SdlBackend::StopSound(int voice) {
  if (!audioOpen_ || voice < 0) return;
  size_t channel = static_cast<size_t>(voice % kChannels);
  if (voices_[channel] != voice) return;
  Mix_HaltChannel(static_cast<int>(channel));
  voices_[channel] = -1;
}

void SdlBackend::PauseAllSound(bool paused) {
  soundPaused_ = paused;
  if (!audioOpen_) return;
  if (paused) Mix_Pause(-1);
  else Mix_Resume(-1);
}

// ---------------------------------------------------------------- input

bool SdlBackend::PollEvent(InputEvent& event) {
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
          UpdateOutputSize();
          simple(T::Resized);
          break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: simple(T::Hidden); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_EXPOSED: simple(T::Shown); break;
        default: break;
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND: simple(T::Hidden); break;
    case SDL_APP_DIDENTERFOREGROUND: simple(T::Shown); break;
    case SDL_RENDER_TARGETS_RESET: canvas_.reset(); break;
    case SDL_RENDER_DEVICE_RESET: DropTextures(); break;
    case SDL_QUIT: simple(T::Quit); break;
    default: break;
  }
}

// ---------------------------------------------------------------- drawing

void SdlBackend::BeginFrame(Color clear) {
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
    }
  }
  SDL_SetRenderTarget(r, canvas_.get());
  SDL_SetRenderDrawColor(r, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
  SDL_RenderClear(r);
}

void SdlBackend::Present() {
  if (!renderer_) return;
  SDL_Renderer* r = renderer_.get();
  if (canvas_ && SDL_GetRenderTarget(r) == canvas_.get()) {
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderCopy(r, canvas_.get(), nullptr, nullptr);
  }
  SDL_RenderPresent(r);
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

SDL_Texture* SdlBackend::PictureTexture(const std::string& picture, int w, int h) {
  const std::string key = picture + '\x1f' + std::to_string(w) + 'x' + std::to_string(h);
  if (SdlPtr<SDL_Texture>* t = pictures_.Find(key)) return t->get();
  if (missing_.count(picture)) return nullptr;
  const Source* source = FindSource(picture);
  if (!source) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(source->bytes.data(), static_cast<int>(source->bytes.size()));
  SdlPtr<SDL_Surface> surface;
  if (rw) {
    surface.reset(source->svg ? IMG_LoadSizedSVG_RW(rw, w, h) : IMG_Load_RW(rw, 0));
    SDL_RWclose(rw);
  }
  SdlPtr<SDL_Texture> texture;
  if (surface) texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
  if (!texture) {
    // A broken file is reported once and drawn as a placeholder from then on.
    missing_.insert(picture);
    Log::Info("picture cannot be drawn: " + picture + ": " + IMG_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  return pictures_.Put(key, std::move(texture), static_cast<size_t>(w) * static_cast<size_t>(h)).get();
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
  SDL_Texture* texture = PictureTexture(picture, w, h);
  if (!texture) {
    Color soft{0.8f, 0.8f, 0.85f, 0.45f * std::clamp(tint.a, 0.0f, 1.0f)};
    DrawRect(dst, soft, true, std::min(dst.w, dst.h) * 0.15f);
    return;
  }
  SDL_SetTextureColorMod(texture, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
  SDL_SetTextureAlphaMod(texture, ToByte(tint.a));
  int flip = SDL_FLIP_NONE;
  if (flipX) flip |= SDL_FLIP_HORIZONTAL;
  if (flipY) flip |= SDL_FLIP_VERTICAL;
  SDL_FRect rect{dst.x, dst.y, dst.w, dst.h};
  SDL_RenderCopyExF(renderer_.get(), texture, nullptr, &rect, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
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
