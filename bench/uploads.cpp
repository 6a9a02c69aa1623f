// Frames while uploads wait: the engine (null backend, a scene of 400 moving pictures) runs frames
// paced like the game's loop, first with no uploads, then while 50 form posts wait on a slow peer.
// Prints the longest and the median frame (wall time of the frame and its drawing) of each.
//   bench_uploads URL [repetitions]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PacedFrames.h"
#include "platform/Http.h"

using paced::Clock;
using paced::Figures;
using paced::Median;
using paced::RunFrames;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_uploads URL [repetitions]\n");
    return 2;
  }
  const std::string url = argv[1];
  // Text that isn't a number becomes 0 and is raised to 1, so the vectors passed to Median are
  // never empty.
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  Engine engine(MakeNullBackend(1920, 1080), 1.0f / 60.0f);
  engine.RegisterScene("bench", paced::BuildPictures);
  engine.LoadSceneNow("bench");
  auto nothing = [] {};
  // The figures are dropped, so first-use costs don't count in the first repetition.
  RunFrames(engine, 30, 5, [] { return true; }, nothing);  // warm-up

  const FormFields fields = {{"IdPartida", "12"}, {"Nivel", "6"}, {"TiempoInicio", "2024-05-01 10:00:00"},
                             {"Tiempo1", "5321"}, {"Tiempo2", "8410"}, {"PasosProp", "5"},
                             {"PasosDados", "5"}, {"PasosOptimo", "4"}, {"VectorPosiciones", "0,1,0,0,3,0,2,0,4"},
                             {"VectorProp", "derecha,abajo,derecha"}, {"VectorEjecutado", "derecha,abajo"},
                             {"VectorOptimo", "NA"}, {"Ganador", "1"}};
  std::vector<double> idleLongest, idleMedian, busyLongest, busyMedian;
  long completed = 0, failed = 0, busyFrames = 0;
  for (int r = 0; r < reps; ++r) {
    // The condition already holds, so this stops after 150 frames, or earlier at 10 seconds.
    Figures idle = RunFrames(engine, 150, 10, [] { return true; }, nothing);
    std::vector<std::shared_ptr<HttpCall>> calls;
    double startMs = 0;
    // Runs inside the first timed frame, so the cost of starting 50 posts is part of that frame's
    // time; startMs also reports it separately.
    auto post = [&] {
      const auto start = Clock::now();
      for (int i = 0; i < 50; ++i) calls.push_back(Http::Get().PostForm(url, fields));
      startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The condition is not asked before 150 frames have run, so the empty queue before the posts
    // start can't end the run. After that, frames go on until nothing is in flight or 15 seconds
    // have passed.
    Figures busy = RunFrames(engine, 150, 15, [&] { return Http::Get().InFlight() == 0; }, post);
    // A call still waiting when the time cap ends the run counts as failed, and its result is not
    // read.
    for (auto& c : calls) {
      if (c->Done() && c->Result().kind == HttpResult::Kind::Success) ++completed;
      else ++failed;
    }
    std::printf("rep %d: no uploads longest %.3f ms median %.3f ms (%ld frames); 50 uploads: starting them %.3f ms "
                "(in the first frame), "
                "longest %.3f ms median %.3f ms (%ld frames)\n",
                r + 1, idle.longestMs, idle.medianMs, idle.frames, startMs, busy.longestMs, busy.medianMs, busy.frames);
    idleLongest.push_back(idle.longestMs);
    idleMedian.push_back(idle.medianMs);
    busyLongest.push_back(std::max(busy.longestMs, 0.0));
    busyMedian.push_back(busy.medianMs);
    busyFrames += busy.frames;
  }
  // Takes the median of the longest frames, so one disturbed repetition doesn't decide the ratio.
  // With an even number of repetitions it is the upper middle value: the third of four.
  const double a = Median(idleLongest), b = Median(busyLongest);
  std::printf("uploads completed %ld, failed or unfinished %ld\n", completed, failed);
  std::printf("RESULT longest_idle_ms=%.3f longest_uploads_ms=%.3f median_idle_ms=%.3f median_uploads_ms=%.3f ratio=%.2f\n",
              a, b, Median(idleMedian), Median(busyMedian), a > 0 ? b / a : 0.0);
  // The exit code reflects only the uploads, not how long the frames took.
  return failed == 0 ? 0 : 1;
}
