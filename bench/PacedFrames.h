// Frames paced like the game's loop over a scene of 400 moving pictures, for the benchmarks that
// measure what something in the background costs the frame: the longest and the median frame
// (wall time of the frame and its drawing).
#pragma once
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/Engine.h"
#include "platform/Widgets.h"

namespace paced {
using Clock = std::chrono::steady_clock;

// Some work in every frame, as the game's own components do.
class Drift : public Component {
  ZV_COMPONENT(Drift)
 public:
  float phase = 0;
  void Update(float dt) override {
    phase += dt;
    gameObject()->localPosition.y = std::sin(phase * 2.0f) * 0.3f;
  }
};

inline void BuildPictures(Engine& e) {
  SceneObject* cam = e.CreateObject("Main Camera");
  cam->AddComponent<Camera>();
  for (int i = 0; i < 400; ++i) {
    SceneObject* o = e.CreateObject("picture_" + std::to_string(i));
    o->localPosition = {static_cast<float>(i % 20) - 10.0f, static_cast<float>(i / 20) * 0.5f - 5.0f, 0};
    o->size = {1, 1};
    o->AddComponent<Image>("tile");
    o->AddComponent<Drift>()->phase = static_cast<float>(i) * 0.1f;
  }
}

struct Figures {
  double longestMs = 0, medianMs = 0;
  long frames = 0;
};

// Runs paced frames until `minFrames` have run and `done()` holds (or the time cap is reached);
// `first` runs inside the first frame, as work started by a component would. Frames are paced
// at 60 Hz, or at `period` (a calm screen runs at 30 Hz).
template <class Done, class First>
Figures RunFrames(Engine& engine, long minFrames, double capSeconds, Done done, First first,
                  Clock::duration period = std::chrono::milliseconds(16)) {
  std::vector<double> ms;
  const auto begin = Clock::now();
  while (static_cast<long>(ms.size()) < minFrames || !done()) {
    const auto start = Clock::now();
    if (std::chrono::duration<double>(start - begin).count() > capSeconds) break;
    if (ms.empty()) first();
    engine.Frame();
    engine.Render();
    const auto spent = Clock::now() - start;
    ms.push_back(std::chrono::duration<double, std::milli>(spent).count());
    const auto rest = period - spent;
    if (rest > Clock::duration::zero()) std::this_thread::sleep_for(rest);
  }
  Figures f;
  f.frames = static_cast<long>(ms.size());
  if (ms.empty()) return f;
  f.longestMs = *std::max_element(ms.begin(), ms.end());
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  f.medianMs = ms[ms.size() / 2];
  return f;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace paced
