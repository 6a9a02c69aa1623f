#pragma once
#include <optional>
#include <string>
#include <vector>

class Engine;

// A list of input commands played through the same path as real input, one frame at a time.
class Script {
 public:
  // Parses the text; on a malformed line returns nothing and puts "line N: ..." in *error.
  static std::optional<Script> Parse(const std::string& text, std::string* error);
  // Runs the commands due before the next frame. Returns false once the script is over.
  // A failed screenshot or state write is reported in *error.
  bool BeforeFrame(Engine& engine, std::string* error);

 private:
  struct Command {
    std::string verb;
    std::vector<float> args;
    std::string text;
    int line = 0;
  };
  std::vector<Command> commands_;
  size_t next_ = 0;
  int waitFrames_ = 0;
  int dragStep_ = -1;  // progress of a drag command in frames
};
