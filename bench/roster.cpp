// Roster file load and save as the game makes them, in memory, for a full roster (six players,
// every shop item bought): the save writes the stream and checks that it reads back the same;
// the load reads, pads to the game's shape and checks that its save would stay within the
// limits. The bare stream writer and reader are measured beside them. With
// ZORVIK_BENCH_ROSTER_FILE set, the loads read that stream instead (the one .NET's
// BinaryFormatter wrote for the same roster), so the reader is also checked against it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Nrbf.h"
#include "state/GameData.h"

namespace {
GameData FullRoster() {
  GameData d;
  d.numeroUsuarios = 6;
  d.vectorDataScoresMasivo = {120, 45, 300, 7, 88, 1500};
  d.vectorDataIdsMasivo = {101, 102, 103, 104, 105, 106};
  d.vectorDataGeneroMasivo = {0, 1, 1, 0, 1, 0};
  d.vectorDataEdadMasivo = {4, 5, 6, 7, 8, 5};
  d.vectorDataNamesMasivo = {"Ana", "Lucía", "Mateo", "Hugo", "Martina", "Zoë"};
  for (GridGameData* g : {&d.tiendaDataColours, &d.tiendaDataSize, &d.tiendaDataAccesories})
    for (auto& row : *g) row.assign(row.size(), 1);
  return d;
}

std::string Stream() {
  if (const char* path = std::getenv("ZORVIK_BENCH_ROSTER_FILE")) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  return NrbfWrite(ObjetoDeGameData(FullRoster(), kLibreriaGameData));
}

void BM_RosterSave(benchmark::State& state) {
  const GameData roster = FullRoster();
  std::string error;
  for (auto _ : state) {
    auto bytes = EscribirGameData(roster, kLibreriaGameData, &error);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RosterSave);

void BM_RosterLoad(benchmark::State& state) {
  const std::string bytes = Stream();
  std::string error;
  if (!LeerGameData(bytes, &error)) {
    state.SkipWithError(("the game does not load the stream: " + error).c_str());
    return;
  }
  for (auto _ : state) {
    auto roster = LeerGameData(bytes, &error);
    benchmark::DoNotOptimize(roster);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RosterLoad);

void BM_NrbfWrite(benchmark::State& state) {
  const NrbfObject roster = ObjetoDeGameData(FullRoster(), kLibreriaGameData);
  for (auto _ : state) {
    std::string bytes = NrbfWrite(roster);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_NrbfWrite);

void BM_NrbfRead(benchmark::State& state) {
  const std::string bytes = Stream();
  std::string error;
  for (auto _ : state) {
    auto obj = NrbfRead(bytes, &error, kLimitesGameData);
    benchmark::DoNotOptimize(obj);
  }
}
BENCHMARK(BM_NrbfRead);
}  // namespace

BENCHMARK_MAIN();
