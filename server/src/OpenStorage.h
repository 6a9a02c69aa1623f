// Chooses the storage backend from the --db value.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Storage.h"

namespace research {

// Whether a --db value names a PostgreSQL database rather than a SQLite file.
bool IsPostgresConnection(std::string_view db);

// PostgreSQL for postgresql://... or postgres://..., else a SQLite file. Throws StorageError.
std::unique_ptr<Storage> OpenStorage(const std::string& db, StorageMode mode);

}  // namespace research
