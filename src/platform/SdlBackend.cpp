// The SDL backend's start and end: SDL's video, image, font and sound parts are started in
// Init and stopped in the destructor, in reverse order (the synthesis thread is joined first);
// the window and renderer are chosen here (a GPU where it is not drawn by the CPU, SDL's own
// software renderer otherwise, chosen without opening OpenGL where no GPU device exists; the
// dummy driver headless). The fallback fonts' files are listed here and opened when needed. The pictures and the font are looked
// for where an installed copy keeps them (Files::GameFile), else where the build put them
// (ZORVIK_ASSET_DIR, ZORVIK_FONT_FILE), else beside the binary.
// Runs on the main thread only.
#include "SdlBackend.h"
#include "SdlMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "Files.h"
#include "LazyFiles.h"
#include "Log.h"

namespace sdl {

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

namespace {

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
  const std::string built = IsDirectory(ZORVIK_ASSET_DIR) ? ZORVIK_ASSET_DIR : BaseDir() + "assets";
#else
  const std::string built = BaseDir() + "assets";
#endif
  return Files::GameFile("assets", built);
}

std::string FontFile() {
#ifdef ZORVIK_FONT_FILE
  const std::string built = IsFile(ZORVIK_FONT_FILE) ? ZORVIK_FONT_FILE : BaseDir() + "font.otf";
#else
  const std::string built = BaseDir() + "font.otf";
#endif
  return Files::GameFile("font.otf", built);
}

// Whether OpenGL may be drawn by a GPU here. On Linux Mesa reaches a GPU only through a DRI
// device; without one its GL is llvmpipe, and opening a GL renderer just to learn that costs a
// tenth of a second, a thread per core and tens of megabytes that stay. Elsewhere: assumed.
bool MayHaveGpu() {
#if defined(__linux__) && !defined(__ANDROID__)
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) && access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
#else
  return true;
#endif
}

// The fallback fonts the build found, as FILE@FACE entries with ':' between them; those that
// are not on this machine are left out.
std::vector<std::pair<std::string, long>> FallbackFonts() {
  std::vector<std::pair<std::string, long>> out;
#ifdef ZORVIK_FALLBACK_FONTS
  const std::string list = ZORVIK_FALLBACK_FONTS;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    start = end + 1;
    const size_t hash = entry.rfind('@');
    const std::string file = entry.substr(0, hash);
    const long face = hash == std::string::npos ? 0 : std::atol(entry.c_str() + hash + 1);
    // In a browser the fonts are fetched when a text first needs one (LazyFiles.h).
    if (!file.empty() && (IsFile(file) || lazy::Fetches())) out.emplace_back(file, face);
  }
#endif
  return out;
}

// fontconfig's ranges of a font's letters ("20-7e a0-17f 391 ..." in hexadecimal); empty when
// the file is missing or holds something else.
std::vector<std::pair<char32_t, char32_t>> ReadCover(const std::string& path) {
  std::vector<std::pair<char32_t, char32_t>> out;
  std::ifstream in(path);
  for (std::string range; in >> range;) {
    char* end = nullptr;
    const unsigned long first = std::strtoul(range.c_str(), &end, 16);
    unsigned long last = first;
    if (end && *end == '-') last = std::strtoul(end + 1, &end, 16);
    if (!end || *end != '\0' || last < first || last > 0x10FFFF) return {};
    out.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
  }
  return out;
}

}  // namespace

std::string SdlBackend::Init(const BackendOptions& options) {
  if (videoStarted_) return "the backend is already running";
  UseFastLargeBlocks();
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

#ifdef __EMSCRIPTEN__
  // In a page the window is asked for in the screen's own pixels (the page multiplies its size by
  // the device pixel ratio and hands on every change, SetWindowSize), and the page's style
  // stretches the canvas over the window: SDL's high-density mode would keep the software
  // renderer's picture at the page's size, drawn into a corner of a larger canvas.
  Uint32 flags = 0;
#else
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // A window opens on its first whole picture: never black, never the bare sky first.
  if (!options.headless) {
    flags |= SDL_WINDOW_HIDDEN;
    notShownYet_ = true;
  }
#endif
  // Headless runs keep the size asked for, so their screenshots do not depend on the machine.
  if (options.fullscreen && !options.headless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const char* title = options.title.c_str();
  window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                 flags));
  if (!window_) return std::string("cannot open a window: ") + SDL_GetError();

  // A renderer asked for by name (SDL_RENDER_DRIVER) is SDL's own choice to make.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool gpu = (asked && *asked) || MayHaveGpu();
  if (!options.headless && !gpu) {
    Log::Info("no GPU device: using the software renderer");
    // SDL shows the software renderer's frames through the window system, not a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (!options.headless && gpu) {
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
  // The window's first present costs far more than later ones (its pixels are touched for the
  // first time, the window system maps it): paid here with an empty picture, not by a frame.
  if (!options.headless) {
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderPresent(renderer_.get());
  }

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
  // Fallback fonts are opened when a text first needs one; only the file names are known now.
  for (auto& [file, face] : FallbackFonts()) {
    FallbackFace f;
    f.file = file;
    f.index = face;
    if (lazy::Fetches()) f.covers = ReadCover(file + ".cover");
    fallbackFaces_.push_back(std::move(f));
  }

  waitForPictures_ = options.waitForPictures;
  StartPictures(options);
  recipes_ = options.clips;
  StartSound();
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
  StopRasterWorkers();
  if (audioOpen_) {
    SDL_CloseAudioDevice(audioDevice_);  // the audio thread ends before the clips go
    audioDevice_ = 0;
    audioOpen_ = false;
  }
  soundOn_ = false;
  channels_.fill(Channel{});
  waiting_.clear();
  made_.clear();
  clips_.clear();
  if (audioStarted_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted_ = false;
  }
  DropTextures();
  fonts_.clear();
  fallbackFonts_.clear();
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
  backdrop_.reset();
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

#ifdef __EMSCRIPTEN__
// The page knows what the browser shows of the device: its touch screen and its size.
EM_JS(int, zorvik_handheld, (), { return Module.zorvikHandheld && Module.zorvikHandheld() ? 1 : 0; });
#endif

std::string SdlBackend::DeviceKind() const {
#ifdef __EMSCRIPTEN__
  return zorvik_handheld() ? "Handheld" : "Desktop";
#else
  const std::string platform = SDL_GetPlatform();
  return platform == "Android" || platform == "iOS" ? "Handheld" : "Desktop";
#endif
}

float SdlBackend::PixelsPerMm() const {
  if (!window_) return 0;
  float ddpi = 0;
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0) return 0;
  // Displays that report nonsense (0, or a figure no screen has) count as saying nothing.
  if (!(ddpi >= 40 && ddpi <= 1500)) return 0;
  // SDL's dots are the display mode's, which are window coordinates; with a high-density window
  // the renderer draws more pixels than that.
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_.get(), &ww, &wh);
  const float pixelsPerDot = ww > 0 && outW_ > 0 ? static_cast<float>(outW_) / static_cast<float>(ww) : 1.0f;
  return ddpi / 25.4f * pixelsPerDot;
}

}  // namespace sdl

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<sdl::SdlBackend>(); }
