// Loading the whole snapshot back from the database.
//
// Entities come back from their JSON payloads only, and a payload or contract body that its
// reader refuses is a Json error. The organisation, links, runs and events are built from their
// columns; any failure there is a row conversion of the SQLite layer, shown behind "sqlite : ".
//
// Every command pays one full load, so the rows are first read in place, without copying a
// column or checking it beyond what its parser checks anyway (identifiers, words and JSON texts
// accept only valid UTF-8). Should any row refuse that pass, the load starts again through the
// SQLite layer's checked rows, which find the same first failure and tell it in their own words.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "dossier_ops.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/types.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::bundle::DemoBundle;

namespace {

std::string owned(std::string&& s) { return std::move(s); }
std::string owned(std::string_view s) { return std::string(s); }

// ---------------------------------------------------------------------------------------------
// The two ways of reading a row's columns. `text` is checked UTF-8; `parsed_text` is handed to a
// parser that refuses invalid UTF-8 by itself.

// The SQLite layer's rows: every text copied and checked, every failure in the layer's words.
class CheckedRow {
 public:
  explicit CheckedRow(const sql::Row& row) : row_(row) {}
  sql::Result<std::string> text(int col) const { return row_.text(col); }
  sql::Result<std::string> parsed_text(int col) const { return row_.text(col); }
  sql::Result<std::optional<std::string>> optional_text(int col) const { return row_.optional_text(col); }
  sql::Result<std::optional<std::string>> optional_parsed_text(int col) const { return row_.optional_text(col); }
  sql::Result<std::int64_t> integer(int col) const { return row_.integer(col); }
  sql::Result<std::optional<std::int64_t>> optional_integer(int col) const { return row_.optional_integer(col); }

 private:
  const sql::Row& row_;
};

// The current row of a raw statement, read in place. Its failures carry no text: they only send
// the load to the checked pass. Each column is fetched once as a value, whose type, bytes and
// size are then read without going through the statement again; the connection is only ever
// used by one thread at a time, which is what such values ask for.
class InPlaceRow {
 public:
  explicit InPlaceRow(sqlite3_stmt* stmt) : stmt_(stmt) {}

  sql::Result<std::string_view> parsed_text(int col) const { return parsed_text_of(column(col)); }
  sql::Result<std::string_view> text(int col) const { return text_of(column(col)); }
  sql::Result<std::optional<std::string_view>> optional_text(int col) const {
    sqlite3_value* value = column(col);
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<std::string_view>();
    const std::string_view t = TESSEL_TRY(text_of(value));
    return std::optional<std::string_view>(t);
  }
  sql::Result<std::optional<std::string_view>> optional_parsed_text(int col) const {
    sqlite3_value* value = column(col);
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<std::string_view>();
    const std::string_view t = TESSEL_TRY(parsed_text_of(value));
    return std::optional<std::string_view>(t);
  }
  sql::Result<std::int64_t> integer(int col) const { return integer_of(column(col)); }
  sql::Result<std::optional<std::int64_t>> optional_integer(int col) const {
    sqlite3_value* value = column(col);
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<std::int64_t>();
    const std::int64_t v = TESSEL_TRY(integer_of(value));
    return std::optional<std::int64_t>(v);
  }

 private:
  sqlite3_value* column(int col) const { return sqlite3_column_value(stmt_, col); }
  static sql::Result<std::string_view> parsed_text_of(sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return std::unexpected(refused());
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (bytes == nullptr) return std::string_view();
    return std::string_view(bytes, static_cast<std::size_t>(size));
  }
  static sql::Result<std::string_view> text_of(sqlite3_value* value) {
    auto t = parsed_text_of(value);
    if (t && !tessel_core::unicode::valid_utf8(*t)) return std::unexpected(refused());
    return t;
  }
  static sql::Result<std::int64_t> integer_of(sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::unexpected(refused());
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
  }
  static sql::Error refused() { return sql::Error::other("relecture par la couche SQLite"); }
  sqlite3_stmt* stmt_;
};

// ---------------------------------------------------------------------------------------------
// Row conversions, in the column orders that decide which failure is reported.

template <class Id, class Row>
sql::Result<Id> read_id(const Row& row, int col) {
  auto text = TESSEL_TRY(row.parsed_text(col));
  return TESSEL_TRY_MAP(Id::parse(text), map_id);
}

// A state, lane or status word, read as its JSON reader reads the text as a JSON string.
template <class E, class Row>
sql::Result<E> read_word(const Row& row, int col) {
  auto text = TESSEL_TRY(row.parsed_text(col));
  const auto& names = json::EnumTraits<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  // The word is none of the known ones; the reader gives the message.
  auto refused = json::enum_from_value<E>(json::Value(owned(std::move(text))));
  if (refused) return *refused;
  return std::unexpected(sql::Error::conversion(std::move(refused.error().message)));
}

template <class Row>
sql::Result<types::Organization> organization_row(const Row& row) {
  auto id = TESSEL_TRY(read_id<OrganizationId>(row, 0));
  auto name = TESSEL_TRY(row.text(1));
  const std::int64_t created_at = TESSEL_TRY(row.integer(2));
  return types::Organization{std::move(id), owned(std::move(name)), created_at};
}

template <class Row>
sql::Result<types::Link> link_row(const Row& row) {
  auto id = TESSEL_TRY(read_id<EntityId>(row, 0));
  auto org = TESSEL_TRY(read_id<OrganizationId>(row, 1));
  auto src = TESSEL_TRY(read_id<EntityId>(row, 2));
  auto dst = TESSEL_TRY(read_id<EntityId>(row, 3));
  auto rel_type = TESSEL_TRY(row.text(4));
  const types::LinkStatus status = TESSEL_TRY(read_word<types::LinkStatus>(row, 5));
  auto note = TESSEL_TRY(row.optional_text(6));  // NULL is the empty note
  const std::int64_t created_at = TESSEL_TRY(row.integer(7));
  return types::Link{std::move(id),
                     std::move(org),
                     std::move(src),
                     std::move(dst),
                     owned(std::move(rel_type)),
                     status,
                     note ? owned(std::move(*note)) : std::string(),
                     created_at};
}

// The outcome comes first: a bad outcome is reported before a bad identifier.
template <class Row>
sql::Result<ex::ExerciseRun> run_row(const Row& row) {
  auto outcome_text = TESSEL_TRY(row.optional_parsed_text(4));
  std::optional<ex::ExerciseOutcome> outcome;
  if (outcome_text && !outcome_text->empty()) {  // NULL or zero bytes: no outcome
    auto read = ex::ExerciseOutcome::deserialize(*outcome_text);
    if (!read) return std::unexpected(sql::Error::conversion(std::move(read.error().message)));
    outcome = std::move(*read);
  }
  auto id = TESSEL_TRY(read_id<EntityId>(row, 0));
  auto contract_id = TESSEL_TRY(read_id<EntityId>(row, 1));
  auto org = TESSEL_TRY(read_id<OrganizationId>(row, 2));
  const ex::ExerciseRunState state = TESSEL_TRY(read_word<ex::ExerciseRunState>(row, 3));
  const std::optional<std::int64_t> started_at = TESSEL_TRY(row.optional_integer(5));
  const std::optional<std::int64_t> ended_at = TESSEL_TRY(row.optional_integer(6));
  return ex::ExerciseRun{std::move(id), std::move(contract_id), std::move(org), state, std::move(outcome), started_at,
                         ended_at};
}

template <class Row>
sql::Result<ex::ExerciseEvent> event_row(const Row& row) {
  auto id = TESSEL_TRY(read_id<EntityId>(row, 0));
  auto run_id = TESSEL_TRY(read_id<EntityId>(row, 1));
  const ex::EventLane lane = TESSEL_TRY(read_word<ex::EventLane>(row, 2));
  const std::int64_t at = TESSEL_TRY(row.integer(3));
  auto payload_text = TESSEL_TRY(row.parsed_text(4));
  // Any JSON value, not only an object.
  auto payload = json::CompactText::parse(payload_text);
  if (!payload) return std::unexpected(sql::Error::conversion(std::move(payload.error().message)));
  return ex::ExerciseEvent{std::move(id), std::move(run_id), lane, at, std::move(*payload)};
}

// What event_row checks, without making the record: the payload is scanned, not built. A row
// refused here sends the call to a load that keeps the events, which tells the failure.
bool readable_event_row(const InPlaceRow& row) {
  if (!read_id<EntityId>(row, 0) || !read_id<EntityId>(row, 1) || !read_word<ex::EventLane>(row, 2) ||
      !row.integer(3)) {
    return false;
  }
  auto payload_text = row.parsed_text(4);
  if (!payload_text) return false;
  json::Reader reader(*payload_text);
  return reader.skip_value() && reader.finish();
}

// Appends the record read from its payload to `list`, moved once.
template <class Record>
std::expected<void, StorageError> append_payload(std::vector<Record>& list, std::string_view payload) {
  auto record = Record::deserialize(payload);
  if (!record) return std::unexpected(StorageError::json(record.error()));
  list.push_back(std::move(*record));
  return {};
}

std::expected<void, StorageError> append_entity(DemoBundle& b, std::string_view kind, std::string_view payload) {
  std::expected<void, StorageError> appended;  // a kind of no list: skipped
  tessel_core::bundle::any_entity_list([&](const auto& list) {
    if (types::kind_word(list.kind) != kind) return false;
    appended = append_payload(b.*list.list, payload);
    return true;
  });
  return appended;
}

template <class T>
std::expected<void, StorageError> append_row(std::vector<T>& list, sql::Result<T> converted) {
  if (!converted) return std::unexpected(std::move(converted).error());
  list.push_back(std::move(*converted));  // moved once
  return {};
}

// ---------------------------------------------------------------------------------------------
// The two passes over the statements.

struct CheckedPass {
  // Steps through every row, handing each to `each`, which returns a Status.
  template <class Each>
  static std::expected<void, StorageError> for_each_row(sql::Connection& conn, std::string_view sql, Each&& each) {
    auto stmt = TESSEL_TRY(conn.prepare(sql));
    while (TESSEL_TRY(stmt.step())) {
      const sql::Row row = stmt.row();
      TESSEL_TRY(each(CheckedRow(row)));
    }
    return {};
  }
};

struct InPlacePass {
  template <class Each>
  static std::expected<void, StorageError> for_each_row(sql::Connection& conn, std::string_view sql, Each&& each) {
    sqlite3* db = conn.handle();
    sqlite3_stmt* raw = nullptr;
    auto sqlite_error = [&] {
      return std::unexpected(
          StorageError::sqlite(sql::Error::from_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db))));
    };
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return sqlite_error();
    }
    struct Finalize {
      sqlite3_stmt* stmt;
      ~Finalize() { sqlite3_finalize(stmt); }
    } finalize{raw};
    while (true) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return sqlite_error();
      TESSEL_TRY(each(InPlaceRow(raw)));
    }
  }
};

template <class Pass>
std::expected<DemoBundle, StorageError> load_with(sql::Connection& conn, SnapshotParts parts) {
  DemoBundle b;
  bool found = false;
  TESSEL_TRY(Pass::for_each_row(conn, "SELECT id, name, created_at FROM organizations LIMIT 1",
                                [&](const auto& row) -> std::expected<void, StorageError> {
                                  b.organization = TESSEL_TRY(organization_row(row));
                                  found = true;
                                  return {};
                                }));
  if (!found) return std::unexpected(StorageError::message("aucune organisation dans le dossier"));

  TESSEL_TRY(Pass::for_each_row(conn, "SELECT kind, payload_json FROM entities ORDER BY created_at, id",
                                [&](const auto& row) -> std::expected<void, StorageError> {
                                  auto kind = TESSEL_TRY(row.text(0));
                                  auto payload = TESSEL_TRY(row.parsed_text(1));
                                  return append_entity(b, kind, payload);
                                }));

  // Links and runs come in the order of their last insertion: a row written again with
  // INSERT OR REPLACE gets a new rowid behind all others.
  TESSEL_TRY(Pass::for_each_row(
      conn, "SELECT id, organization_id, src_id, dst_id, rel_type, status, note, created_at FROM links ORDER BY rowid",
      [&](const auto& row) { return append_row(b.links, link_row(row)); }));

  TESSEL_TRY(Pass::for_each_row(conn, "SELECT body_json FROM exercise_contracts ORDER BY created_at",
                                [&](const auto& row) -> std::expected<void, StorageError> {
                                  auto body = TESSEL_TRY(row.parsed_text(0));
                                  return append_payload(b.contracts, body);
                                }));

  TESSEL_TRY(Pass::for_each_row(conn,
                                "SELECT id, contract_id, organization_id, state, outcome_json, started_at, ended_at "
                                "FROM exercise_runs ORDER BY rowid",
                                [&](const auto& row) { return append_row(b.runs, run_row(row)); }));

  if (parts.events) {
    TESSEL_TRY(Pass::for_each_row(conn,
                                  "SELECT id, run_id, lane, at, payload_json FROM exercise_events ORDER BY at, id",
                                  [&](const auto& row) { return append_row(b.events, event_row(row)); }));
  } else {
    // Rows that are only checked may come in any order, which spares the sort.
    TESSEL_TRY(InPlacePass::for_each_row(conn, "SELECT id, run_id, lane, at, payload_json FROM exercise_events",
                                         [&](const InPlaceRow& row) -> std::expected<void, StorageError> {
                                           if (readable_event_row(row)) return {};
                                           return std::unexpected(StorageError::message("événement à relire"));
                                         }));
  }

  if (parts.indexes) b.rebuild_indexes();
  return b;
}

// SQLite's own failures (a statement that cannot be prepared or stepped) are the same on both
// passes; everything else is told by the checked pass.
bool told_by_sqlite(const StorageError& e) {
  const auto* s = std::get_if<StorageError::Sqlite>(&e.value());
  return s != nullptr && s->error.kind() == sql::Error::Kind::Sqlite;
}

}  // namespace

std::expected<DemoBundle, StorageError> load_snapshot(sql::Connection& conn, SnapshotParts parts) {
  // Each statement alone would read the file as it is when that statement starts.
  return sql::in_transaction(conn, [&](sql::Transaction&) {
    if (!parts.events) {
      auto without_events = load_with<InPlacePass>(conn, parts);
      if (without_events) return without_events;
      // Whatever failed, a load that keeps the events tells it, in its own words.
      parts.events = true;
    }
    auto fast = load_with<InPlacePass>(conn, parts);
    if (fast || told_by_sqlite(fast.error())) return fast;
    return load_with<CheckedPass>(conn, parts);
  });
}

std::expected<DemoBundle, StorageError> Dossier::load_bundle(JournalEvents events) {
  return load_snapshot(conn(), SnapshotParts{.events = events == JournalEvents::kept, .indexes = true});
}

std::expected<tessel_core::overview::Overview, StorageError> Dossier::load_overview() {
  const DemoBundle bundle = TESSEL_TRY(load_bundle(JournalEvents::checked_only));
  return tessel_core::overview::compute_overview(bundle);
}

std::expected<std::vector<types::Capability>, StorageError> Dossier::list_capabilities() {
  DemoBundle bundle = TESSEL_TRY(load_bundle(JournalEvents::checked_only));
  return std::move(bundle.capabilities);
}

}  // namespace tessel_storage
