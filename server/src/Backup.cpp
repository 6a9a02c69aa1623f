/*
 * Copies an SQLite database that may be in use into a new file and returns the row count of each
 * table in the copy. The pages go into a ".partial" file beside the target, are checked there, and
 * take the target's name only by the final rename, so a run that fails earlier leaves a previous
 * backup of that name as it was.
 */
#include "Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "Storage.h"

namespace research {
namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

// SQLite usually hands back a handle even when opening fails, so it is owned before rc is looked
// at, and the message is read while it is still open. A null handle means there was no memory for
// one.
Connection Open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    throw StorageError("cannot open database " + path + ": " +
                       (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

void SyncFile(const std::filesystem::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::vector<std::pair<std::string, long long>> CountRows(sqlite3* db) {
  std::vector<std::string> tables;
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1,
                     &list, nullptr);
  while (list && sqlite3_step(list) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  }
  sqlite3_finalize(list);
  std::vector<std::pair<std::string, long long>> counts;
  for (const std::string& table : tables) {
    // SQLite reserves this prefix for its own tables, such as sqlite_sequence.
    if (table.starts_with("sqlite_")) continue;
    std::string quoted = "\"";
    // A quote inside a name is doubled, so a"b becomes "a""b" and stays one identifier.
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    sqlite3_stmt* count = nullptr;
    long long n = 0;
    if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + quoted).c_str(), -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      n = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    counts.emplace_back(table, n);
  }
  return counts;
}

}  // namespace

std::vector<std::pair<std::string, long long>> BackupSqlite(const std::string& db, const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(db, ec)) throw StorageError("no database file at " + db);
  if (out.empty() || out.back() == '/' || fs::is_directory(out, ec)) {
    throw StorageError("--out must name a file, not a folder");
  }
  // This compares the files themselves, not the text of the paths, so a link to the database is
  // caught too.
  if (fs::exists(out, ec) && fs::equivalent(db, out, ec)) {
    throw StorageError("--out names the database itself");
  }
  // Made absolute so that a bare name such as copy.db still has a parent folder, needed for the
  // partial file and the last sync.
  const fs::path target = fs::absolute(out, ec);
  // The same folder keeps the rename within one file system, where it replaces the target in one
  // step.
  const fs::path partial = target.parent_path() / (target.filename().string() + ".partial");
  // The source is only read: the server keeps writing beside this connection.
  Connection source = Open(db, SQLITE_OPEN_READONLY);
  // O_EXCL below refuses an existing file, so a leftover of a broken run has to go first.
  fs::remove(partial, ec);
  // The copy holds the children's records: readable by its owner only, like the database.
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw StorageError("cannot write " + partial.string() + ": " + std::strerror(errno));
  // The file stays empty, which SQLite opens as a new database, and it keeps its 0600 mode.
  close(fd);

  std::vector<std::pair<std::string, long long>> counts;
  {
    Connection copy = Open(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
    if (backup == nullptr) {
      // The backup call leaves its error on the destination connection, so the text is copied
      // before that is closed.
      const std::string why = sqlite3_errmsg(copy.get());
      copy.reset();
      fs::remove(partial, ec);
      throw StorageError("cannot back up " + db + ": " + why);
    }
    // All pages in one step, so the copy is one committed moment; a writer's lock is waited out.
    int rc = SQLITE_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      // Each try may itself wait for the 5 s busy timeout. The deadline is tested after a try, so
      // at least one is made and the last may end somewhat past 60 s.
      rc = sqlite3_backup_step(backup, -1);
      if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Must come before the copy is used or closed; rc keeps the last step's result for the test
    // below.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      const std::string why = sqlite3_errstr(rc);
      copy.reset();
      fs::remove(partial, ec);
      throw StorageError("cannot back up " + db + ": " + why);
    }
    // The copy stands alone: its own journal, nothing left in a write-ahead log beside it.
    sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    // A sound copy gives the single row "ok". If the check cannot run, verdict stays empty and the
    // copy is refused.
    if (sqlite3_prepare_v2(copy.get(), "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    }
    sqlite3_finalize(check);
    if (verdict != "ok") {
      copy.reset();
      fs::remove(partial, ec);
      throw StorageError("the copy of " + db + " did not pass its check: " + verdict);
    }
    counts = CountRows(copy.get());
  }
  // The copy's connection closed with the block above, so SQLite is done with the file before it
  // is synced and renamed.
  SyncFile(partial, O_RDONLY);
  fs::rename(partial, target, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::remove(partial, ec);
    throw StorageError("cannot write " + out + ": " + why);
  }
  // The new name is an entry in the folder, so the folder needs its own sync for the rename to
  // outlast a power loss.
  SyncFile(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return counts;
}

}  // namespace research
