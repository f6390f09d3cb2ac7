#pragma once

// The row writers shared by the snapshot and the exercise writers, and the demo seed's entry.
// The operations on a whole dossier are members of Dossier (dossier.hpp).

#include <cstdint>
#include <expected>
#include <string_view>

#include "tessel_core/bundle.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_storage/sqlite.hpp"
#include "tessel_storage/storage_error.hpp"

namespace tessel_storage {

// Wraps a domain error met while reading a row (an identifier that fails its check) as the
// SQLite layer's conversion error, so that the read fails like any other row conversion.
[[nodiscard]] sql::Error map_id(tessel_core::CoreError error);

// The operations below run on whatever connection or open transaction they are given and open none themselves.

// INSERT OR REPLACE of one `entities` row.
[[nodiscard]] std::expected<void, StorageError> insert_entity(sql::Connection& conn, std::string_view id,
                                                              std::string_view organization_id, std::string_view kind,
                                                              std::string_view name, std::string_view payload_json,
                                                              std::int64_t created_at, std::int64_t updated_at);

// INSERT OR REPLACE of one contract row; its `created_at` is the time of this save.
[[nodiscard]] std::expected<void, StorageError> upsert_contract(
    sql::Connection& conn, const tessel_core::exercise::ExerciseContract& contract);
// INSERT OR REPLACE of one run row. Replacing a run removes its stored events (cascade) and
// moves it behind every other run.
[[nodiscard]] std::expected<void, StorageError> upsert_run(sql::Connection& conn,
                                                           const tessel_core::exercise::ExerciseRun& run);
// INSERT OR REPLACE of one event row.
[[nodiscard]] std::expected<void, StorageError> insert_event(sql::Connection& conn,
                                                             const tessel_core::exercise::ExerciseEvent& event);

// Writes every row of the snapshot inside the caller's transaction: organisation, entities
// with their detail rows, links, contracts, runs, events, then the seed's audit row.
[[nodiscard]] std::expected<void, StorageError> persist_bundle_tx(sql::Transaction& tx,
                                                                  const tessel_core::bundle::DemoBundle& bundle);

// What a load builds besides the organisation, the entities, the links, the contracts and the
// runs: the events (else only checked, see JournalEvents) and the derived indexes.
struct SnapshotParts {
  bool events;
  bool indexes;
};

// The snapshot in one read transaction; Dossier::load_bundle is this with the indexes.
[[nodiscard]] std::expected<tessel_core::bundle::DemoBundle, StorageError> load_snapshot(sql::Connection& conn,
                                                                                         SnapshotParts parts);

// Dossier::seed_atelier_corvel, the entry that opening the demo uses.
[[nodiscard]] std::expected<tessel_core::bundle::DemoBundle, StorageError> seed_atelier_corvel(Dossier& dossier);

}  // namespace tessel_storage
