#include "AppWeb.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstring>
#include <string>

#include "Engine.h"
#include "Widgets.h"

// The page's JavaScript library (web/library.js): keeps helpers that SDL calls by name.
extern "C" void zorvik_keep_sdl_helpers();

namespace {
// What the browser's frames run on: the engine, whether the text bridge shows and the text of
// the field it stands in for, as last handed to the page.
struct BrowserLoop {
  std::unique_ptr<Engine> engine;
  bool typing = false;
  const InputField* field = nullptr;
  std::string fieldText;
  std::string state;  // the last dump handed to the page
  bool shownComplete = false;  // a picture with everything of the screen in it was presented
};

const InputField* Focused(Engine& engine) {
  SceneObject* o = engine.FocusedField();
  return o ? o->GetComponent<InputField>() : nullptr;
}

BrowserLoop& Loop() {
  static BrowserLoop loop;
  return loop;
}

void OneFrame() {
  BrowserLoop& loop = Loop();
  if (!loop.engine) return;
  loop.engine->Frame();
  loop.engine->Render();
  // The page's clock when the first picture with nothing left out was presented (benchmarks).
  if (!loop.shownComplete && loop.engine->ShowedCompletePicture()) {
    loop.shownComplete = true;
    EM_ASM({ Module.zorvikFirstComplete = performance.now(); });
  }
  // SDL opens no on-screen keyboard in a browser: the page's own text field stands in for it
  // while a field of the game takes text.
  // The page's field mirrors the game's: it starts from the game's text and takes it back after
  // every frame that changed it (a prompt cleared, a length reached), so the two never drift.
  const bool typing = SDL_IsTextInputActive() == SDL_TRUE;
  const InputField* field = Focused(*loop.engine);
  const std::string text = field ? field->text : std::string();
  if (typing != loop.typing || (typing && field != loop.field)) {
    loop.typing = typing;
    loop.field = field;
    loop.fieldText = text;
    EM_ASM({ if (Module.zorvikTyping) Module.zorvikTyping($0 != 0, UTF8ToString($1), $2); }, typing ? 1 : 0,
           text.c_str(), field ? static_cast<int>(field->maxLength) : 0);
  } else if (typing && text != loop.fieldText) {
    loop.fieldText = text;
    EM_ASM({ if (Module.zorvikFieldText) Module.zorvikFieldText(UTF8ToString($0)); }, text.c_str());
  }
  if (loop.engine->QuitRequested()) {
    emscripten_cancel_main_loop();
    loop.engine.reset();
  }
}

void PushKey(SDL_Keycode key, SDL_Scancode code) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  }
}
}  // namespace

void ShowCannotStart(const std::string& reason) {
  EM_ASM({ if (Module.zorvikCannotStart) Module.zorvikCannotStart(UTF8ToString($0)); }, reason.c_str());
}

int RunInBrowser(std::unique_ptr<Engine> engine) {
  zorvik_keep_sdl_helpers();
  Loop().engine = std::move(engine);
  // 0: at the display's own rate; the last 1 leaves main here, the loop going on in the page.
  emscripten_set_main_loop(&OneFrame, 0, 1);
  return 0;
}

// Called by the page.
extern "C" {
// The state dump of the last frame, as JSON (what a test from outside sees).
EMSCRIPTEN_KEEPALIVE const char* zorvik_state_json() {
  BrowserLoop& loop = Loop();
  loop.state = loop.engine ? loop.engine->DumpState() : std::string("{}");
  return loop.state.c_str();
}

// How many times a sound clip has begun to play (what a test from outside hears).
EMSCRIPTEN_KEEPALIVE int zorvik_sound_starts(const char* clip) {
  BrowserLoop& loop = Loop();
  return loop.engine && clip ? loop.engine->GetBackend().SoundStarts(clip) : 0;
}

// Text typed into the page's field, as if typed on a keyboard SDL knows (UTF-8, cut at
// character boundaries into SDL's text events).
EMSCRIPTEN_KEEPALIVE void zorvik_bridge_text(const char* utf8) {
  if (!utf8) return;
  const size_t n = std::strlen(utf8);
  size_t at = 0;
  while (at < n) {
    size_t take = std::min(n - at, sizeof(SDL_TextInputEvent::text) - 1);
    // Never split a character: step back over continuation bytes.
    while (take > 0 && at + take < n && (static_cast<unsigned char>(utf8[at + take]) & 0xC0) == 0x80) --take;
    if (take == 0) break;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::memcpy(e.text.text, utf8 + at, take);
    e.text.text[take] = '\0';
    SDL_PushEvent(&e);
    at += take;
  }
}

// The page's new size in the screen's own pixels (a rotation, a window made larger, another
// pixel ratio): the window takes it, and the game sees a resize.
EMSCRIPTEN_KEEPALIVE void zorvik_resize(int width, int height) {
  if (width < 64 || height < 64 || width > 16384 || height > 16384) return;
  SDL_Window* window = SDL_GetKeyboardFocus();  // the page's one window keeps the focus
  if (!window) window = SDL_GetWindowFromID(1);
  if (!window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w != width || h != height) SDL_SetWindowSize(window, width, height);
}

// 1: Backspace, 2: Return.
EMSCRIPTEN_KEEPALIVE void zorvik_bridge_key(int key) {
  if (key == 1) PushKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  else if (key == 2) PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
}
}
