// A consistent copy of a SQLite research database, taken while the server goes on storing.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace research {

// Copies the database at db into out with SQLite's online backup: the copy is the database as
// one committed moment left it, records still in its write-ahead log included. The copy is
// written beside out and renamed over it only when complete. Returns each table of the copy
// with its row count. Throws StorageError.
std::vector<std::pair<std::string, long long>> BackupSqlite(const std::string& db, const std::string& out);

}  // namespace research
