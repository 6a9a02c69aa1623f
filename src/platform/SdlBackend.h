#pragma once
// The SDL backend's class and what its files share: SdlBackend.cpp (start and end, where files
// are found), SdlDrawing.cpp (frames, rectangles, screenshots), SdlPictures.cpp (SVG and PNG
// pictures, with the raster worker threads), SdlText.cpp (labels), SdlSound.cpp (the mixer,
// with the synthesis thread) and SdlInput.cpp (events). Private to the engine layer: everything
// else reaches it through Backend.h.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Backend.h"
#include "RasterCache.h"

namespace sdl {

struct SdlDelete {
  void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
  void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
  void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
  void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
  void operator()(SDL_RWops* p) const { SDL_RWclose(p); }
  void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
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
  // Drops every value of at least `weight` last used before the tick `since`.
  void DropHeavyUnusedSince(uint64_t since, size_t weight) {
    for (auto it = order_.end(); it != order_.begin();) {
      --it;
      if (it->used >= since) break;
      if (it->weight < weight) continue;
      weight_ -= it->weight;
      index_.erase(it->key);
      it = order_.erase(it);
    }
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

inline constexpr size_t kPictureTextures = 400;
inline constexpr size_t kPicturePixels = 32u << 20;  // about 128 MB of textures
inline constexpr size_t kPictureSources = 256;
inline constexpr size_t kPictureSourceBytes = 64u << 20;
inline constexpr size_t kTextTextures = 300;
inline constexpr size_t kTextPixels = 16u << 20;
inline constexpr size_t kFontSizes = 24;
inline constexpr size_t kMaxPictureFileBytes = 16u << 20;
inline constexpr size_t kMaxTextBytes = 4096;
inline constexpr int kMaxRasterSide = 4096;
inline constexpr int kMaxFontPixels = 512;
inline constexpr int kChannels = 16;
inline constexpr int kSynthRate = 44100;
inline constexpr int kFullVolume = 128;
// Textures not drawn for this many frames are freed: the old scene's go soon after a change.
inline constexpr uint64_t kUnusedFrames = 180;
// An SVG picture much larger than its part on the screen (a background made to cover every
// screen shape) is rasterised only where it shows.
inline constexpr long kCropMinPixels = 512 * 512;
// A picture whose visible part changed this recently is moving: rasterised whole from then on.
inline constexpr uint64_t kCropSteadyFrames = 120;
// ... and worth it when at most this share of it shows.
inline constexpr double kCropMostOf = 0.92;
// Threads that rasterise pictures, and one large picture together.
inline constexpr int kRasterBands = 4;
// Bands per thread: each goes into the texture and is freed as soon as it is done, so a big
// picture never exists twice in memory.
inline constexpr int kBandsPerThread = 4;
// The workers stop making rasters while this many bytes of them wait for the main thread (read
// from the raster cache, they come far faster than they go into textures).
inline constexpr size_t kRastersAheadBytes = 2u << 20;
// Without waiting for pictures, a frame waits at most this long (seconds) for those it asks for.
inline constexpr double kAskBudget = 0.006;
// Seconds the first picture of a window may wait for its pictures before the window shows.
inline constexpr double kFirstPictureBudget = 2.0;
// Without waiting for pictures, a frame renders new texts for at most this long (seconds); the
// rest are drawn from a later frame on.
inline constexpr double kTextBudget = 0.006;
// Pictures of a screen's size or more (a background) are freed this many frames after they
// were last drawn, and those of a panel's size after the second count, so the last scene's do
// not stay beside the next one's; the raster cache on disk makes them again quickly if they
// come back. Small ones (an animation's frames) stay for kUnusedFrames.
inline constexpr size_t kLargePicturePixels = 1u << 20;
inline constexpr uint64_t kLargeUnusedFrames = 3;
inline constexpr size_t kMediumPicturePixels = 1u << 16;
inline constexpr uint64_t kMediumUnusedFrames = 30;
// Rasters kept on disk between runs (when the backend is given a folder for them): at most this
// many bytes of compressed files (a few screen sizes' worth of every picture), only pictures of
// at least this many pixels (smaller ones are made quickly), and none stored while the disk has
// less than this much free.
inline constexpr size_t kRasterCacheBytes = 32u << 20;
inline constexpr long kRasterCacheMinPixels = 64 * 64;
inline constexpr uint64_t kRasterCacheReserveBytes = 256ull << 20;
// Freed picture memory worth handing back to the system at once (in bytes).
inline constexpr size_t kGiveBackBytes = 4u << 20;

// Hands memory freed inside the C library's heaps back to the system (see SdlBackend.cpp).
void GiveBackFreedMemory();
// A colour channel in [0, 1] as a byte; NaN is 0.
Uint8 ToByte(float v);
bool Finite(const Rect& r);

class SdlBackend : public Backend, public PartialRedraw, public PictureMaker {
 public:
  SdlBackend() = default;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;
  ~SdlBackend() override { Shutdown(); }

  std::string Init(const BackendOptions& options) override;
  Vec2 ScreenSize() const override { return {static_cast<float>(outW_), static_cast<float>(outH_)}; }
  std::string DeviceKind() const override;
  float PixelsPerMm() const override;
  bool PollEvent(InputEvent& event) override;

  void BeginFrame(Colour clear) override;
  void DrawImage(const std::string& picture, const Rect& dst, Colour tint, bool flipX, bool flipY) override;
  void DrawText(const std::string& text, const Rect& box, float pixelHeight, Colour colour, TextAlign align) override;
  void DrawRect(const Rect& r, Colour colour, bool filled, float radius) override;
  void Present() override;
  bool Screenshot(const std::string& pngPath) override;

  int PlaySound(const std::string& clip, bool loop, float volume) override;
  void StopSound(int voice) override;
  void PauseAllSound(bool paused) override;
  void PrepareSound(const std::string& clip) override;
  int SoundStarts(const std::string& clip) const override;
  bool VoiceLost(int voice) const override;
  // For tests: how many channels are playing, and silence on every channel.
  int ChannelsPlaying() const;
  void HaltAllChannels();
  bool SoundPaused() const { return soundPaused_; }
  // For tests: the clips made so far, in the order they could first be played.
  const std::vector<std::string>& ClipsMade() const { return clipsMade_; }
  SDL_AudioDeviceID AudioDevice() const { return audioDevice_; }

  void StartTextInput() override { SDL_StartTextInput(); }
  void StopTextInput() override { SDL_StopTextInput(); }

  // The software renderer's window surface and a GPU's canvas keep their pixels between frames.
  bool KeepsPicture() const override { return renderer_ && (software_ || canvas_); }
  void RedrawOnly(const Rect* area) override;
  bool KeepBackdrop() override;
  bool RedrawFromBackdrop() override;

  void BeginAsking() override;
  bool EndAsking() override;
  bool LeftOut() const override { return leftOut_ || !rasterWaits_.empty(); }

 private:
  // A clip's samples: mono, 16-bit, at the synthesis rate.
  struct Clip {
    std::vector<Sint16> samples;
  };
  // What one channel plays (no clip: silent); changed under the audio device's lock.
  struct Channel {
    const Clip* clip = nullptr;
    size_t position = 0;
    bool loop = false;
    int volume = kFullVolume;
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

  // SdlBackend.cpp
  void Shutdown();
  bool SoftwareGl() const;
  void UpdateOutputSize();
  void DropTextures();
  // SdlSound.cpp
  void StartSound();
  bool OpenAudio();
  void StopSynth();
  void SoundAfterPresent();
  void MakeOneClip();
  void SynthWorker();
  const SoundClip* Recipe(const std::string& clip) const;
  const SoundClip* NextToMake() const;
  void Want(const std::string& clip, bool first);
  void Keep(const std::string& clip, Clip made);
  static void MixChannels(void* user, Uint8* stream, int len);
  void StartChannel(int channel, const Clip* clip, bool loop);
  bool ChannelPlaying(int channel) const;
  void TakeMadeClips();
  static Clip MakeClip(const SoundClip& recipe);
  bool WantFetched(const std::string& clip);
  void MakeFetchedClips();
  void StartWaitingVoices();
  bool ChannelWaiting(int channel) const;
  // SdlInput.cpp
  void Translate(const SDL_Event& e);
  void PushPointer(InputEvent::Type type, float x, float y);
  void PushTouches();
  Vec2 WindowToPixels(int x, int y) const;
  // SdlDrawing.cpp
  void ClearClip();
  void FillGeometry(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices);
  // SdlPictures.cpp
  // Opens the raster cache; sets how big buffers are kept (SdlPictures.cpp).
  void StartPictures(const BackendOptions& options);
  const Source* FindSource(const std::string& picture);
  // Null while the picture is being made (`waiting`: asked for, or not waited for) or when it
  // cannot be drawn.
  SDL_Texture* PictureTexture(const std::string& picture, int w, int h, bool& waiting, const SDL_Rect* crop = nullptr);
  bool StartRaster(const std::string& key, const std::string& picture, const Source& source, int w, int h,
                   const SDL_Rect* crop);
  void TakeRasters(const std::string* key, double until);
  // True when the renderer makes textures of this pixel format as they are.
  bool RendererTakes(Uint32 format) const;
  void StopRasterWorkers();
  bool DrawCropped(const std::string& picture, const Rect& dst, int w, int h, Colour tint, bool flipX, bool flipY);
  // SdlText.cpp
  TTF_Font* FontFor(int pixels);
  TTF_Font* FallbackFor(size_t face, int pixels);
  // The fallback may have the letter: it is here, or it is still to come and its cover has it.
  bool MayHave(size_t face, char32_t c) const;
  // Null when the text cannot be rendered, or (with `deferred`) when this frame has no time left for it.
  SDL_Texture* TextTexture(const std::string& text, int pixels, TextAlign align, SDL_Color colour, bool& baked,
                           bool& deferred);
  SdlPtr<SDL_Surface> RenderMixed(const std::string& text, int pixels, TextAlign align, SDL_Color colour);

  bool videoStarted_ = false;
  bool ttfStarted_ = false;
  bool imageStarted_ = false;
  bool audioStarted_ = false;
  bool audioOpen_ = false;  // the device is open
  bool soundOn_ = false;    // sounds may be asked for (from Init; off when no device would open)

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
  // A copy of the window's picture that parts may be filled from (the software renderer only).
  SdlPtr<SDL_Texture> backdrop_;
  bool fromBackdrop_ = false;     // parts of the frame being drawn are filled from it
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

  // Pictures are rasterised by worker threads: the main thread queues jobs (a whole picture, or
  // one band of a large one) and turns finished rasters into textures.
  struct RasterJob {
    std::string key;
    std::string document;  // the SVG (cropped to the band or part) or the PNG bytes
    bool svg = true;
    int w = 0, h = 0;      // the raster's size
    int y = 0;             // the band's first row in the texture
    std::string cacheName;  // its name in the raster cache, or empty
    // The locked texture's pixels at the band's first row, which the worker fills in place; null:
    // the raster comes back as a surface of its own (a PNG).
    Uint8* into = nullptr;
    int intoPitch = 0;
    Uint32 intoFormat = 0;
  };
  struct RasterDone {
    std::string key;
    int y = 0;
    SdlPtr<SDL_Surface> surface;  // a raster of its own, or null (written into the texture)
    bool written = false;         // the raster is in the texture's pixels
    bool opaque = false;
  };
  // Reads a job's raster from the cache, or makes it (and stores it there). Any thread.
  static SdlPtr<SDL_Surface> Rasterise(const RasterJob& job, RasterCache* cache, RasterCache* shipped);
  // The same into the job's texture pixels: decompressed there from the cache, or made and
  // converted there. False when it cannot be made. Any thread.
  static bool RasteriseInto(const RasterJob& job, RasterCache* cache, RasterCache* shipped);
  // Does one job, either way. Any thread.
  static RasterDone DoRasterJob(RasterJob& job, RasterCache* cache, RasterCache* shipped);
  std::string CacheName(const Source& source, int w, int h, const SDL_Rect& part) const;
  // A picture whose rasters are not all in yet.
  struct RasterWait {
    std::string picture;
    int w = 0, h = 0;   // the texture's size
    int left = 0;       // jobs not back yet
    bool banded = false;
    bool locked = false;  // the texture is locked while the workers fill it in place
    bool ok = true;
    bool opaque = true;
    SdlPtr<SDL_Texture> texture;
  };
  std::unique_ptr<RasterCache> rasterCache_;  // null: every raster is made
  std::unique_ptr<RasterCache> shippedRasters_;  // read only: the rasters made with the game; or null
  std::string oldRasterCache_;                // removed by one raster thread, once
  std::atomic<bool> oldRasterCacheDue_{false};
  std::string rasterSalt_;                    // what besides a file decides its rasters' pixels
  std::vector<SDL_Thread*> rasterThreads_;
  std::mutex rasterMutex_;
  std::condition_variable rasterWork_, rasterReady_;
  std::deque<RasterJob> rasterJobs_;    // guarded
  std::deque<RasterDone> rasterDone_;   // guarded
  size_t rasterDoneBytes_ = 0;          // guarded: the pixels in rasterDone_
  bool rasterStop_ = false;             // guarded
  std::map<std::string, RasterWait> rasterWaits_;
  bool waitForPictures_ = true;
  bool notShownYet_ = false;  // the window waits, hidden, for its first picture
  bool asking_ = false;   // between BeginAsking and EndAsking
  bool largeStarted_ = false;  // a large picture was begun since BeginAsking
  bool leftOut_ = false;  // the frame drawn last left out a picture not ready yet
  double askedAt_ = 0;
  double textStarted_ = -1;  // when this frame first rendered a text (seconds), or -1
  std::map<int, SdlPtr<TTF_Font>> fonts_;
  bool fontReported_ = false;
  // Fonts for the letters the main font lacks, tried in order: a file, its face in a collection,
  // and whether it holds pictures of fixed sizes (colour emoji), which are scaled to the text.
  struct FallbackFace {
    std::string file;
    long index = 0;
    bool fixedSizes = false;
    bool checked = false;  // fixedSizes is known
    bool broken = false;
    bool coming = false;   // its file is being fetched (a browser)
    // The letters it has, first to last of each range, when a file beside it says (FILE.cover):
    // a font still to be fetched is fetched only for one of them. Empty: any letter.
    std::vector<std::pair<char32_t, char32_t>> covers;
  };
  std::vector<FallbackFace> fallbackFaces_;
  std::map<std::pair<size_t, int>, SdlPtr<TTF_Font>> fallbackFonts_;
  LruCache<SdlPtr<SDL_Texture>> texts_{kTextTextures, kTextPixels};

  // The program's clips, as given to Init; read by both threads, changed by neither.
  std::vector<SoundClip> recipes_;
  std::map<std::string, Clip> clips_;
  // Nothing is made before the first whole frame is shown; then the clips asked for first, on a
  // thread of low priority that hands them over through `made_` (in a browser, one a frame on the
  // main thread), then the rest of the synthesised ones; a clip read from a file only when a scene
  // asks for it.
  std::thread synthThread_;
  std::mutex synthMutex_;
  std::condition_variable synthCv_;
  std::vector<std::pair<std::string, Clip>> made_;  // made, not yet taken into clips_ (guarded)
  std::set<std::string> toMake_;       // not made yet (guarded)
  std::vector<std::string> wanted_;    // asked for, made before the rest (guarded)
  bool synthStop_ = false;             // guarded
  bool synthStarted_ = false;          // the first whole frame has been shown
  int framesBeforeSynth_ = 0;          // frames shown with pictures left out, before that
  uint64_t synthFrame_ = 0;            // in a browser: the frame that last made a clip
  std::vector<std::string> clipsMade_;
  std::vector<WaitingVoice> waiting_;
  std::array<int, kChannels> voices_{};
  SDL_AudioDeviceID audioDevice_ = 0;
  std::array<Channel, kChannels> channels_{};  // under the device's lock
  std::vector<int> mixBuffer_;                 // the audio thread's own
  int nextVoice_ = 0;
  bool soundPaused_ = false;
  std::set<std::string> unknownClips_;
  // In a browser: the clips made from a file, until it has come (changed on the main thread
  // only; natively always empty), and whether a scene wants each yet.
  struct Fetched {
    std::string file;
    bool wanted = false;
  };
  std::map<std::string, Fetched> fetched_;
  std::map<std::string, int> starts_;  // how often each clip began on a channel
  std::set<int> lostVoices_;           // waited for a clip that could not be made
};

}  // namespace sdl
