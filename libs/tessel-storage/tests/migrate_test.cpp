/*
 * Checks how a dossier's SQLite file reaches schema version 2 and which constraints that schema
 * then enforces. The migration tests put a file into a chosen state, through Dossier::create or
 * through a raw connection that runs no migration, then migrate it and compare tables, columns and
 * bookings with what is expected. New bookings take their time from a TestSources object, so tests
 * that check those times create it before the dossier. The schema test starts from a migrated
 * dossier instead, and runs one SQL case at a time against a shared set of rows.
 */
#include "migrate.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tessel_core/ids.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "tessel_test/sources.hpp"
#include "tessel_test/temp_dir.hpp"

namespace {

using tessel_test::TempDir;
namespace fs = std::filesystem;
using tessel_storage::Dossier;
using tessel_storage::sql::Connection;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using Booking = std::tuple<std::int64_t, std::string, std::int64_t>;

// Collects the first column of the result in query order. A failing step and the end of the rows
// both end the loop, so an error midway shows as a shorter list, while a value that cannot be read
// as text shows as "<error>".
std::vector<std::string> texts(Connection& conn, const char* sql) {
  std::vector<std::string> out;
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  while (stmt && stmt->step().value_or(false)) out.push_back(stmt->row().text(0).value_or("<error>"));
  return out;
}

// Reads the first column of the first row. No row, a failed step and an unreadable value all give
// -1, a number that no count expected in these tests can equal.
std::int64_t integer(Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt || !stmt->step().value_or(false)) return -1;
  return stmt->row().integer(0).value_or(-1);
}

// Sorting by version gives the list a fixed order, so it can be compared element by element and a
// version booked twice or missing would show.
std::vector<Booking> bookings(Connection& conn) {
  std::vector<Booking> out;
  auto stmt = conn.prepare("SELECT version, name, applied_at FROM schema_migrations ORDER BY version");
  EXPECT_TRUE(stmt);
  while (stmt && stmt->step().value_or(false)) {
    auto row = stmt->row();
    out.emplace_back(row.integer(0).value(), row.text(1).value(), row.integer(2).value());
  }
  return out;
}

std::vector<std::string> sheet_columns(Connection& conn) {
  return texts(conn, "SELECT name FROM pragma_table_info('mission_sheets') ORDER BY cid");
}

// The order matters: sheet_columns sorts by cid, the position of the column in the table, and the
// lists are compared as sequences.
const std::vector<std::string> kVersion1SheetColumns = {
    "id", "organization_id", "capability_id", "version", "body_markdown", "content_hash", "created_at"};

// ALTER TABLE ADD COLUMN puts new columns at the end, so the version 2 list is the version 1 list
// followed by these three names. The parameter is a copy, which leaves the shared constant
// unchanged.
std::vector<std::string> with_sheet_fields(std::vector<std::string> columns) {
  for (const char* c : {"title", "exceptions_json", "decisions_json"}) columns.emplace_back(c);
  return columns;
}

// A bare configured connection on dir/dossier.sqlite, without migrations.
Connection raw_connection(const TempDir& dir) {
  auto conn = tessel_storage::open_connection(dir / "dossier.sqlite");
  EXPECT_TRUE(conn) << conn.error().text();
  return std::move(*conn);
}

// A file at schema version 1 holding one mission sheet, as an older build left it.
void make_version_1_file(const TempDir& dir) {
  Connection conn = raw_connection(dir);
  // The init script creates schema_migrations along with the other tables but books nothing
  // itself, which is why the booking is inserted by hand after it.
  ASSERT_TRUE(conn.execute_script(tessel_storage::detail::builtin_scripts().init));
  // The time 100 differs from the clocks set by the tests that open this file, so a booking
  // stamped again would be noticed.
  ASSERT_TRUE(conn.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (1, '001_init', 100)"));
  // This row exists before the sheet fields do, so it shows what the migration gives to rows that
  // are already stored.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
      "created_at) VALUES ('S', 'O', 'C', 1, '# fiche', 'sha256:00', 50)"));
}

TEST(Migrate, FreshFileGetsEveryTableTheIndexAndBothBookings) {
  TempDir dir;
  // Both scripts run during the same create call, so both bookings must carry this one time.
  tessel_test::TestSources at(1700000000);
  auto dossier = Dossier::create(dir.path());
  ASSERT_TRUE(dossier) << dossier.error().text();
  Connection& conn = tessel_storage::DossierConnection::of(*dossier);
  // The rowid order of sqlite_master follows the order in which the script creates its tables. The
  // list is exact: a table added to the init script has to be added here, and in the count of 19
  // used by the rollback test.
  EXPECT_THAT(texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
              ElementsAre("organizations", "entities", "capabilities", "roles", "links", "proofs", "sources",
                          "scan_jobs", "exercise_contracts", "exercise_runs", "exercise_events", "mission_sheets",
                          "passports", "imported_scores", "validity_events", "exploitation_hypotheses", "packs",
                          "audit_events", "schema_migrations"));
  // SQLite makes its own sqlite_autoindex entries for PRIMARY KEY and UNIQUE constraints. They are
  // filtered out so that the declared index remains.
  EXPECT_THAT(texts(conn,
                    "SELECT name || ' on ' || tbl_name FROM sqlite_master WHERE type = 'index' "
                    "AND name NOT LIKE 'sqlite_autoindex%'"),
              ElementsAre("idx_entities_org_kind on entities"));
  // Column order decides which lookups an index can serve, so it is read by seqno: organization_id
  // leads, and kind narrows within it.
  EXPECT_THAT(texts(conn, "SELECT name FROM pragma_index_info('idx_entities_org_kind') ORDER BY seqno"),
              ElementsAre("organization_id", "kind"));
  EXPECT_EQ(sheet_columns(conn), with_sheet_fields(kVersion1SheetColumns));
  EXPECT_THAT(bookings(conn),
              ElementsAre(Booking{1, "001_init", 1700000000}, Booking{2, "002_sheet_fields", 1700000000}));
  // SQLite keeps this setting per connection and not in the file, so it has to be switched on at
  // opening. The cascades and refusals tested below depend on it.
  EXPECT_EQ(integer(conn, "PRAGMA foreign_keys"), 1);
}

TEST(Migrate, Version2FileIsLeftUnwritten) {
  TempDir dir;
  {
    // The block ends both the dossier and its clock before the file is opened again. Bookings made
    // here carry 1000, whereas anything booked by the later opening would carry 2000.
    tessel_test::TestSources at(1000);
    ASSERT_TRUE(Dossier::create(dir.path()));
  }
  std::int64_t schema_before = 0;
  {
    Connection conn = raw_connection(dir);
    // SQLite raises schema_version whenever the schema changes. It is read through a raw
    // connection, so no migration can run before the value is noted.
    schema_before = integer(conn, "PRAGMA schema_version");
  }
  tessel_test::TestSources later(2000);
  auto dossier = Dossier::open(dir.path());
  ASSERT_TRUE(dossier) << dossier.error().text();
  Connection& conn = tessel_storage::DossierConnection::of(*dossier);
  // The counter covers rows written since this connection was opened, so it includes the work of
  // Dossier::open itself. Schema statements do not add to it, hence the separate comparison of
  // schema_version.
  EXPECT_EQ(sqlite3_total_changes(conn.handle()), 0);
  EXPECT_EQ(integer(conn, "PRAGMA schema_version"), schema_before);
  EXPECT_THAT(bookings(conn), ElementsAre(Booking{1, "001_init", 1000}, Booking{2, "002_sheet_fields", 1000}));
}

TEST(Migrate, Version1FileGetsOnlyTheSheetFieldsAndTheirDefaults) {
  TempDir dir;
  make_version_1_file(dir);
  tessel_test::TestSources at(3000);
  auto dossier = Dossier::open(dir.path());
  ASSERT_TRUE(dossier) << dossier.error().text();
  Connection& conn = tessel_storage::DossierConnection::of(*dossier);
  // The first booking keeps its 100, so script 001 was neither run nor booked again. Only the
  // second one takes the clock's 3000.
  EXPECT_THAT(bookings(conn), ElementsAre(Booking{1, "001_init", 100}, Booking{2, "002_sheet_fields", 3000}));
  EXPECT_EQ(sheet_columns(conn), with_sheet_fields(kVersion1SheetColumns));
  // An empty title gives "[]" from the added brackets, the two JSON columns add "[]" each, and the
  // untouched body follows: "[][][]# fiche". A NULL in one of the columns would make the whole
  // concatenation NULL.
  EXPECT_THAT(texts(conn,
                    "SELECT '[' || title || ']' || exceptions_json || decisions_json || body_markdown "
                    "FROM mission_sheets"),
              ElementsAre("[][][]# fiche"));
}

// The two cases show what decides where migration starts. An existing schema_migrations table,
// even without rows, leads straight to script 002, which then misses mission_sheets. Without that
// table script 001 runs, and stops at the organizations table already present.
TEST(Migrate, DamagedFilesReportTheFailingStatement) {
  struct Case {
    const char* name;
    const char* setup;  // run on the empty file before migrating
    const char* error;
  } cases[] = {
      {"booking table alone: script 002 finds no sheets table",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER NOT NULL)",
       "sqlite : no such table: mission_sheets"},
      {"tables without the booking table: script 001 meets its first table",
       "CREATE TABLE organizations (id TEXT PRIMARY KEY)", "sqlite : table organizations already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      Connection conn = raw_connection(dir);
      ASSERT_TRUE(conn.execute(c.setup));
    }
    auto dossier = Dossier::open(dir.path());
    ASSERT_FALSE(dossier);
    EXPECT_EQ(dossier.error().text(), c.error);
    // A raw connection looks at the file without trying to migrate it again. The single table is
    // the one made by the setup, so the failed opening added nothing and removed nothing.
    Connection conn = raw_connection(dir);
    EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 1);
  }
}

// A script that fails part-way must not leave half of itself behind: the file stays at its
// previous version and the next opening migrates it normally.
TEST(Migrate, ScriptFailingMidwayLeavesThePreviousVersion) {
  const auto builtin = tessel_storage::detail::builtin_scripts();
  // The duplicate table comes after the complete init script, so the failure happens once all its
  // tables have been created. Finding 0 tables afterwards therefore proves a rollback and not an
  // early stop.
  const std::string broken_init = std::string(builtin.init) + "\nCREATE TABLE organizations (id TEXT);\n";
  // The first statement succeeds and adds title, and the second one fails. The column list must
  // then be back to version 1, without title.
  const std::string broken_fields =
      "ALTER TABLE mission_sheets ADD COLUMN title TEXT NOT NULL DEFAULT '';\n"
      "ALTER TABLE no_such_table ADD COLUMN x TEXT;\n";
  struct Case {
    const char* name;
    bool start_at_version_1;
    tessel_storage::detail::MigrationScripts scripts;
    const char* error;
    // A new file goes back to 0 tables. A version 1 file keeps the 19 made by script 001, with
    // schema_migrations among them.
    std::int64_t tables_after;  // in sqlite_master
    std::vector<std::string> sheet_columns_after;
  } cases[] = {
      {"script 001 on a new file",
       false,
       {broken_init, builtin.sheet_fields},
       "sqlite : table organizations already exists",
       0,
       {}},
      {"script 002 on a version-1 file",
       true,
       {builtin.init, broken_fields},
       "sqlite : no such table: no_such_table",
       19,
       kVersion1SheetColumns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.start_at_version_1) {
      make_version_1_file(dir);
    } else {
      // The returned connection is dropped at the end of the statement, so this branch only opens
      // and configures the database and creates no table.
      raw_connection(dir);
    }
    std::vector<Booking> before;
    {
      Connection conn = raw_connection(dir);
      // A new file has no schema_migrations table, and the query in bookings would fail to prepare
      // and fail the test. The same condition guards the comparison below.
      if (c.start_at_version_1) before = bookings(conn);
      // The scripts are passed in here so that a broken one can be used. The later Dossier::open
      // runs the built-in ones on the same file.
      auto migrated = tessel_storage::detail::migrate_with(conn, c.scripts);
      ASSERT_FALSE(migrated);
      EXPECT_EQ(migrated.error().text(), c.error);
      // Autocommit is back on only when no transaction is left open. Otherwise the checks below
      // would read uncommitted state instead of what the file keeps.
      EXPECT_TRUE(conn.autocommit());
      EXPECT_EQ(integer(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), c.tables_after);
      EXPECT_EQ(sheet_columns(conn), c.sheet_columns_after);
      if (c.start_at_version_1) {
        EXPECT_EQ(bookings(conn), before);
      }
    }
    // The failed connection is closed by now. Both starting points must reach version 2 with the
    // full column list, which a leftover table or title column would prevent.
    tessel_test::TestSources at(4000);
    auto dossier = Dossier::open(dir.path());
    ASSERT_TRUE(dossier) << dossier.error().text();
    EXPECT_EQ(integer(tessel_storage::DossierConnection::of(*dossier), "SELECT MAX(version) FROM schema_migrations"),
              2);
    EXPECT_EQ(sheet_columns(tessel_storage::DossierConnection::of(*dossier)), with_sheet_fields(kVersion1SheetColumns));
  }
}

// A row replaced with INSERT OR REPLACE is deleted and inserted again. A contract may be replaced
// while a run refers to it, because SQLite checks the reference at the end of the statement, when
// the id exists again. Replacing an entity still triggers the cascade, so its capability row goes
// and is not restored.
TEST(Schema, ConstraintsHoldAsDeclared) {
  // Parents come before the rows that refer to them: organisation, entity, capability, contract,
  // run, event. A capability shares the id of its entity row, here E1. The link to E2 and the
  // passport for A1 are accepted although no such rows exist, so those columns are not tied to
  // stored entities.
  const char* base =
      "INSERT INTO organizations (id, name, created_at) VALUES ('O1', 'Org', 1);"
      "INSERT INTO entities VALUES ('E1', 'O1', 'capability', 'Cap', '{}', 1, 1);"
      "INSERT INTO capabilities (id, organization_id, expected_result, quality_level, dependency_json) "
      "  VALUES ('E1', 'O1', 'r', 'q', '{}');"
      "INSERT INTO exercise_contracts VALUES ('C1', 'O1', 'E1', 'human_takeover', '{}', 1, 'h', NULL, 1);"
      "INSERT INTO exercise_runs VALUES ('R1', 'C1', 'O1', 'draft', NULL, NULL, NULL);"
      "INSERT INTO exercise_events VALUES ('V1', 'R1', 'technical', 1, '{}');"
      "INSERT INTO links VALUES ('L1', 'O1', 'E1', 'E2', 'uses', 'established', '', 1);"
      "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
      "  created_at) VALUES ('S1', 'O1', 'E1', 1, '#', 'h', 1);"
      "INSERT INTO passports VALUES ('P1', 'O1', 'A1', 1, '{}', 'h', 1);";
  // Cases about a detail table first insert the matching entity row, so that the refusal comes
  // from the CHECK under test and not from a missing parent.
  struct Case {
    const char* name;
    const char* sql;
    const char* error;            // prefix of the error text; nullptr when the statement succeeds
    const char* check = nullptr;  // then this count …
    std::int64_t expected = 0;    // … must give this
  } cases[] = {
      {"entity kind outside the eight words", "INSERT INTO entities VALUES ('E2', 'O1', 'widget', 'n', '{}', 1, 1)",
       "sqlite : CHECK constraint failed: kind IN"},
      {"link status outside the three words",
       "INSERT INTO links VALUES ('L2', 'O1', 'E1', 'E3', 'uses', 'maybe', '', 1)",
       "sqlite : CHECK constraint failed: status IN"},
      {"proof status",
       "INSERT INTO entities VALUES ('P', 'O1', 'proof', 'n', '{}', 1, 1);"
       "INSERT INTO proofs (id, organization_id, status, subject_id, observed_at) "
       "VALUES ('P', 'O1', 'guessed', 'E1', 1)",
       "sqlite : CHECK constraint failed: status IN"},
      {"source kind",
       "INSERT INTO entities VALUES ('S', 'O1', 'source', 'n', '{}', 1, 1);"
       "INSERT INTO sources (id, organization_id, kind, locator) VALUES ('S', 'O1', 'ftp', 'x')",
       "sqlite : CHECK constraint failed: kind IN"},
      {"capability selected flag",
       "INSERT INTO entities VALUES ('E4', 'O1', 'capability', 'n', '{}', 1, 1);"
       "INSERT INTO capabilities VALUES ('E4', 'O1', 'r', 'q', NULL, NULL, '{}', 2)",
       "sqlite : CHECK constraint failed: selected IN"},
      {"role without id", "INSERT INTO roles (id, organization_id, responsibility) VALUES (NULL, 'O1', 'r')",
       "sqlite : CHECK constraint failed: id NOT NULL"},
      {"contract kind", "INSERT INTO exercise_contracts VALUES ('C2', 'O1', 'E1', 'drill', '{}', 1, 'h', NULL, 1)",
       "sqlite : CHECK constraint failed: kind IN"},
      {"run state", "INSERT INTO exercise_runs VALUES ('R2', 'C1', 'O1', 'paused', NULL, NULL, NULL)",
       "sqlite : CHECK constraint failed: state IN"},
      {"event lane", "INSERT INTO exercise_events VALUES ('V2', 'R1', 'audit', 1, '{}')",
       "sqlite : CHECK constraint failed: lane IN"},
      {"same link key under another id", "INSERT INTO links VALUES ('L2', 'O1', 'E1', 'E2', 'uses', 'proposal', '', 2)",
       "sqlite : UNIQUE constraint failed: links.organization_id, links.src_id, links.dst_id, links.rel_type"},
      {"same sheet version",
       "INSERT INTO mission_sheets (id, organization_id, capability_id, version, "
       "body_markdown, content_hash, created_at) VALUES ('S2', 'O1', 'E1', 1, '#', 'h', 2)",
       "sqlite : UNIQUE constraint failed: mission_sheets.capability_id, mission_sheets.version"},
      {"same passport version", "INSERT INTO passports VALUES ('P2', 'O1', 'A1', 1, '{}', 'h', 2)",
       "sqlite : UNIQUE constraint failed: passports.asset_id, passports.version"},
      {"entity of no stored organisation", "INSERT INTO entities VALUES ('E5', 'O9', 'role', 'n', '{}', 1, 1)",
       "sqlite : FOREIGN KEY constraint failed"},
      {"run of no stored contract", "INSERT INTO exercise_runs VALUES ('R3', 'C9', 'O1', 'draft', NULL, NULL, NULL)",
       "sqlite : FOREIGN KEY constraint failed"},
      {"deleting a contract that a run references", "DELETE FROM exercise_contracts WHERE id = 'C1'",
       "sqlite : FOREIGN KEY constraint failed"},
      {"deleting a run deletes its events", "DELETE FROM exercise_runs WHERE id = 'R1'", nullptr,
       "SELECT COUNT(*) FROM exercise_events", 0},
      {"replacing a referenced contract in one statement",
       "INSERT OR REPLACE INTO exercise_contracts VALUES ('C1', 'O1', 'E1', 'substitution', '{}', 2, 'h', NULL, 5)",
       nullptr, "SELECT COUNT(*) FROM exercise_runs WHERE contract_id = 'C1'", 1},
      {"replacing an entity row removes its detail row",
       "INSERT OR REPLACE INTO entities VALUES ('E1', 'O1', 'capability', 'Cap', '{}', 1, 2)", nullptr,
       "SELECT COUNT(*) FROM capabilities", 0},
      {"deleting the organisation removes its entities and their details", "DELETE FROM organizations", nullptr,
       "SELECT (SELECT COUNT(*) FROM entities) + (SELECT COUNT(*) FROM capabilities)", 0},
      {"a proof's limits default to the empty text",
       "INSERT INTO entities VALUES ('P', 'O1', 'proof', 'n', '{}', 1, 1);"
       "INSERT INTO proofs (id, organization_id, status, subject_id, observed_at) VALUES ('P', 'O1', 'tested', 'E1', "
       "1)",
       nullptr, "SELECT COUNT(*) FROM proofs WHERE limits = ''", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case gets a new dossier, since several of them delete or replace rows that others need.
    auto dossier = Dossier::create(dir.path());
    ASSERT_TRUE(dossier) << dossier.error().text();
    Connection& conn = tessel_storage::DossierConnection::of(*dossier);
    // The shared rows must be accepted as they stand, so a later failure can only come from the
    // SQL of the case.
    ASSERT_TRUE(conn.execute_script(base));
    auto ran = conn.execute_script(c.sql);
    if (c.error != nullptr) {
      ASSERT_FALSE(ran);
      // The SQL error is wrapped in a StorageError because the expected texts are written in that
      // form. Comparing the beginning is enough: for a CHECK, SQLite goes on with the rest of the
      // expression, such as the list of permitted words.
      EXPECT_THAT(tessel_storage::StorageError(ran.error()).text(), StartsWith(c.error));
    } else {
      ASSERT_TRUE(ran) << ran.error().text();
      EXPECT_EQ(integer(conn, c.check), c.expected);
    }
  }
}

}  // namespace
