// Frames while the outbox drains: the engine (null backend, a scene of 400 moving pictures) runs
// frames paced like the game's loop, first with an empty journal, then with a journal of 1,000
// waiting records and the research server back. Prints the longest and the median frame of each.
//   bench_outbox BASE_URL DATA_DIR [repetitions]
// With `events N`: a journal of N waiting event records (one event each, as most of the game's
// are) drained at a calm screen's 30 Hz; how long it took and the longest frame, against the same
// number of frames with an empty journal.
//   bench_outbox BASE_URL DATA_DIR events N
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
#include "research/Records.h"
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
uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// One event as the game writes it: every field of the event record, in order.
std::string OneEvent(int i) {
  FormFields campos;
  for (const research::FieldLayout& f : research::EventRecord().fields) {
    std::string v;
    if (f.name == "Sesion") v = "bench-session-" + std::to_string(i / 200);
    else if (f.name == "Orden") v = std::to_string(i % 200 + 1);
    else if (f.name == "Tipo") v = "File.Edit";
    else if (f.name == "FechaHora") v = "2026-12-01T09:00:00.123";
    else if (f.name == "ZonaHoraria") v = "+01:00";
    else if (f.name == "Dispositivo") v = "androidMasivo_Handheld";
    else if (f.name == "Version") v = "1.2.0";
    else if (f.name == "Tablero") v = "[0,1,0,0,3,0,2,0,4]";
    else if (f.name == "Programa") v = "[1,4,1]";
    else if (f.name == "Detalle") v = "Insert";
    else if (f.kind == research::FieldKind::Text) v = "";
    else v = "1";
    campos.emplace_back(std::string(f.name), v);
  }
  return Http::EncodeForm(campos);
}

// A device that was offline for long: `n` event records wait in its journal, written as the
// outbox writes them.
void WriteEventJournal(const std::string& path, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const std::string line = "R bench." + std::to_string(i) + " " + std::to_string(static_cast<int>(Outbox::Tipo::evento)) +
                             " -1 - " + Http::EncodeForm({{std::string(research::kEventField), OneEvent(i)}});
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x ", Crc32(line));
    text += crc + line + "\n";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

int DrainEvents(Engine& engine, const std::string& dir, int n) {
  const std::string path = dir + "/journal-events";
  std::filesystem::remove(path);
  WriteEventJournal(path, n);
  const auto calm = std::chrono::milliseconds(33);
  Outbox full(path, {});
  gOutbox = &full;
  gPumpMaxMs = 0;
  const auto start = Clock::now();
  double drained = -1;
  Figures busy = RunFrames(
      engine, 30, 600,
      [&] {
        if (drained < 0 && full.Cargado() && full.EventosPendientes().empty())
          drained = std::chrono::duration<double>(Clock::now() - start).count();
        return drained >= 0;
      },
      [] {}, calm);
  const double pumpFull = gPumpMaxMs;
  const size_t left = full.EventosPendientes().size();
  Outbox empty(path + "-empty", {});
  gOutbox = &empty;
  gPumpMaxMs = 0;
  Figures idle = RunFrames(engine, busy.frames, 600, [] { return true; }, [] {}, calm);
  gOutbox = nullptr;
  std::printf("RESULT events=%d drain_s=%.2f left=%zu frames=%ld longest_full_ms=%.3f median_full_ms=%.3f "
              "longest_empty_ms=%.3f median_empty_ms=%.3f pump_max_full_ms=%.3f pump_max_empty_ms=%.3f\n",
              n, drained, left, busy.frames, busy.longestMs, busy.medianMs, idle.longestMs, idle.medianMs, pumpFull,
              gPumpMaxMs);
  return left == 0 ? 0 : 1;
}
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
  if (argc > 4 && std::string(argv[3]) == "events") return DrainEvents(engine, dir, std::max(1, std::atoi(argv[4])));

  std::vector<double> emptyLongest, emptyMedian, fullLongest, fullMedian, emptyPump, fullPump;
  long left = 0;
  double drainSeconds = 0;
  for (int r = 0; r < reps; ++r) {
    const std::string path = dir + "/journal-" + std::to_string(r);
    std::filesystem::remove(path);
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
    // The same scene as long with an empty journal, right after, so both see the same machine and
    // the same number of chances for a long frame.
    Outbox empty(path + "-empty", {});
    gOutbox = &empty;
    gPumpMaxMs = 0;
    Figures idle = RunFrames(engine, busy.frames, 120, [] { return true; }, [] {});
    emptyPump.push_back(gPumpMaxMs);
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
