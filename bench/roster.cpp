// Roster file load and save: NrbfRead and NrbfWrite of a full roster (six players, every shop
// item bought), in memory. With ZORVIK_BENCH_ROSTER_FILE set, the load reads that stream instead
// (the one .NET's BinaryFormatter wrote for the same roster), so the reader is also checked against it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Nrbf.h"

namespace {
NrbfGrid Grid(int32_t rows) {
  NrbfGrid g;
  g.rows = rows;
  g.cols = 6;
  g.values.assign(static_cast<size_t>(rows) * 6, 1);
  return g;
}

NrbfObject FullRoster() {
  NrbfObject o;
  o.libraryName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
  o.className = "Parametros+GameData";
  o.members = {
      {"numeroUsuarios", int32_t{6}},
      {"vectorDataScoresMasivo", std::vector<int32_t>{120, 45, 300, 7, 88, 1500}},
      {"vectorDataIdsMasivo", std::vector<int32_t>{101, 102, 103, 104, 105, 106}},
      {"vectorDataGeneroMasivo", std::vector<int32_t>{0, 1, 1, 0, 1, 0}},
      {"vectorDataEdadMasivo", std::vector<int32_t>{4, 5, 6, 7, 8, 5}},
      {"vectorDataNamesMasivo",
       std::vector<std::optional<std::string>>{"Ana", "Lucía", "Mateo", "Hugo", "Martina", "Zoë"}},
      {"tiendaDataColours", Grid(5)},
      {"tiendaDataSize", Grid(5)},
      {"tiendaDataAccesories", Grid(10)},
  };
  return o;
}

std::string Stream() {
  if (const char* path = std::getenv("ZORVIK_BENCH_ROSTER_FILE")) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  return NrbfWrite(FullRoster());
}

void BM_RosterSave(benchmark::State& state) {
  const NrbfObject roster = FullRoster();
  for (auto _ : state) {
    std::string bytes = NrbfWrite(roster);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RosterSave);

void BM_RosterLoad(benchmark::State& state) {
  const std::string bytes = Stream();
  std::string error;
  if (!NrbfRead(bytes, &error)) {
    state.SkipWithError(("the stream cannot be read: " + error).c_str());
    return;
  }
  for (auto _ : state) {
    auto obj = NrbfRead(bytes, &error);
    benchmark::DoNotOptimize(obj);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RosterLoad);
}  // namespace

BENCHMARK_MAIN();
