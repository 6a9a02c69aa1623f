// Where records are kept. The request handler and the export see only this interface, so
// another database backend can stand beside the SQLite one.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "research/Records.h"

namespace research {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether opening storage may create the tables (serve) or needs them there already (export).
enum class StorageMode { CreateIfMissing, ExistingOnly };

// One transaction on the store: statements of the server's own, written for both databases
// with parameters ?1, ?2, ... bound to values (never a request's text in the SQL).
class Transaction {
 public:
  virtual ~Transaction() = default;
  // Runs one statement and calls `row` for each row it gives (a SELECT, or RETURNING), with
  // its cells as text (NULL as empty). Returns the number of rows given. Throws StorageError.
  virtual std::size_t Run(std::string_view sql, const Values& params,
                          const std::function<void(const std::vector<std::string>&)>& row = {}) = 0;
};

struct StoredRecord {
  int32_t number = 0;     // the record's number (its key column)
  bool repeated = false;  // the key was stored before: nothing new was written
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Stores one record (values in the record's field order) with the time it was received and
  // returns the number it was given. With a key (IsIdempotencyKey) a record of this kind stored
  // before under the same key is not stored again: its number comes back, marked repeated.
  // Returns only once the record is durable; records of many callers share one commit.
  // Throws StorageError.
  virtual StoredRecord Store(const RecordLayout& record, const Values& values,
                             std::string_view receivedAt, std::string_view key) = 0;
  // Stores several records of one kind, each with its key (or none), in as few commits as the
  // store can; returns each one's result in order. Throws StorageError when any failed (the
  // others may be stored: store them again under the same keys).
  virtual std::vector<StoredRecord> StoreAll(const RecordLayout& record, const std::vector<Values>& values,
                                             std::string_view receivedAt, const std::vector<std::string>& keys) {
    std::vector<StoredRecord> out;
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back(Store(record, values[i], receivedAt, keys[i]));
    return out;
  }
  // Store without a key.
  int32_t Insert(const RecordLayout& record, const Values& values, std::string_view receivedAt) {
    return Store(record, values, receivedAt, {}).number;
  }
  // Whether a record with this number is stored. Throws StorageError.
  virtual bool Exists(const RecordLayout& record, int32_t number) = 0;
  // Calls `row` for every stored record in number order with its cells as text, in the order of
  // Columns(record). Throws StorageError.
  virtual void ForEachRow(const RecordLayout& record,
                          const std::function<void(const std::vector<std::string>&)>& row) = 0;
  // Runs one read-only query, written for both databases with parameters ?1, ?2, ... bound to
  // `params`, and calls `row` for each row with its cells as text (NULL as empty). The SQL is
  // the server's own, never a request's; values go only into parameters. One statement is one
  // snapshot. Throws StorageError.
  virtual void Select(std::string_view, const Values&,
                      const std::function<void(const std::vector<std::string>&)>&) {
    throw StorageError("this store answers no queries");
  }
  // Runs `work` as one transaction that sees no other transaction of this kind half done: every
  // Transact, in this process and in any other on the same database, runs one after another.
  // Commits when `work` returns, durable before Transact returns; rolls back when it throws
  // (the exception goes on). For the class roster, whose changes read before they write.
  virtual void Transact(const std::function<void(Transaction&)>&) {
    throw StorageError("this store keeps no class rosters");
  }
};

// A table's columns as exported: the server's number, the form fields, the time received.
std::vector<std::string> Columns(const RecordLayout& record);

}  // namespace research
