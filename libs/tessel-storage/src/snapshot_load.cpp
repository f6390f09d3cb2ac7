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

#include <sqlite3.h>

#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_storage/dossier_ops.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::bundle::DemoBundle;

namespace {

template <class T>
std::unexpected<StorageError> fail(sql::Result<T>& r) {
  return std::unexpected(StorageError::sqlite(std::move(r.error())));
}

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
// the load to the checked pass.
class InPlaceRow {
 public:
  explicit InPlaceRow(sqlite3_stmt* stmt) : stmt_(stmt) {}

  sql::Result<std::string_view> parsed_text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::unexpected(refused());
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    const int size = sqlite3_column_bytes(stmt_, col);
    if (bytes == nullptr) return std::string_view();
    return std::string_view(bytes, static_cast<std::size_t>(size));
  }
  sql::Result<std::string_view> text(int col) const {
    auto t = parsed_text(col);
    if (t && !json::valid_utf8(*t)) return std::unexpected(refused());
    return t;
  }
  sql::Result<std::optional<std::string_view>> optional_text(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string_view>();
    auto t = text(col);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<std::string_view>(*t);
  }
  sql::Result<std::optional<std::string_view>> optional_parsed_text(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string_view>();
    auto t = parsed_text(col);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<std::string_view>(*t);
  }
  sql::Result<std::int64_t> integer(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::unexpected(refused());
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
  }
  sql::Result<std::optional<std::int64_t>> optional_integer(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>();
    auto v = integer(col);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>(*v);
  }

 private:
  static sql::Error refused() { return sql::Error::other("relecture par la couche SQLite"); }
  sqlite3_stmt* stmt_;
};

// ---------------------------------------------------------------------------------------------
// Row conversions, in the column orders that decide which failure is reported.

template <class Id, class Row>
sql::Result<Id> read_id(const Row& row, int col) {
  auto text = row.parsed_text(col);
  if (!text) return std::unexpected(std::move(text.error()));
  auto id = Id::parse(*text);
  if (!id) return std::unexpected(map_id(std::move(id.error())));
  return std::move(*id);
}

// A state, lane or status word, read as its JSON reader reads the text as a JSON string.
template <class E, class Row>
sql::Result<E> read_word(const Row& row, int col) {
  auto text = row.parsed_text(col);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto& names = json::EnumTraits<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *text) return static_cast<E>(i);
  }
  // The word is none of the known ones; the reader gives the message.
  auto refused = json::enum_from_value<E>(json::Value(owned(std::move(*text))));
  if (refused) return *refused;
  return std::unexpected(sql::Error::conversion(std::move(refused.error().message)));
}

template <class Row>
sql::Result<types::Organization> organization_row(const Row& row) {
  auto id = read_id<OrganizationId>(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = row.text(1);
  if (!name) return std::unexpected(std::move(name.error()));
  auto created_at = row.integer(2);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  return types::Organization{std::move(*id), owned(std::move(*name)), *created_at};
}

template <class Row>
sql::Result<types::Link> link_row(const Row& row) {
  auto id = read_id<EntityId>(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto org = read_id<OrganizationId>(row, 1);
  if (!org) return std::unexpected(std::move(org.error()));
  auto src = read_id<EntityId>(row, 2);
  if (!src) return std::unexpected(std::move(src.error()));
  auto dst = read_id<EntityId>(row, 3);
  if (!dst) return std::unexpected(std::move(dst.error()));
  auto rel_type = row.text(4);
  if (!rel_type) return std::unexpected(std::move(rel_type.error()));
  auto status = read_word<types::LinkStatus>(row, 5);
  if (!status) return std::unexpected(std::move(status.error()));
  auto note = row.optional_text(6);  // NULL is the empty note
  if (!note) return std::unexpected(std::move(note.error()));
  auto created_at = row.integer(7);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  return types::Link{std::move(*id),
                     std::move(*org),
                     std::move(*src),
                     std::move(*dst),
                     owned(std::move(*rel_type)),
                     *status,
                     *note ? owned(std::move(**note)) : std::string(),
                     *created_at};
}

// The outcome comes first: a bad outcome is reported before a bad identifier.
template <class Row>
sql::Result<ex::ExerciseRun> run_row(const Row& row) {
  auto outcome_text = row.optional_parsed_text(4);
  if (!outcome_text) return std::unexpected(std::move(outcome_text.error()));
  std::optional<ex::ExerciseOutcome> outcome;
  if (*outcome_text && !(*outcome_text)->empty()) {  // NULL or zero bytes: no outcome
    auto read = ex::ExerciseOutcome::deserialize(**outcome_text);
    if (!read) return std::unexpected(sql::Error::conversion(std::move(read.error().message)));
    outcome = std::move(*read);
  }
  auto id = read_id<EntityId>(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto contract_id = read_id<EntityId>(row, 1);
  if (!contract_id) return std::unexpected(std::move(contract_id.error()));
  auto org = read_id<OrganizationId>(row, 2);
  if (!org) return std::unexpected(std::move(org.error()));
  auto state = read_word<ex::ExerciseRunState>(row, 3);
  if (!state) return std::unexpected(std::move(state.error()));
  auto started_at = row.optional_integer(5);
  if (!started_at) return std::unexpected(std::move(started_at.error()));
  auto ended_at = row.optional_integer(6);
  if (!ended_at) return std::unexpected(std::move(ended_at.error()));
  return ex::ExerciseRun{std::move(*id),     std::move(*contract_id), std::move(*org), *state,
                         std::move(outcome), *started_at,             *ended_at};
}

template <class Row>
sql::Result<ex::ExerciseEvent> event_row(const Row& row) {
  auto id = read_id<EntityId>(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto run_id = read_id<EntityId>(row, 1);
  if (!run_id) return std::unexpected(std::move(run_id.error()));
  auto lane = read_word<ex::EventLane>(row, 2);
  if (!lane) return std::unexpected(std::move(lane.error()));
  auto at = row.integer(3);
  if (!at) return std::unexpected(std::move(at.error()));
  auto payload_text = row.parsed_text(4);
  if (!payload_text) return std::unexpected(std::move(payload_text.error()));
  // Any JSON value, not only an object.
  auto payload = json::read<json::Value>(*payload_text);
  if (!payload) return std::unexpected(sql::Error::conversion(std::move(payload.error().message)));
  return ex::ExerciseEvent{std::move(*id), std::move(*run_id), *lane, *at, std::move(*payload)};
}

// Appends the record read from its payload to `list`.
template <class Record>
std::expected<void, StorageError> append_payload(std::vector<Record>& list, std::string_view payload) {
  auto record = Record::deserialize(payload);
  if (!record) return std::unexpected(StorageError::json(record.error()));
  list.push_back(std::move(*record));
  return {};
}

std::expected<void, StorageError> append_entity(DemoBundle& b, std::string_view kind, std::string_view payload) {
  if (kind == "capability") return append_payload(b.capabilities, payload);
  if (kind == "role") return append_payload(b.roles, payload);
  if (kind == "know_how") return append_payload(b.know_hows, payload);
  if (kind == "digital_asset") return append_payload(b.digital_assets, payload);
  if (kind == "technical_dependency") return append_payload(b.technical_dependencies, payload);
  if (kind == "document") return append_payload(b.documents, payload);
  if (kind == "source") return append_payload(b.sources, payload);
  if (kind == "proof") return append_payload(b.proofs, payload);
  return {};  // a kind of no list: skipped
}

template <class T>
std::expected<void, StorageError> append_row(std::vector<T>& list, sql::Result<T> converted) {
  if (!converted) return fail(converted);
  list.push_back(std::move(*converted));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The two passes over the statements.

struct CheckedPass {
  // Steps through every row, handing each to `each`, which returns a Status.
  template <class Each>
  static std::expected<void, StorageError> for_each_row(sql::Connection& conn, std::string_view sql, Each&& each) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt);
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(more);
      if (!*more) return {};
      const sql::Row row = stmt->row();
      if (auto r = each(CheckedRow(row)); !r) return r;
    }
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
      if (auto r = each(InPlaceRow(raw)); !r) return r;
    }
  }
};

template <class Pass>
std::expected<DemoBundle, StorageError> load_with(sql::Connection& conn) {
  DemoBundle b;
  bool found = false;
  auto org = Pass::for_each_row(conn, "SELECT id, name, created_at FROM organizations LIMIT 1",
                                [&](const auto& row) -> std::expected<void, StorageError> {
                                  auto read = organization_row(row);
                                  if (!read) return fail(read);
                                  b.organization = std::move(*read);
                                  found = true;
                                  return {};
                                });
  if (!org) return std::unexpected(std::move(org.error()));
  if (!found) return std::unexpected(StorageError::message("aucune organisation dans le dossier"));

  auto entities = Pass::for_each_row(conn, "SELECT kind, payload_json FROM entities ORDER BY created_at, id",
                                     [&](const auto& row) -> std::expected<void, StorageError> {
                                       auto kind = row.text(0);
                                       if (!kind) return fail(kind);
                                       auto payload = row.parsed_text(1);
                                       if (!payload) return fail(payload);
                                       return append_entity(b, *kind, *payload);
                                     });
  if (!entities) return std::unexpected(std::move(entities.error()));

  // Links and runs come in the order of their last insertion: a row written again with
  // INSERT OR REPLACE gets a new rowid behind all others.
  auto links = Pass::for_each_row(
      conn, "SELECT id, organization_id, src_id, dst_id, rel_type, status, note, created_at FROM links ORDER BY rowid",
      [&](const auto& row) { return append_row(b.links, link_row(row)); });
  if (!links) return std::unexpected(std::move(links.error()));

  auto contracts = Pass::for_each_row(conn, "SELECT body_json FROM exercise_contracts ORDER BY created_at",
                                      [&](const auto& row) -> std::expected<void, StorageError> {
                                        auto body = row.parsed_text(0);
                                        if (!body) return fail(body);
                                        return append_payload(b.contracts, *body);
                                      });
  if (!contracts) return std::unexpected(std::move(contracts.error()));

  auto runs = Pass::for_each_row(conn,
                                 "SELECT id, contract_id, organization_id, state, outcome_json, started_at, ended_at "
                                 "FROM exercise_runs ORDER BY rowid",
                                 [&](const auto& row) { return append_row(b.runs, run_row(row)); });
  if (!runs) return std::unexpected(std::move(runs.error()));

  auto events = Pass::for_each_row(conn, "SELECT id, run_id, lane, at, payload_json FROM exercise_events ORDER BY at, id",
                                   [&](const auto& row) { return append_row(b.events, event_row(row)); });
  if (!events) return std::unexpected(std::move(events.error()));

  b.rebuild_indexes();
  return b;
}

// SQLite's own failures (a statement that cannot be prepared or stepped) are the same on both
// passes; everything else is told by the checked pass.
bool told_by_sqlite(const StorageError& e) {
  const auto* s = std::get_if<StorageError::Sqlite>(&e.value());
  return s != nullptr && s->error.kind() == sql::Error::Kind::Sqlite;
}

}  // namespace

std::expected<DemoBundle, StorageError> Dossier::load_bundle() {
  auto fast = load_with<InPlacePass>(conn());
  if (fast || told_by_sqlite(fast.error())) return fast;
  return load_with<CheckedPass>(conn());
}

std::expected<tessel_core::overview::Overview, StorageError> Dossier::load_overview() {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return tessel_core::overview::compute_overview(*bundle);
}

std::expected<std::vector<types::Capability>, StorageError> Dossier::list_capabilities() {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  return std::move(bundle->capabilities);
}

}  // namespace tessel_storage
