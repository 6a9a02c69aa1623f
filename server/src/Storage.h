// Where records are kept. The request handler and the export see only this interface, so
// another database backend can stand beside the SQLite one.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Records.h"

namespace research {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether opening storage may create the tables (serve) or needs them there already (export).
enum class StorageMode { CreateIfMissing, ExistingOnly };

class Storage {
 public:
  virtual ~Storage() = default;

  // Stores one record (values in the record's field order) with the time it was received and
  // returns the number it was given, from 1 up. Throws StorageError.
  virtual int32_t Insert(const RecordLayout& record, const Values& values,
                         std::string_view receivedAt) = 0;
  // Whether a record with this number is stored. Throws StorageError.
  virtual bool Exists(const RecordLayout& record, int32_t number) = 0;
  // Calls `row` for every stored record in number order with its cells as text, in the order of
  // Columns(record). Throws StorageError.
  virtual void ForEachRow(const RecordLayout& record,
                          const std::function<void(const std::vector<std::string>&)>& row) = 0;
};

// A table's columns: the server's number, the form fields, the time received.
std::vector<std::string> Columns(const RecordLayout& record);

}  // namespace research
