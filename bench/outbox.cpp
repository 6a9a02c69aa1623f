// Frames while the outbox drains: the engine (null backend, a scene of 400 moving pictures) runs
// frames paced like the game's loop, first with an empty journal, then with a journal of 1,000
// waiting records and the research server back. Prints the longest and the median frame of each.
//   bench_outbox BASE_URL DATA_DIR [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PacedFrames.h"
#include "platform/Log.h"
#include "research/Outbox.h"
#include "research/Research.h"

namespace {
using paced::Clock;
using paced::Figures;
using paced::Median;
using paced::RunFrames;

// Drives an outbox once a frame, as the shared state does in the game, and keeps the longest
// time one pump took, so the outbox's own cost reads apart from the machine's noise.
Outbox* gOutbox = nullptr;
double gPumpMaxMs = 0;
class Pump : public Component {
  ZV_COMPONENT(Pump)
  long calls_ = 0;

 public:
  void Update(float) override {
    if (!gOutbox) return;
    const auto start = Clock::now();
    gOutbox->Pump(GameClock::Now());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++calls_;
    if (ms > 1.0 && std::getenv("BENCH_OUTBOX_TRACE")) std::fprintf(stderr, "pump %ld: %.3f ms\n", calls_, ms);
    gPumpMaxMs = std::max(gPumpMaxMs, ms);
  }
};

void BuildScene(Engine& e) {
  paced::BuildPictures(e);
  e.CreateObject("pump")->AddComponent<Pump>();
}

const FormFields kLevel = {{"IdPartida", "12"},       {"Nivel", "6"},       {"TiempoInicio", "2024-05-01 10:00:00"},
                           {"Tiempo1", "5321"},        {"Tiempo2", "8410"},  {"PasosProp", "5"},
                           {"PasosDados", "5"},        {"PasosOptimo", "4"}, {"VectorPosiciones", "[0,1,0,0,3,0,2,0,4]"},
                           {"VectorProp", "[1,4,1]"},  {"VectorEjecutado", "[0,1,4]"}, {"VectorOptimo", "NA"},
                           {"Ganador", "1"}};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_outbox BASE_URL DATA_DIR [repetitions]\n");
    return 2;
  }
  Log::SetEcho(false);
  Research::SetBaseUrl(argv[1]);
  const std::string dir = argv[2];
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::filesystem::create_directories(dir);
  Engine engine(MakeNullBackend(1920, 1080), 1.0f / 60.0f);
  engine.RegisterScene("bench", BuildScene);
  engine.LoadSceneNow("bench");
  RunFrames(engine, 30, 5, [] { return true; }, [] {});  // warm-up

  std::vector<double> emptyLongest, emptyMedian, fullLongest, fullMedian, emptyPump, fullPump;
  long left = 0;
  double drainSeconds = 0;
  for (int r = 0; r < reps; ++r) {
    const std::string path = dir + "/journal-" + std::to_string(r);
    std::filesystem::remove(path);
    Outbox empty(path + "-empty", {});
    gOutbox = &empty;
    gPumpMaxMs = 0;
    Figures idle = RunFrames(engine, 300, 20, [] { return true; }, [] {});
    emptyPump.push_back(gPumpMaxMs);
    gOutbox = nullptr;
    {
      // A device that was offline: 1,000 records wait in its journal.
      Outbox offline(path, {});
      for (int i = 0; i < 1000; ++i) offline.Agregar(Outbox::Tipo::estadistica, kLevel);
      offline.Esperar();
    }
    Outbox full(path, {});
    gOutbox = &full;
    gPumpMaxMs = 0;
    const auto start = Clock::now();
    Figures busy = RunFrames(engine, 300, 120, [&] { return full.Cargado() && full.Pendientes().empty(); }, [] {});
    drainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    left += static_cast<long>(full.Pendientes().size());
    fullPump.push_back(gPumpMaxMs);
    gOutbox = nullptr;
    std::printf("rep %d: empty journal longest %.3f ms median %.3f ms (%ld frames); 1000 waiting: longest %.3f ms "
                "median %.3f ms (%ld frames, %zu left)\n",
                r + 1, idle.longestMs, idle.medianMs, idle.frames, busy.longestMs, busy.medianMs, busy.frames,
                full.Pendientes().size());
    emptyLongest.push_back(idle.longestMs);
    emptyMedian.push_back(idle.medianMs);
    fullLongest.push_back(busy.longestMs);
    fullMedian.push_back(busy.medianMs);
  }
  const double a = Median(emptyLongest), b = Median(fullLongest);
  std::printf("RESULT longest_empty_ms=%.3f longest_full_ms=%.3f median_empty_ms=%.3f median_full_ms=%.3f "
              "ratio=%.2f drain_s=%.2f left=%ld pump_max_empty_ms=%.3f pump_max_full_ms=%.3f\n",
              a, b, Median(emptyMedian), Median(fullMedian), a > 0 ? b / a : 0.0, drainSeconds / reps, left,
              Median(emptyPump), Median(fullPump));
  return left == 0 ? 0 : 1;
}
