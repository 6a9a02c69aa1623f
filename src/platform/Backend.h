#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Math.h"

// What the window, the keyboard, the mouse and the touch screen report.
struct InputEvent {
  enum class Type { PointerDown, PointerMove, PointerUp, Touches, Text, Key, KeyUp, Quit, Resized, Hidden, Shown };
  Type type = Type::PointerMove;
  Vec2 position;      // screen pixels, for pointer events
  int touches = 0;    // fingers on the screen, for Touches
  // Typed text (UTF-8), or for Key (pressed) and KeyUp (let go) the key's name: "Return",
  // "Space", "Backspace", "Escape", "Tab", "Shift+Tab", "Left", "Right", "Up", "Down".
  std::string text;
};

// A sound clip the program plays by name, made from its recipe when it is first needed (never
// before the first frame is shown).
struct SoundClip {
  std::string name;
  // A clip that loops (music) is made after the short ones and may start a moment after it is
  // asked for; a short one asked for before it is made is made at once.
  bool loop = false;
  // Mono samples in [-1, 1] at `rate` samples a second; empty when it cannot be made. Runs on
  // the sound thread or the main thread: it must touch nothing but its own data.
  std::function<std::vector<float>(int rate)> make;
  // The file `make` reads, if it reads one: such a clip is made only once a scene wants it. In a
  // browser the page fetches the file then (LazyFiles.h), and the clip is made once it is there.
  std::string file;
};

struct BackendOptions {
  int width = 1280;
  int height = 800;
  bool headless = false;
  bool fullscreen = false;
  bool resizable = true;
  // Every frame waits for its pictures (headless runs repeat exactly); otherwise a picture not
  // ready within a few milliseconds is drawn from a later frame on.
  bool waitForPictures = true;
  std::string title;             // the window's title
  std::string rasterCache;       // a folder that keeps pictures' rasters between runs; empty: none
  std::string oldRasterCache;    // a raster folder left by an earlier version, removed; empty: none
  std::string shippedRasters;    // rasters made when the game was built or installed, only read; empty: none
  std::vector<SoundClip> clips;  // every clip PlaySound may name
};

enum class TextAlign { Left, Centre, Right };

// The platform below the engine: window, renderer, input and sound. The SDL implementation is the
// real one; the null one draws nothing and is used by tests.
class Backend {
 public:
  virtual ~Backend() = default;
  // Returns an error text, empty on success.
  virtual std::string Init(const BackendOptions& options) = 0;
  virtual Vec2 ScreenSize() const = 0;
  // "Handheld" on phones and tablets, "Desktop" on computers.
  virtual std::string DeviceKind() const = 0;
  // The display's density in screen pixels per millimetre; 0 when the display does not say.
  virtual float PixelsPerMm() const { return 0; }
  virtual bool PollEvent(InputEvent& event) = 0;

  virtual void BeginFrame(Colour clear) = 0;
  // Draws an SVG picture from assets/ (name without extension), rasterised at the size shown.
  virtual void DrawImage(const std::string& picture, const Rect& dst, Colour tint, bool flipX, bool flipY) = 0;
  virtual void DrawText(const std::string& text, const Rect& box, float pixelHeight, Colour colour, TextAlign align) = 0;
  virtual void DrawRect(const Rect& r, Colour colour, bool filled, float radius) = 0;
  virtual void Present() = 0;
  virtual bool Screenshot(const std::string& pngPath) = 0;

  // Plays one of the clips given to Init by name; returns a voice id for StopSound, or -1.
  virtual int PlaySound(const std::string& clip, bool loop, float volume) = 0;
  virtual void StopSound(int voice) = 0;
  virtual void PauseAllSound(bool paused) = 0;
  // A scene about to play this clip: it is made before those nobody asked for, and a clip made
  // from a file not here yet is sent for now.
  virtual void PrepareSound(const std::string& /*clip*/) {}
  // A voice PlaySound gave for a clip not made yet, whose clip then could not be made: it never
  // sounds.
  virtual bool VoiceLost(int /*voice*/) const { return false; }
  // How many times the clip has begun to sound on a channel (what a test from outside reads).
  virtual int SoundStarts(const std::string& /*clip*/) const { return 0; }

  virtual void StartTextInput() = 0;
  virtual void StopTextInput() = 0;
};

// A backend whose picture stays as it was after a present (its own surface or canvas), so that a
// frame may redraw only part of it.
class PartialRedraw {
 public:
  virtual ~PartialRedraw() = default;
  virtual bool KeepsPicture() const = 0;
  // Limits drawing to a rectangle of whole pixels until Present and fills it with the frame's
  // clear colour; asked before BeginFrame, it takes the place of that frame's clearing. The rest
  // of the picture keeps what the last frame showed. Null draws everywhere.
  virtual void RedrawOnly(const Rect* area) = 0;
  // Within a frame drawn whole: keeps a copy of what is drawn so far as the backdrop. False when
  // the backend keeps none.
  virtual bool KeepBackdrop() { return false; }
  // Until Present, the parts asked for with RedrawOnly are filled from the backdrop instead of the
  // clear colour. False (and nothing changes) when there is no backdrop of the picture's size.
  virtual bool RedrawFromBackdrop() { return false; }
};

// A backend that makes its pictures on other threads, ahead of drawing them.
class PictureMaker {
 public:
  virtual ~PictureMaker() = default;
  // Between these two the drawing calls of the coming frame only ask for their pictures, which
  // are then made together. EndAsking waits for them all, or only a few milliseconds when the
  // backend does not wait for pictures; true when every one is ready.
  virtual void BeginAsking() = 0;
  virtual bool EndAsking() = 0;
  // The frame drawn last left out pictures that were not ready: a later one must draw again.
  virtual bool LeftOut() const = 0;
};

std::unique_ptr<Backend> MakeNullBackend(int width, int height);
std::unique_ptr<Backend> MakeSdlBackend();
