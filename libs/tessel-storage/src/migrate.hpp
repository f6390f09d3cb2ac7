#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "tessel_storage/sqlite.hpp"
#include "tessel_storage/storage_error.hpp"

namespace tessel_storage {

// Brings the database to schema version 2: script 001 when the file has no booking table,
// script 002 when the highest booked version is below 2. It looks under a read, and takes the
// database's write lock only for a script that is needed, looking again under the lock, so
// concurrent openings migrate a file once and a current file is opened without writing. Each
// script runs with its booking row all-or-nothing, so a script that fails part-way leaves the
// file at its previous version. Ends by turning foreign keys on again. Every failure is the
// Sqlite case.
[[nodiscard]] std::expected<void, StorageError> migrate(sql::Connection& conn);

namespace detail {

struct MigrationScripts {
  std::string_view init;          // "001_init": every table
  std::string_view sheet_fields;  // "002_sheet_fields": the three mission sheet columns
};

// The two scripts compiled into the program.
[[nodiscard]] MigrationScripts builtin_scripts();

// `migrate` with other script texts, for tests of the failure paths.
[[nodiscard]] std::expected<void, StorageError> migrate_with(sql::Connection& conn, const MigrationScripts& scripts);

}  // namespace detail

}  // namespace tessel_storage
