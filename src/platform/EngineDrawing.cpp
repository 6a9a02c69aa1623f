// Drawing a frame: every shown object in drawing order, written down first, then only what
// changed since the frame on screen is drawn again (or nothing, or the whole picture).
#include <algorithm>
#include <cstdint>

#include "Engine.h"
#include "EngineDrawList.h"
#include "Widgets.h"

namespace {
// While no one touches the screen, scenery that keeps moving by itself (floating clouds) is
// redrawn in part at most every other frame (the loop then runs 30 frames a second: 15 times a
// second), after a still moment at once.
constexpr long long kCalmPartFrames = 2;
constexpr long long kCalmAfterFrames = 60;  // frames without input before the screen is calm

// The whole picture is drawn again at least this often, whatever happens; less often while the
// screen is calm (a whole redraw costs as much as a hundred small parts).
constexpr int kMaxFramesKept = 60;
constexpr int kMaxCalmFramesKept = 600;

// Calls that stay the same under those that move are kept drawn as a backdrop, from which the
// parts are filled instead of clearing them and drawing those calls again (a background alone
// saves the clearing), made anew by a whole frame once the calls it holds have changed and
// others stayed put for this many frames.
constexpr size_t kMinBackdropCalls = 1;
constexpr int kBackdropAfterFrames = 30;
}  // namespace

void Engine::DrawObject(SceneObject* o, Backend& target) {
  Rect r = ScreenRect(o);
  Vec3 ws = o->WorldScale();
  for (auto& c : o->Components())
    if (auto* d = dynamic_cast<IDrawable*>(c.get())) d->Draw(target, r, ws.x < 0, ws.y < 0);
}

void Engine::RenderFrame() {
  presented_ = false;
  // On a display, the frame that built and started a new scene keeps the old picture: the new
  // one is asked for and drawn by the next frame, so the two halves of a load never add up to
  // one long frame.
  if (sceneStarted_ && fixedStep_ <= 0) {
    sceneStarted_ = false;
    redraw_ = true;
    return;
  }
  sceneStarted_ = false;
  drawing_->Start(clearColour);
  std::vector<SceneObject*> order;
  for (size_t i = 0; i < worldRoot_->ChildCount(); ++i) CollectDrawOrder(worldRoot_->Child(i), order, false);
  if (SceneObject* d = dragged_.get(); d && d->ActiveInHierarchy() && d->space == Space::World)
    CollectDrawOrder(d, order, true);
  for (size_t i = 0; i < uiRoot_->ChildCount(); ++i) CollectDrawOrder(uiRoot_->Child(i), order, false);
  for (SceneObject* o : order) DrawObject(o, *drawing_);
  DrawFocusRing(*drawing_);
  // Runs with a fixed step (headless: tests, scripts, benchmarks) draw every frame whole, one
  // present each. On a display, a frame that looks like the one shown keeps it (a screenshot
  // still sees it), and one where only some calls moved redraws just their old and new places.
  const bool realTime = fixedStep_ <= 0;
  // The frame's pictures are asked for first, so that they are made together; a frame left
  // without some (they were not ready in time) is drawn whole again until it has them all.
  auto askForPictures = [&] {
    if (!maker_) return;
    maker_->BeginAsking();
    drawing_->DrawCalls(*backend_, realTime, nullptr);
    maker_->EndAsking();
  };
  auto drawn = [&] {
    presented_ = true;
    std::swap(drawing_, shown_);
    if (maker_ && maker_->LeftOut()) redraw_ = true;
  };
  size_t first = 0;  // the first call that changed since the frame shown
  if (realTime && !redraw_ && framesKept_ < (Calm() ? kMaxCalmFramesKept : kMaxFramesKept)) {
    std::vector<DrawList::Area> parts;
    const DrawList::Change change = drawing_->ChangedSince(*shown_, parts, first);
    stablePrefix_ = std::min(stablePrefix_, first);
    // The calls under everything that moves stay put but the backdrop holds others: the next
    // whole frame makes it anew.
    const std::vector<DrawList::Call>& held = backdrop_->calls;
    const bool backdropUsable = !held.empty() && first >= held.size() && drawing_->StartsWith(held);
    const bool backdropStale = !backdropUsable && backdropKept_ && stablePrefix_ >= kMinBackdropCalls &&
                               framesKept_ >= kBackdropAfterFrames;
    if (change == DrawList::Change::None) {
      ++framesKept_;
      return;
    }
    if (change == DrawList::Change::Part && partial_ && partial_->KeepsPicture() && !backdropStale) {
      if (Calm() && frameCount_ - lastPartFrame_ < kCalmPartFrames) {
        ++framesKept_;  // drawn with a later frame
        return;
      }
      lastPartFrame_ = frameCount_;
      askForPictures();
      // What the backdrop holds is copied, not drawn again.
      const size_t from = backdropUsable && partial_->RedrawFromBackdrop() ? held.size() : 0;
      drawing_->DrawOn(*backend_, true, partial_, &parts, from);
      ++framesKept_;
      drawn();
      return;
    }
  } else if (realTime) {
    first = drawing_->SamePrefix(*shown_);
  }
  askForPictures();
  if (partial_) partial_->RedrawOnly(nullptr);
  // The calls that stayed the same since the last whole frame, and in this one, become the
  // backdrop of the parts drawn after it.
  const size_t keep = realTime && partial_ && partial_->KeepsPicture() ? std::min(stablePrefix_, first) : 0;
  backdrop_->calls.clear();
  const bool keeping = keep >= kMinBackdropCalls;
  const bool kept = drawing_->DrawOn(*backend_, realTime, partial_, nullptr, 0, keeping ? keep : 0);
  if (keeping) backdropKept_ = kept;
  if (kept && !(maker_ && maker_->LeftOut()))
    backdrop_->calls.assign(drawing_->calls.begin(), drawing_->calls.begin() + static_cast<long>(keep));
  stablePrefix_ = SIZE_MAX;
  redraw_ = false;
  framesKept_ = 0;
  drawn();
}

bool Engine::PicturesPending() const { return maker_ && maker_->LeftOut(); }

bool Engine::Calm() const {
  return !pressed_ && !dragged_ && !focusedField_ && frameCount_ - lastInputFrame_ > kCalmAfterFrames;
}

bool Engine::Screenshot(const std::string& path) { return backend_->Screenshot(path); }
