/*
 * A backend for running without screen, sound or input: drawing and sound calls do nothing, and
 * queries give fixed answers. The screen size is its only state, set by the constructor and
 * replaced by Init.
 */
#include "Backend.h"

namespace {
// Draws nothing and plays nothing: the engine's logic runs alone, as in tests.
class NullBackend : public Backend {
 public:
  NullBackend(int w, int h) : size_{static_cast<float>(w), static_cast<float>(h)} {}
  std::string Init(const BackendOptions& o) override {
    size_ = {static_cast<float>(o.width), static_cast<float>(o.height)};
    return "";
  }
  Vec2 ScreenSize() const override { return size_; }
  std::string DeviceKind() const override { return "Desktop"; }
  // Always false with the event left untouched, so a loop that polls until false ends at once.
  bool PollEvent(InputEvent&) override { return false; }
  void BeginFrame(Colour) override {}
  void DrawImage(const std::string&, const Rect&, Colour, bool, bool) override {}
  void DrawText(const std::string&, const Rect&, float, Colour, TextAlign) override {}
  void DrawRect(const Rect&, Colour, bool, float) override {}
  void Present() override {}
  bool Screenshot(const std::string&) override { return false; }
  // Every sound gets -1, which StopSound accepts because it ignores its argument.
  int PlaySound(const std::string&, bool, float) override { return -1; }
  void StopSound(int) override {}
  void PauseAllSound(bool) override {}
  void StartTextInput() override {}
  void StopTextInput() override {}

 private:
  Vec2 size_;
};
}  // namespace

std::unique_ptr<Backend> MakeNullBackend(int width, int height) {
  return std::make_unique<NullBackend>(width, height);
}
