// Pictures: SVG (or PNG) files from the asset folder, read once and rasterised at the size
// they are shown. Rasters are made by up to 4 worker threads (SDL threads started with the first
// picture, ended in Shutdown): the main thread queues jobs (a whole picture, or one of 16
// horizontal bands of a picture of 512 x 512 pixels or more) behind a mutex, the workers
// rasterise them (nanosvg; PNG by SDL_image) and hand them back through a second queue; only the
// main thread calls the renderer. An SVG's texture is made and locked when its jobs are queued
// and the workers write its bands straight into its pixels (decompressed from the raster cache,
// or made and converted there); a PNG comes back as a surface, put into its texture as it comes.
// A frame first asks for all of its pictures (BeginAsking/EndAsking), so they are made side by
// side. Headless (waitForPictures) a frame waits for them all; on a display it waits at most
// 6 ms and a picture not ready yet is left out and drawn from the frame after it is ready.
// A large picture partly off the screen that stays put is rasterised only where it shows.
// With a raster cache folder (RasterCache.h) the workers read each raster from there when it
// was made before, by this run or an earlier one, and store the ones they make.
// Memory: a new background frees the last scene's large pictures first, large textures go 3
// frames after their last use and panel-sized ones after 30; the workers stay at most 2 MB of
// rasters ahead of the main thread.
// Limits: files of 16 MB, rasters of 4096 pixels a side (less where the renderer says so),
// caches of 256 files (64 MB) and 400 textures (32 M pixels); a missing or broken picture is
// reported once and drawn as a soft placeholder.
#include "SdlBackend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>

#include "Log.h"

namespace sdl {

namespace {

// The whole file, or nothing when it is missing, unreadable or too big to be a picture.
bool ReadFile(const std::string& path, std::string& out) {
  SdlPtr<SDL_RWops> rw(SDL_RWFromFile(path.c_str(), "rb"));
  if (!rw) return false;
  Sint64 size = SDL_RWsize(rw.get());
  if (size < 0 || static_cast<Uint64>(size) > kMaxPictureFileBytes) return false;
  out.resize(static_cast<size_t>(size));
  return size == 0 || SDL_RWread(rw.get(), out.data(), 1, out.size()) == out.size();
}


// Marks, as a texture's user data, a picture without transparent pixels.
char kOpaqueMark = 1;

// True for w x h 32-bit pixels (rows `pitch` bytes apart) that are all fully opaque.
bool Opaque(const Uint8* pixels, int pitch, int w, int h, Uint32 amask) {
  if (!pixels || amask == 0) return false;
  for (int y = 0; y < h; ++y) {
    const Uint8* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < w; ++x) {
      Uint32 px;
      std::memcpy(&px, row + static_cast<size_t>(x) * 4, sizeof px);
      if ((px & amask) != amask) return false;
    }
  }
  return true;
}

// The same for a 32-bit surface.
bool Opaque(SDL_Surface* s) {
  if (!s || !s->format || s->format->BytesPerPixel != 4 || s->format->Amask == 0) return false;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  const bool opaque = Opaque(static_cast<const Uint8*>(s->pixels), s->pitch, s->w, s->h, s->format->Amask);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return opaque;
}

// The alpha bits of a 32-bit pixel format (0 when it has none).
Uint32 AlphaMask(Uint32 format) {
  int bpp = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  return SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a) && bpp == 32 ? a : 0;
}

// The format SDL_image rasterises SVG pictures in: where the renderer takes it as it is, the
// workers write them straight into their textures.
constexpr Uint32 kSvgFormat = SDL_PIXELFORMAT_RGBA32;

// Blends a picture unless it is opaque and drawn without transparency.
void SetBlend(SDL_Texture* texture, Uint8 alpha) {
  const bool copy = alpha == 255 && SDL_GetTextureUserData(texture) == &kOpaqueMark;
  SDL_SetTextureBlendMode(texture, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

size_t SurfaceBytes(const SDL_Surface* s) { return s ? static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h) : 0; }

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

}  // namespace

void SdlBackend::StartPictures(const BackendOptions& options) {
#if defined(__GLIBC__)
  // Rasters and textures of more than 1 MB get pages of their own, given back when freed:
  // else glibc raises that bound after the first big free and keeps such buffers in its heaps
  // (one per raster thread), where the freed space of one scene stays beside the next one's.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
  rasterCache_.reset();
  shippedRasters_.reset();
  oldRasterCache_ = options.oldRasterCache;
  oldRasterCacheDue_ = !oldRasterCache_.empty();
  // The first screens' rasters at common sizes, made when the game was built: a first start
  // reads them as a later one reads its own.
  if (!options.shippedRasters.empty())
    shippedRasters_ = std::make_unique<RasterCache>(options.shippedRasters, 0, 0, true);
  const std::string& dir = options.rasterCache;
  if (!dir.empty()) rasterCache_ = std::make_unique<RasterCache>(dir, kRasterCacheBytes, kRasterCacheReserveBytes);
  if (!rasterCache_ && !shippedRasters_) return;
  // Another SDL_image may rasterise the same file a little differently.
  const SDL_version* v = IMG_Linked_Version();
  rasterSalt_ = "SDL_image " + std::to_string(v->major) + '.' + std::to_string(v->minor) + '.' + std::to_string(v->patch);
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

SDL_Texture* SdlBackend::PictureTexture(const std::string& picture, int w, int h, bool& waiting, const SDL_Rect* crop) {
  waiting = false;
  std::string key = picture + '\x1f' + std::to_string(w) + 'x' + std::to_string(h);
  if (crop)
    key += '@' + std::to_string(crop->x) + ',' + std::to_string(crop->y) + ',' + std::to_string(crop->w) + 'x' +
           std::to_string(crop->h);
  if (SdlPtr<SDL_Texture>* t = pictures_.Find(key)) return t->get();
  if (missing_.count(picture)) return nullptr;
  if (!rasterWaits_.count(key)) {
    const Source* source = FindSource(picture);
    if (!source || !StartRaster(key, picture, *source, w, h, crop)) return nullptr;
  }
  waiting = asking_ || !waitForPictures_;
  if (asking_) return nullptr;
  if (!waitForPictures_) {
    leftOut_ = true;  // drawn once it is ready
    return nullptr;
  }
  TakeRasters(&key, 1e300);
  SdlPtr<SDL_Texture>* t = pictures_.Find(key);
  return t ? t->get() : nullptr;
}

namespace {
double Now() { return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency()); }
}  // namespace

// The raster cache's name for the part `part` of an SVG picture rasterised at w x h, or empty
// when it is not kept there (no cache, a PNG, a small picture).
std::string SdlBackend::CacheName(const Source& source, int w, int h, const SDL_Rect& part) const {
  if ((!rasterCache_ && !shippedRasters_) || !source.svg || static_cast<long>(part.w) * part.h < kRasterCacheMinPixels) return "";
  return RasterCache::Name(source.bytes, rasterSalt_, w, h, part.x, part.y, part.w, part.h);
}

namespace {

// Rasterises a job's document at its size (an SVG stretched to it exactly).
SdlPtr<SDL_Surface> MakeRaster(const std::string& document, bool svg, int w, int h) {
  SdlPtr<SDL_Surface> made;
  if (SDL_RWops* rw = SDL_RWFromConstMem(document.data(), static_cast<int>(document.size()))) {
    made.reset(svg ? IMG_LoadSizedSVG_RW(rw, w, h) : IMG_Load_RW(rw, 0));
    SDL_RWclose(rw);
  }
  // The SVG rasteriser keeps the picture's own shape: a picture shown in another shape comes back
  // a little smaller one way. It is stretched here, once, to the size it is shown at, so every
  // frame copies it pixel for pixel (a stretched copy is sampled differently where a part of
  // the screen is redrawn than in the whole frame, which left seams).
  if (SDL_Surface* m = made.get(); svg && m && (m->w != w || m->h != h) && m->format->BytesPerPixel == 4) {
    SdlPtr<SDL_Surface> exact(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, m->format->format));
    if (exact && SDL_SoftStretchLinear(m, nullptr, exact.get(), nullptr) == 0) made = std::move(exact);
  }
  return made;
}

}  // namespace

bool SdlBackend::RasteriseInto(const RasterJob& job, RasterCache* cache, RasterCache* shipped) {
  const bool cached = cache && !job.cacheName.empty();
  // Decompressed straight into the texture; a raster kept in another format is made again.
  auto into = [&](uint32_t format, int& pitch) -> Uint8* {
    pitch = job.intoPitch;
    return format == job.intoFormat ? job.into : nullptr;
  };
  if (cached && cache->FindInto(job.cacheName, job.w, job.h, into)) return true;
  if (shipped && !job.cacheName.empty() && shipped->FindInto(job.cacheName, job.w, job.h, into)) return true;
  SdlPtr<SDL_Surface> made = MakeRaster(job.document, job.svg, job.w, job.h);
  SDL_Surface* m = made.get();
  if (!m || m->w != job.w || m->h != job.h) return false;
  if (SDL_MUSTLOCK(m) && SDL_LockSurface(m) != 0) return false;
  const bool converted = SDL_ConvertPixels(job.w, job.h, m->format->format, m->pixels, m->pitch, job.intoFormat,
                                           job.into, job.intoPitch) == 0;
  if (SDL_MUSTLOCK(m)) SDL_UnlockSurface(m);
  if (converted && cached) cache->Store(job.cacheName, job.w, job.h, job.intoFormat, job.into, job.intoPitch);
  return converted;
}

SdlBackend::RasterDone SdlBackend::DoRasterJob(RasterJob& job, RasterCache* cache, RasterCache* shipped) {
  RasterDone done{job.key, job.y, nullptr, false, false};
  if (job.into) {
    done.written = RasteriseInto(job, cache, shipped);
    done.opaque = done.written && Opaque(job.into, job.intoPitch, job.w, job.h, AlphaMask(job.intoFormat));
  } else {
    done.surface = Rasterise(job, cache, shipped);
    done.opaque = Opaque(done.surface.get());
  }
  job.document = std::string();
  return done;
}

SdlPtr<SDL_Surface> SdlBackend::Rasterise(const RasterJob& job, RasterCache* cache, RasterCache* shipped) {
  const bool cached = cache && !job.cacheName.empty();
  SdlPtr<SDL_Surface> s;
  auto into = [&](uint32_t format, int& pitch) -> Uint8* {
    s.reset(SDL_CreateRGBSurfaceWithFormat(0, job.w, job.h, 32, format));
    if (!s || s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s.get())) return nullptr;
    pitch = s->pitch;
    return static_cast<Uint8*>(s->pixels);
  };
  if (cached && cache->FindInto(job.cacheName, job.w, job.h, into)) return s;
  if (shipped && !job.cacheName.empty() && shipped->FindInto(job.cacheName, job.w, job.h, into)) return s;
  SdlPtr<SDL_Surface> made = MakeRaster(job.document, job.svg, job.w, job.h);
  SDL_Surface* m = made.get();
  if (cached && m && m->w == job.w && m->h == job.h && m->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(m))
    cache->Store(job.cacheName, m->w, m->h, m->format->format, m->pixels, m->pitch);
  return made;
}

// Queues the jobs that rasterise a picture at w x h (only the part `crop` of it, when given): one
// job, or for a large SVG one job per band, which the workers share. False when the part cannot
// be cut out (the picture is then drawn whole).
bool SdlBackend::StartRaster(const std::string& key, const std::string& picture, const Source& source, int w, int h,
                             const SDL_Rect* crop) {
  std::string cropped;
  if (crop) {
    cropped = source.svg ? CroppedSvg(source.bytes, w, h, crop->x, crop->y, crop->w, crop->h) : "";
    if (cropped.empty()) return false;
  }
  const SDL_Rect part = crop ? *crop : SDL_Rect{0, 0, w, h};
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kRasterBands);
  std::vector<RasterJob> jobs;
  // The bands are the same on every machine, so that rasters made with the game on another one
  // (a build machine has more cores than a school's Chromebook) are found by name; without
  // threads only when such rasters are there to read.
  if (source.svg && (threads >= 2 || shippedRasters_) && static_cast<long>(part.w) * part.h >= kCropMinPixels) {
    const int bands = std::min(part.h, kRasterBands * kBandsPerThread);
    for (int b = 0; b < bands; ++b) {
      const int y0 = part.h * b / bands, y1 = part.h * (b + 1) / bands;
      RasterJob job{key, CroppedSvg(source.bytes, w, h, part.x, part.y + y0, part.w, y1 - y0), true, part.w, y1 - y0, y0,
                    CacheName(source, w, h, {part.x, part.y + y0, part.w, y1 - y0})};
      if (job.document.empty()) {
        jobs.clear();
        break;
      }
      jobs.push_back(std::move(job));
    }
  }
  const bool banded = !jobs.empty();
  if (!banded) jobs.push_back({key, crop ? cropped : source.bytes, source.svg, part.w, part.h, 0, CacheName(source, w, h, part)});
  if (static_cast<size_t>(part.w) * static_cast<size_t>(part.h) >= kLargePicturePixels) largeStarted_ = true;
  RasterWait& wait = rasterWaits_[key];
  wait = RasterWait{};
  wait.picture = picture;
  wait.w = part.w;
  wait.h = part.h;
  wait.left = static_cast<int>(jobs.size());
  wait.banded = banded;
  // An SVG's texture is made now and locked, and the workers write its rasters into its own
  // memory (read from the raster cache or made there): no buffer of their own, no copy here.
  if (source.svg && RendererTakes(kSvgFormat)) {
    wait.texture.reset(SDL_CreateTexture(renderer_.get(), kSvgFormat, SDL_TEXTUREACCESS_STREAMING, part.w, part.h));
    void* pixels = nullptr;
    int pitch = 0;
    if (wait.texture && SDL_LockTexture(wait.texture.get(), nullptr, &pixels, &pitch) == 0 && pitch >= part.w * 4) {
      wait.locked = true;
      for (RasterJob& j : jobs) {
        j.into = static_cast<Uint8*>(pixels) + static_cast<size_t>(j.y) * static_cast<size_t>(pitch);
        j.intoPitch = pitch;
        j.intoFormat = kSvgFormat;
      }
    } else {
      wait.texture.reset();  // made the other way, from rasters of their own
    }
  }
  {
    std::lock_guard<std::mutex> lock(rasterMutex_);
    for (RasterJob& j : jobs) rasterJobs_.push_back(std::move(j));
  }
  rasterWork_.notify_all();
  // SDL's own threads: SDL frees what they keep per thread (its error text) when they end.
  while (static_cast<int>(rasterThreads_.size()) < threads) {
    SDL_Thread* t = SDL_CreateThread(
        [](void* self) {
          auto* b = static_cast<SdlBackend*>(self);
          // One of the threads first clears away an earlier version's raster folder.
          if (b->oldRasterCacheDue_.exchange(false)) RasterCache::RemoveOldFolder(b->oldRasterCache_);
          for (;;) {
            RasterJob job;
            {
              std::unique_lock<std::mutex> lock(b->rasterMutex_);
              // Not too far ahead of the main thread, which puts the rasters into textures.
              b->rasterWork_.wait(lock, [&] {
                return b->rasterStop_ || (!b->rasterJobs_.empty() && b->rasterDoneBytes_ < kRastersAheadBytes);
              });
              if (b->rasterStop_) return 0;
              job = std::move(b->rasterJobs_.front());
              b->rasterJobs_.pop_front();
            }
            RasterDone done = DoRasterJob(job, b->rasterCache_.get(), b->shippedRasters_.get());
            std::lock_guard<std::mutex> lock(b->rasterMutex_);
            b->rasterDoneBytes_ += SurfaceBytes(done.surface.get());
            b->rasterDone_.push_back(std::move(done));
            b->rasterReady_.notify_all();
          }
        },
        "raster", this);
    if (!t) break;
    rasterThreads_.push_back(t);
  }
  if (rasterThreads_.empty()) {
    // No thread to be had: the jobs are done here.
    if (oldRasterCacheDue_.exchange(false)) RasterCache::RemoveOldFolder(oldRasterCache_);
    std::deque<RasterJob> here;
    {
      std::lock_guard<std::mutex> lock(rasterMutex_);
      here.swap(rasterJobs_);
    }
    for (RasterJob& job : here) {
      RasterDone done = DoRasterJob(job, rasterCache_.get(), shippedRasters_.get());
      std::lock_guard<std::mutex> lock(rasterMutex_);
      rasterDoneBytes_ += SurfaceBytes(done.surface.get());
      rasterDone_.push_back(std::move(done));
    }
  }
  return true;
}

bool SdlBackend::RendererTakes(Uint32 format) const {
  SDL_RendererInfo info;
  if (!renderer_ || SDL_GetRendererInfo(renderer_.get(), &info) != 0) return false;
  const Uint32* begin = info.texture_formats;
  const Uint32* end = begin + info.num_texture_formats;
  return std::find(begin, end, format) != end;
}

// Turns finished rasters into textures: until the picture `key` is ready (or broken), or with no
// key until every queued picture is, or the time `until` (Now()) has come.
void SdlBackend::TakeRasters(const std::string* key, double until) {
  SDL_RendererInfo info;
  const bool haveInfo = SDL_GetRendererInfo(renderer_.get(), &info) == 0;
  for (;;) {
    if (key ? !rasterWaits_.count(*key) : rasterWaits_.empty()) return;
    // One raster at a time, so that the workers make the next ones meanwhile.
    RasterDone d;
    {
      std::unique_lock<std::mutex> lock(rasterMutex_);
      const double left = until - Now();
      if (rasterDone_.empty() && left > 0) {
        if (left > 1e6) rasterReady_.wait(lock, [&] { return !rasterDone_.empty(); });
        else rasterReady_.wait_for(lock, std::chrono::duration<double>(left), [&] { return !rasterDone_.empty(); });
      }
      // Out of time: the rest wait for the next frame, in their order.
      if (rasterDone_.empty() || (!key && Now() >= until)) return;
      d = std::move(rasterDone_.front());
      rasterDone_.pop_front();
      rasterDoneBytes_ -= SurfaceBytes(d.surface.get());
    }
    rasterWork_.notify_all();
    {
      auto it = rasterWaits_.find(d.key);
      if (it == rasterWaits_.end()) continue;
      RasterWait& wait = it->second;
      --wait.left;
      SDL_Surface* p = d.surface.get();
      if (wait.locked) {
        if (!d.written) wait.ok = false;
      } else if (!p) {
        wait.ok = false;
      }
      if (wait.locked) {
        // Already in its texture.
      } else if (wait.ok && !wait.banded) {
        wait.texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), p));
        if (!wait.texture) wait.ok = false;
      } else if (wait.ok) {
        if (p->w != wait.w || p->format->BytesPerPixel != 4 || !haveInfo) wait.ok = false;
        if (wait.ok && !wait.texture) {
          // The bands' own format, as SDL_CreateTextureFromSurface would take it.
          const Uint32* formats = info.texture_formats;
          const Uint32* formatsEnd = formats + info.num_texture_formats;
          if (std::find(formats, formatsEnd, p->format->format) != formatsEnd)
            wait.texture.reset(
                SDL_CreateTexture(renderer_.get(), p->format->format, SDL_TEXTUREACCESS_STATIC, wait.w, wait.h));
          if (!wait.texture) wait.ok = false;
        }
        Uint32 format = 0;
        if (wait.ok) SDL_QueryTexture(wait.texture.get(), &format, nullptr, nullptr, nullptr);
        const SDL_Rect at{0, d.y, p ? p->w : 0, p ? p->h : 0};
        if (wait.ok && (p->format->format != format || SDL_UpdateTexture(wait.texture.get(), &at, p->pixels, p->pitch) != 0))
          wait.ok = false;
      }
      wait.opaque = wait.opaque && d.opaque;
      if (p) freedBytes_ += 4 * static_cast<size_t>(p->w) * static_cast<size_t>(p->h);
      d.surface.reset();  // each raster goes as soon as it is in its texture
      if (wait.left > 0) continue;
      if (wait.locked) {
        SDL_UnlockTexture(wait.texture.get());
        wait.locked = false;
      }
      if (wait.ok && wait.texture) {
        // A picture with no see-through pixel (a background) is copied, not blended: far cheaper.
        if (wait.opaque) SDL_SetTextureUserData(wait.texture.get(), &kOpaqueMark);
        SDL_SetTextureBlendMode(wait.texture.get(), SDL_BLENDMODE_BLEND);
        const size_t pixels = static_cast<size_t>(wait.w) * static_cast<size_t>(wait.h);
        const size_t before = pictures_.Weight() + pixels;
        pictures_.Put(d.key, std::move(wait.texture), pixels);
        freedBytes_ += 4 * (before - pictures_.Weight());
      } else {
        // A broken file is reported once and drawn as a placeholder from then on.
        missing_.insert(wait.picture);
        Log::Info("picture cannot be drawn: " + wait.picture + ": " + IMG_GetError());
      }
      rasterWaits_.erase(it);
    }
  }
}

void SdlBackend::StopRasterWorkers() {
  {
    std::lock_guard<std::mutex> lock(rasterMutex_);
    rasterStop_ = true;
  }
  rasterWork_.notify_all();
  for (SDL_Thread* t : rasterThreads_) SDL_WaitThread(t, nullptr);
  rasterThreads_.clear();
  rasterJobs_.clear();
  rasterDone_.clear();
  rasterDoneBytes_ = 0;
  rasterWaits_.clear();
  rasterStop_ = false;
}

void SdlBackend::BeginAsking() {
  const size_t before = pictures_.Weight();
  if (frame_ > kLargeUnusedFrames) pictures_.DropHeavyUnusedSince(frame_ - kLargeUnusedFrames, kLargePicturePixels);
  if (frame_ > kMediumUnusedFrames) pictures_.DropHeavyUnusedSince(frame_ - kMediumUnusedFrames, kMediumPicturePixels);
  freedBytes_ += 4 * (before - pictures_.Weight());
  // What this frame asks for is marked with its number (BeginFrame comes after).
  pictures_.SetNow(frame_ + 1);
  largeStarted_ = false;
  asking_ = true;
  askedAt_ = Now();
}

bool SdlBackend::EndAsking() {
  asking_ = false;
  if (largeStarted_) {
    // A new background (a new scene): the large pictures this frame does not draw go before it
    // is made, not a few frames later, so that two never stay side by side.
    const size_t before = pictures_.Weight();
    pictures_.DropHeavyUnusedSince(frame_ + 1, kLargePicturePixels);
    freedBytes_ += 4 * (before - pictures_.Weight());
  }
  // The window's first picture waits for its pictures (a little while at most), so it shows whole.
  const double budget = notShownYet_ ? kFirstPictureBudget : kAskBudget;
  TakeRasters(nullptr, waitForPictures_ ? 1e300 : askedAt_ + budget);
  return rasterWaits_.empty();
}

void SdlBackend::DrawImage(const std::string& picture, const Rect& dst, Colour tint, bool flipX, bool flipY) {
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
  bool waiting = false;
  SDL_Texture* texture = PictureTexture(picture, w, h, waiting);
  if (waiting || asking_) return;  // drawn once it is ready; or only asked for
  if (!texture) {
    Colour soft{0.8f, 0.8f, 0.85f, 0.45f * std::clamp(tint.a, 0.0f, 1.0f)};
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

// Draws the part of a large SVG picture that is on the screen from a raster of that part only.
// False when the picture is not worth it (small, mostly visible, moving, not an SVG).
bool SdlBackend::DrawCropped(const std::string& picture, const Rect& dst, int w, int h, Colour tint, bool flipX,
                             bool flipY) {
  if (static_cast<long>(w) * h < kCropMinPixels || movingPictures_.count(picture)) return false;
  // The visible part, in whole pixels of the raster.
  const float kx = w / dst.w, ky = h / dst.h;
  int x0 = std::max(0, static_cast<int>(std::floor((0 - dst.x) * kx)));
  int y0 = std::max(0, static_cast<int>(std::floor((0 - dst.y) * ky)));
  int x1 = std::min(w, static_cast<int>(std::ceil((outW_ - dst.x) * kx)));
  int y1 = std::min(h, static_cast<int>(std::ceil((outH_ - dst.y) * ky)));
  if (x1 <= x0 || y1 <= y0) return true;
  // Worth it only when a good part of the picture is off the screen.
  if (static_cast<double>(x1 - x0) * (y1 - y0) > kCropMostOf * static_cast<double>(w) * h) return false;
  // The same screen part of a flipped picture comes from the mirrored part of the picture.
  SDL_Rect crop{flipX ? w - x1 : x0, flipY ? h - y1 : y0, x1 - x0, y1 - y0};
  const std::string size = std::to_string(w) + 'x' + std::to_string(h) + '@';
  const std::string at = size + std::to_string(crop.x) + ',' + std::to_string(crop.y) + ',' + std::to_string(crop.w) +
                         'x' + std::to_string(crop.h);
  auto [seen, added] = cropSeen_.try_emplace(picture, at, frame_);
  if (!added && seen->second.first != at) {
    // Shown at another size (another scene's layout) is not moving.
    const bool resized = seen->second.first.compare(0, size.size(), size) != 0;
    if (!resized && frame_ - seen->second.second < kCropSteadyFrames) {
      movingPictures_.insert(picture);
      cropSeen_.erase(seen);
      return false;
    }
    seen->second = {at, frame_};
  }
  const Source* source = FindSource(picture);
  if (!source || !source->svg) return false;
  bool waiting = false;
  SDL_Texture* texture = PictureTexture(picture, w, h, waiting, &crop);
  if (waiting || (asking_ && texture)) return true;  // drawn once it is ready; or only asked for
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

}  // namespace sdl
