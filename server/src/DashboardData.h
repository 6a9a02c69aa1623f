// What the teacher's page shows, worked out from the stored records: per child, per level, per
// class and per day, for a selection by date range, school and class. The selection is read
// with a few indexed queries that both databases answer alike; the figures are summed here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CsvExport.h"
#include "Storage.h"

namespace research {

// Which records the page looks at. Empty texts and no number: no condition.
struct DashboardFilter {
  std::string from;  // "yyyy-MM-dd": matches that began on this day or later
  std::string to;    // "yyyy-MM-dd": matches that began on this day or earlier
  std::string school;
  std::optional<int32_t> classNumber;
  std::string classLetter;
};

// Reads from=, to=, school=, classNumber=, classLetter= of a query string. A malformed query, a
// date that is not yyyy-MM-dd or a class number that is not a number gives nullopt and `error`.
std::optional<DashboardFilter> ParseDashboardFilter(std::string_view query, std::string& error);

struct RunFigures {
  int attempts = 0;          // level records
  int passes = 0;            // runs the ant's player won (Ganador 2)
  int64_t phase1Ms = 0;      // Tiempo1, summed
  int64_t phase2Ms = 0;      // Tiempo2, summed
  int64_t stepsProposed = 0;  // PasosProp, summed
  int64_t stepsTaken = 0;     // PasosDados, summed
};

struct MoodFigures {
  int64_t beforeSum = 0, afterSum = 0;
  int beforeCount = 0, afterCount = 0;  // moods given (0 means none given and is left out)
};

struct ChildLevel {
  RunFigures runs;
  int attemptsToFirstPass = 0;  // 0: not passed
};

struct ChildSummary {
  int32_t id = 0;
  std::string name, school, classLetter;
  int32_t classNumber = 0;
  int matches = 0;
  int wins = 0;  // runs won, as the ant's player (Ganador 2) or as player 1 (Ganador 1)
  RunFigures runs;
  MoodFigures moods;
  std::map<int32_t, ChildLevel> levels;  // by level number
  int LevelsTried() const { return static_cast<int>(levels.size()); }
  int LevelsPassed() const;
};

struct LevelSummary {
  int32_t level = 0;
  RunFigures runs;
  int childrenTried = 0;
  int childrenPassed = 0;
  int attemptsToPassSum = 0;  // over the children who passed: attempts up to the first pass
};

struct GroupSummary {  // one class of one school, or a whole school
  std::string school, classLetter;
  int32_t classNumber = 0;
  int children = 0;
  int matches = 0;
  RunFigures runs;
  MoodFigures moods;
};

struct DaySummary {
  std::string day;  // yyyy-MM-dd of the level's start
  RunFigures runs;
  int firstPasses = 0;  // child and level pairs passed for the first time that day
};

struct ClassChoice {
  std::string school, classLetter;
  int32_t classNumber = 0;
};

struct DashboardData {
  std::vector<ClassChoice> classes;  // every class stored, for the filter menus
  std::vector<ChildSummary> children;
  std::vector<LevelSummary> levels;  // by level number
  std::vector<GroupSummary> groups;   // by school and class
  std::vector<GroupSummary> schools;  // by school; class number 0 and no letter
  std::vector<DaySummary> days;      // in date order
  std::map<int32_t, int> moodsBefore, moodsAfter;  // how often each mood was given
  int matches = 0;
  RunFigures runs;
};

// Throws StorageError.
DashboardData ComputeDashboard(Storage& storage, const DashboardFilter& filter);
std::string DashboardJson(const DashboardData& data, const DashboardFilter& filter);

// One table of the selection as CSV (header row, then the rows), as the export writes it.
// `table` is one of usuario, partida, partida_final, estadistica; others give nullopt.
// The event log of the selection in ProgSnap2's shape: `file` is "MainTable.csv",
// "DatasetMetadata.csv" or "CodeStates.csv"; the events of the chosen school and class's
// children by SubjectID, with those of a pair one of them belongs to (every event when no class
// is chosen), made within the dates. Nothing for another name.
std::optional<std::string> SelectionProgSnap2(Storage& storage, const DashboardFilter& filter,
                                              std::string_view file);

std::optional<std::string> SelectionCsv(Storage& storage, const DashboardFilter& filter,
                                        std::string_view table, CsvStyle style);

}  // namespace research
