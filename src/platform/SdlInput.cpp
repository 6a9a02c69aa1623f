// Input: SDL's events become the engine's input events. The mouse's left button and the first
// finger on an empty screen are the one pointer (touches made into mouse events and mouse
// events made into touches are ignored); the number of fingers is reported as it changes;
// typed text and Backspace go to the focused field; Return, Space, Escape (Android's back key
// too), Tab, Shift+Tab and the arrows are pressed and let go (the engine's keyboard focus);
// window events say when the picture is lost and when the program is hidden or shown.
// Main thread only.
#include "SdlBackend.h"

#include <algorithm>
#include <string>

namespace sdl {

namespace {
// The keys the game knows, by the engine's names; null for the others.
const char* KeyName(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "Return";
    case SDLK_SPACE: return "Space";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return "Escape";
    case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? "Shift+Tab" : "Tab";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    default: return nullptr;
  }
}
}  // namespace

bool SdlBackend::PollEvent(InputEvent& event) {
  if (soundOn_ && pending_.empty()) TakeMadeClips();  // once a frame, before its events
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
    case SDL_KEYUP: {
      const char* name = KeyName(e.key.keysym);
      if (!name) break;
      const bool down = e.type == SDL_KEYDOWN;
      // A held Return or Space is one press (it holds the press down); a held arrow, Tab or
      // Backspace repeats.
      const bool acts = name == std::string("Return") || name == std::string("Space");
      if (down && e.key.repeat && acts) break;
      simple(down ? T::Key : T::KeyUp, name);
      break;
    }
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

}  // namespace sdl
