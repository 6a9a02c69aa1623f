/*
 * Reads a text of input commands and plays it into the engine's event queue. Parsing checks the
 * whole text first, so playback can rely on the arguments its verbs need. BeforeFrame() is meant
 * to be called once before each frame: it runs commands until one takes up the frame, and the
 * position in the list, the wait count and the drag progress carry over to the next call.
 * Screenshots, state dumps and a wait of 0 take no frame.
 */
#include "Script.h"

#include <fstream>
#include <sstream>

#include "Engine.h"

namespace {
// Wants exactly count numbers: with a count of 1, "3" passes, while "3 4" and "x" fail.
bool ParseNumbers(std::istringstream& in, size_t count, std::vector<float>& out) {
  for (size_t i = 0; i < count; ++i) {
    float v;
    if (!(in >> v)) return false;
    out.push_back(v);
  }
  std::string extra;
  return !(in >> extra);
}

bool KnownKey(const std::string& k) {
  for (const char* name : {"Return", "Space", "Backspace", "Escape", "Tab", "Shift+Tab", "Left", "Right", "Up", "Down"})
    if (k == name) return true;
  return false;
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  // A file that could not be opened leaves the stream failed, which makes the result false.
  return static_cast<bool>(out);
}
}  // namespace

std::optional<Script> Script::Parse(const std::string& text, std::string* error) {
  Script s;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank lines and comments count too, so the number matches what a text editor shows.
    ++number;
    // getline leaves the carriage return of a Windows line ending in place, where it would become
    // part of a typed text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream in(line.substr(start));
    Command c;
    c.line = number;
    in >> c.verb;
    bool ok = true;
    // The range test must stay behind the &&: args[0] exists only once ParseNumbers() has
    // succeeded.
    if (c.verb == "wait") ok = ParseNumbers(in, 1, c.args) && c.args[0] >= 0;
    else if (c.verb == "tap" || c.verb == "press" || c.verb == "move" || c.verb == "release") ok = ParseNumbers(in, 2, c.args);
    else if (c.verb == "drag") ok = ParseNumbers(in, 5, c.args) && c.args[4] >= 1;
    else if (c.verb == "touches") ok = ParseNumbers(in, 1, c.args) && c.args[0] >= 0;
    else if (c.verb == "type") {
      // The text is cut from the line rather than read as words, so its inner and trailing spaces
      // survive. Only one separating space is dropped: "type  a" with two spaces types " a".
      std::string rest = line.substr(start + 4);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      c.text = rest;
      ok = !c.text.empty();
    } else if (c.verb == "key" || c.verb == "keydown" || c.verb == "keyup") {
      in >> c.text;
      std::string extra;
      ok = KnownKey(c.text) && !(in >> extra);
    } else if (c.verb == "screenshot" || c.verb == "state") {
      in >> c.text;
      // The path ends at the first blank, as it is read as a single word.
      ok = !c.text.empty();
    } else {
      ok = false;
    }
    if (!ok) {
      if (error) *error = "line " + std::to_string(number) + ": cannot read '" + line.substr(start) + "'";
      return std::nullopt;
    }
    s.commands_.push_back(std::move(c));
  }
  return s;
}

bool Script::BeforeFrame(Engine& engine, std::string* error) {
  using T = InputEvent::Type;
  auto pointer = [&](T type, float x, float y) {
    InputEvent e;
    e.type = type;
    e.position = {x, y};
    engine.QueueEvent(e);
  };
  // "wait 3" takes three calls: the one that reads it lowers the count to 2, the next two lower it
  // to 0, and the fourth goes on to the following command.
  if (waitFrames_ > 0) {
    --waitFrames_;
    return true;
  }
  while (next_ < commands_.size()) {
    Command& c = commands_[next_];
    if (c.verb == "screenshot") {
      // A failed write does not stop the script; the message is left in *error and the next
      // command runs.
      if (!engine.Screenshot(c.text) && error) *error = "line " + std::to_string(c.line) + ": cannot write " + c.text;
      ++next_;
      continue;
    }
    if (c.verb == "state") {
      if (!WriteFile(c.text, engine.DumpState()) && error) *error = "line " + std::to_string(c.line) + ": cannot write " + c.text;
      ++next_;
      continue;
    }
    if (c.verb == "wait") {
      ++next_;
      waitFrames_ = static_cast<int>(c.args[0]);
      if (waitFrames_ == 0) continue;
      --waitFrames_;
      return true;
    }
    if (c.verb == "drag") {
      int steps = static_cast<int>(c.args[4]);
      float x1 = c.args[0], y1 = c.args[1], x2 = c.args[2], y2 = c.args[3];
      // A dragStep_ of -1 means the button is not down yet. With 4 steps a drag takes six calls:
      // the press, moves to 25, 50, 75 and 100 percent of the way, then the release. next_ stays
      // on the command until that release.
      if (dragStep_ < 0) {
        pointer(T::PointerDown, x1, y1);
        dragStep_ = 1;
      } else if (dragStep_ <= steps) {
        float t = static_cast<float>(dragStep_) / static_cast<float>(steps);
        pointer(T::PointerMove, x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
        ++dragStep_;
      } else {
        pointer(T::PointerUp, x2, y2);
        dragStep_ = -1;
        ++next_;
      }
      return true;
    }
    // Advanced before the event is queued, so that next_ is already the place where a follow-up
    // release or keyup is inserted.
    ++next_;
    if (c.verb == "tap") {
      // Press and release in consecutive frames, as a finger does.
      pointer(T::PointerDown, c.args[0], c.args[1]);
      waitFrames_ = 0;
      // The insertion may move the list's elements, so c must not be used after it; the new
      // command copies what it needs beforehand.
      commands_.insert(commands_.begin() + static_cast<long>(next_), Command{"release", c.args, "", c.line});
    } else if (c.verb == "press") {
      pointer(T::PointerDown, c.args[0], c.args[1]);
    } else if (c.verb == "move") {
      pointer(T::PointerMove, c.args[0], c.args[1]);
    } else if (c.verb == "release") {
      pointer(T::PointerUp, c.args[0], c.args[1]);
    } else if (c.verb == "touches") {
      InputEvent e;
      e.type = T::Touches;
      e.touches = static_cast<int>(c.args[0]);
      engine.QueueEvent(e);
    } else if (c.verb == "type") {
      InputEvent e;
      e.type = T::Text;
      e.text = c.text;
      engine.QueueEvent(e);
    } else if (c.verb == "key" || c.verb == "keydown" || c.verb == "keyup") {
      InputEvent e;
      e.type = c.verb == "keyup" ? T::KeyUp : T::Key;
      e.text = c.text;
      engine.QueueEvent(e);
      // A key pressed and let go in consecutive frames, as a finger taps.
      if (c.verb == "key")
        commands_.insert(commands_.begin() + static_cast<long>(next_), Command{"keyup", {}, c.text, c.line});
    }
    return true;
  }
  // The call that returns false may still have run closing screenshots or state dumps, so *error
  // can be set by it as well.
  return false;
}
