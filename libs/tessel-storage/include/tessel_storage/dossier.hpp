#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/error.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_core/types.hpp"
#include "tessel_storage/sqlite.hpp"
#include "tessel_storage/storage_error.hpp"

namespace tessel_storage {

// What the data location depends on, so that it can be replaced in tests.
struct Environment {
  // The value of an environment variable; nothing when it is unset.
  std::function<std::optional<std::string>(const char* name)> variable;
  // The current user's home directory from the password database; nothing when there is none.
  std::function<std::optional<std::string>()> password_home;
};

// <user data directory>/orvanti-tessel: XDG_DATA_HOME when absolute, else the home
// directory's .local/share, else the temporary directory. Never fails, creates nothing.
[[nodiscard]] std::filesystem::path default_data_dir();
[[nodiscard]] std::filesystem::path default_data_dir(const Environment& env);
// default_data_dir() / "demo".
[[nodiscard]] std::filesystem::path default_demo_dir();
[[nodiscard]] std::filesystem::path default_demo_dir(const Environment& env);

// A path as display text: bytes that are not valid UTF-8 become U+FFFD.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// Opens (creating when missing) and configures a connection to the database file: read-write,
// URI names, no per-connection mutex, extended result codes, a 5 s busy timeout, write-ahead
// logging and foreign keys on, temporary data (sorts) in memory. Errors are always the Sqlite case.
[[nodiscard]] std::expected<sql::Connection, StorageError> open_connection(const std::filesystem::path& path);

// Dossier::load_session and Dossier::in_progress_for on a snapshot that the caller loaded once
// for several steps. The session found is moved out of `bundle` (its contract, run and
// events); every other record stays, and nothing moves when nothing is found.
[[nodiscard]] std::expected<tessel_core::exercise::ExerciseSession, StorageError> take_session(
    tessel_core::bundle::DemoBundle& bundle, const tessel_core::EntityId& run_id);
[[nodiscard]] std::optional<tessel_core::exercise::ExerciseSession> take_in_progress(
    tessel_core::bundle::DemoBundle& bundle, const tessel_core::EntityId& capability_id);

// Whether a load keeps the exercise journal's events. Events that are not kept are still read
// and checked row by row, so that a row that cannot be read fails the load with the very error
// of a load that keeps them; only the `events` list stays empty.
enum class JournalEvents { kept, checked_only };

// What an export wrote: dir / "transmission-pack.md" (relative when dir is) and its content.
struct ExportedPack {
  std::filesystem::path path;
  std::string markdown;
};

// An open, migrated dossier: its directory and the one connection to its database file.
// Dropping it closes the connection. Used by one thread at a time.
class Dossier {
 public:
  static constexpr const char* database_file_name = "dossier.sqlite";

  // Opens the dossier whose database file is already in `dir`, and migrates it.
  [[nodiscard]] static std::expected<Dossier, StorageError> open(const std::filesystem::path& dir);
  // Creates `dir` with its missing parents and a new, migrated database file in it; refuses
  // when the file is already there.
  [[nodiscard]] static std::expected<Dossier, StorageError> create(const std::filesystem::path& dir);
  // `open` when the database file is in `dir`, else `create`; a file that another process
  // created in between is opened like any existing one.
  [[nodiscard]] static std::expected<Dossier, StorageError> open_or_create(const std::filesystem::path& dir);

  Dossier(Dossier&&) noexcept = default;
  Dossier& operator=(Dossier&&) noexcept = default;
  Dossier(const Dossier&) = delete;
  Dossier& operator=(const Dossier&) = delete;

  // The directory exactly as passed to open or create.
  const std::filesystem::path& dir() const { return dir_; }

  // Runs `body()`, which returns a std::expected whose error can be made from a StorageError,
  // inside one read transaction: everything it reads is one state of the file, whatever other
  // processes commit meanwhile. It takes no lock, so it never waits for a writer.
  template <class Body>
  auto in_read_transaction(Body&& body) -> std::invoke_result_t<Body&> {
    return sql::in_transaction(conn_, [&](sql::Transaction&) { return body(); });
  }
  // The same under the database's write lock, taken before anything is read (BEGIN IMMEDIATE),
  // for an operation that reads, checks and then writes: a writer of another process waits for
  // it, up to the busy timeout, and then reads what it wrote. A failure of `body` rolls back
  // every write of it.
  template <class Body>
  auto in_write_transaction(Body&& body) -> std::invoke_result_t<Body&> {
    return sql::in_write_transaction(conn_, [&](sql::Transaction&) { return body(); });
  }

  // Mission sheets: one row per version, only ever added.
  // Every sheet, by capability identifier text, then by version.
  [[nodiscard]] std::expected<std::vector<tessel_core::sheet::MissionSheet>, StorageError> list_sheets();
  // The capability's sheet with the highest version; nothing when it has none.
  [[nodiscard]] std::expected<std::optional<tessel_core::sheet::MissionSheet>, StorageError> latest_sheet(
      const tessel_core::EntityId& capability_id);
  // One past the highest stored version (gaps are not filled); 1 for a capability without sheets.
  [[nodiscard]] std::expected<std::uint32_t, StorageError> next_sheet_version(
      const tessel_core::EntityId& capability_id);
  // A plain insert: a second sheet with the same capability and version is refused.
  [[nodiscard]] std::expected<void, StorageError> save_mission_sheet(const tessel_core::sheet::MissionSheet& sheet);

  // The whole snapshot. Every write of several rows is one transaction: all or nothing.
  [[nodiscard]] std::expected<void, StorageError> persist_bundle(const tessel_core::bundle::DemoBundle& bundle);
  // Loads "Atelier Corvel" when it is stored; otherwise writes the demo world and returns it.
  [[nodiscard]] std::expected<tessel_core::bundle::DemoBundle, StorageError> seed_atelier_corvel();
  // Read afresh at every call, indexes rebuilt, in one read transaction: a write that another
  // connection commits meanwhile is wholly in the snapshot or not at all.
  [[nodiscard]] std::expected<tessel_core::bundle::DemoBundle, StorageError> load_bundle(
      JournalEvents events = JournalEvents::kept);
  // Neither of these two looks at the events.
  [[nodiscard]] std::expected<tessel_core::overview::Overview, StorageError> load_overview();
  // By creation time, then identifier.
  [[nodiscard]] std::expected<std::vector<tessel_core::types::Capability>, StorageError> list_capabilities();

  // Exercises: contract, run and the run's events (replacing those stored) in one transaction.
  [[nodiscard]] std::expected<void, StorageError> persist_session(
      const tessel_core::exercise::ExerciseSession& session);
  // The same, and the proof when there is one, in the same transaction.
  [[nodiscard]] std::expected<void, StorageError> persist_session_with_proof(
      const tessel_core::exercise::ExerciseSession& session, const std::optional<tessel_core::types::Proof>& proof);
  // The proof's entity row and its `proofs` row in one transaction.
  [[nodiscard]] std::expected<void, StorageError> insert_proof(const tessel_core::types::Proof& proof);
  // "exercice introuvable" or "contrat d'exercice introuvable" when missing.
  [[nodiscard]] std::expected<tessel_core::exercise::ExerciseSession, StorageError> load_session(
      const tessel_core::EntityId& run_id);
  // Every session whose contract is stored, newest first; equal times keep the runs' save order.
  [[nodiscard]] std::expected<std::vector<tessel_core::exercise::ExerciseSession>, StorageError> list_sessions();
  // The first listed session of the capability whose run is in progress.
  [[nodiscard]] std::expected<std::optional<tessel_core::exercise::ExerciseSession>, StorageError> in_progress_for(
      const tessel_core::EntityId& capability_id);

  // The transmission pack of the stored dossier and every mission sheet.
  [[nodiscard]] std::expected<tessel_core::pack::TransmissionPack, StorageError> transmission_preview();
  // Replaces dir / "transmission-pack.md" whole with the pack's Markdown.
  [[nodiscard]] std::expected<ExportedPack, StorageError> export_transmission_pack();

 private:
  friend struct DossierConnection;  // the tests' way to the connection: tessel_test/dossier_connection.hpp

  // The one connection, for the dossier's own operations.
  sql::Connection& conn() { return conn_; }

  // The new, migrated dossier in `dir`, or nothing when its database file is already there.
  static std::expected<std::optional<Dossier>, StorageError> create_new(const std::filesystem::path& dir);

  Dossier(std::filesystem::path dir, sql::Connection conn) : dir_(std::move(dir)), conn_(std::move(conn)) {}

  std::filesystem::path dir_;
  sql::Connection conn_;
};

}  // namespace tessel_storage
