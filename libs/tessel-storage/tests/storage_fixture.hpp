/*
 * DossierTest gives each test its own dossier and hands out both the public object and its raw
 * connection, so a test can act through the one and look through the other. The free helpers read
 * or change the database with plain SQLite calls on that connection. The record builders touch no
 * database: they return values that all belong to kOrg, which a test then saves or compares.
 * expect_same_bundle closes the circle by comparing a whole loaded snapshot with the one expected.
 */
#pragma once

// A fresh dossier in a temporary folder, a clock and random source that the test controls,
// raw SQL for arranging rows that the library would never write, and a dump of every table
// for checking that a failed operation left the database exactly as it was.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "dossier_ops.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/types.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "tessel_test/sources.hpp"
#include "tessel_test/temp_dir.hpp"

namespace storage_test {

namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_test::TempDir;
using tessel_test::TestSources;

// The result is taken without a check, so the text has to be a valid identifier; meant for
// literals in tests.
inline EntityId id(std::string_view text) { return EntityId::parse(std::string(text)).value(); }
inline OrganizationId org_id(std::string_view text) { return OrganizationId::parse(std::string(text)).value(); }

// Every table, every row in rowid order, every value with its storage class.
inline std::string dump_tables(tessel_storage::sql::Connection& conn) {
  // Still owned by `conn`; only the statements prepared below are finalized here.
  sqlite3* db = conn.handle();
  std::string out;
  sqlite3_stmt* tables = nullptr;
  // Sorted by name, so that two dumps of the same content are equal whatever order the tables were
  // created in.
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &tables, nullptr);
  while (sqlite3_step(tables) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
    out += "== " + name + "\n";
    sqlite3_stmt* rows = nullptr;
    // `*` alone would leave out a rowid that no column stands for; with it, a row deleted and
    // inserted again under another rowid shows up as a difference.
    sqlite3_prepare_v2(db, fmt::format("SELECT rowid, * FROM \"{}\" ORDER BY rowid", name).c_str(), -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows); ++c) {
        // The prefix keeps apart values that print alike: the integer 1 gives "i:1|" and the text
        // 1 gives "t:1|".
        switch (sqlite3_column_type(rows, c)) {
          case SQLITE_NULL:
            out += "NULL";
            break;
          case SQLITE_INTEGER:
            out += fmt::format("i:{}", sqlite3_column_int64(rows, c));
            break;
          case SQLITE_FLOAT:
            out += fmt::format("f:{}", sqlite3_column_double(rows, c));
            break;
          // Text and blobs both come here. The length is passed along, so a value with a NUL byte
          // inside is not cut at it.
          default:
            out += "t:";
            out.append(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                       static_cast<std::size_t>(sqlite3_column_bytes(rows, c)));
        }
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(rows);
  }
  sqlite3_finalize(tables);
  return out;
}

// A failed ASSERT returns from this function only: the test is marked as failed but goes on after
// the call.
inline void exec(tessel_storage::sql::Connection& conn, std::string_view sql) {
  char* message = nullptr;
  // Copied into a std::string because a string_view need not end in the NUL that sqlite3_exec
  // looks for.
  int rc = sqlite3_exec(conn.handle(), std::string(sql).c_str(), nullptr, nullptr, &message);
  ASSERT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
  sqlite3_free(message);
}

// The first column of the first row, as text ("NULL" for a null).
inline std::string scalar(tessel_storage::sql::Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), std::string(sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return std::string("prepare failed: ") + sqlite3_errmsg(conn.handle());
  }
  // A missing row and a statement that does not prepare both come back as text, so a caller's
  // comparison fails with the reason in its output.
  std::string out = "no row";
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    // The text is copied into `out` before the statement is finalized, since SQLite's pointer does
    // not outlive it.
    out = sqlite3_column_type(stmt, 0) == SQLITE_NULL ? "NULL"
                                                      : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

// The table name goes into the statement unquoted, so a condition may follow it: "t WHERE x = 1"
// counts only those rows. If the query fails, scalar() returns words instead of digits and
// std::stoll throws.
inline std::int64_t count(tessel_storage::sql::Connection& conn, std::string_view table) {
  return std::stoll(scalar(conn, fmt::format("SELECT COUNT(*) FROM {}", table)));
}

class DossierTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration: clock_, tmp_, then dossier_, which
  // needs the folder's path. They go in the reverse order, so the dossier is closed before tmp_ is
  // destroyed. Keep dossier_ last.
  DossierTest() : dossier_(tessel_storage::Dossier::create(tmp_.path() / "dossier").value()) {}

  tessel_storage::Dossier& dossier() { return dossier_; }
  // The dossier's own connection and not a second one, so statements run here also see what an
  // open transaction of the dossier has not committed yet.
  tessel_storage::sql::Connection& conn() { return tessel_storage::DossierConnection::of(dossier_); }
  std::string dump() { return dump_tables(tessel_storage::DossierConnection::of(dossier_)); }

  TestSources clock_;  // stands still until a test moves it
  TempDir tmp_;

 private:
  tessel_storage::Dossier dossier_;
};

// ---------------------------------------------------------------------------------------------
// Records for the tests: small, valid, and with every identifier chosen by the test.

inline const OrganizationId kOrg = org_id("01J7PX8M0000000000000000RG");

// The identifier is kOrg at each call, so two calls with different names describe the same
// organisation.
inline types::Organization organization(std::string name = "Org d'essai", std::int64_t created_at = 1000) {
  return types::Organization{kOrg, std::move(name), created_at};
}

inline ex::ExerciseContract contract(const EntityId& contract_id, const EntityId& capability_id) {
  ex::ExerciseContract c;
  c.id = contract_id;
  c.organization_id = kOrg;
  c.capability_id = capability_id;
  c.kind = ex::ExerciseKind::human_takeover;
  c.objective = "Reprendre la mission « essai »";
  // The capability's identifier doubles as the one allowed document, so that the caller has to
  // supply only two identifiers.
  c.allowed_documents = {capability_id};
  c.plan_version = 1;
  // Comes last because the hash is computed from the contract as it stands at this call.
  c.parameters_hash = c.compute_parameters_hash();
  return c;
}

// State and times are taken as given and not checked against each other, so a test can also build
// a run whose times do not suit its state.
inline ex::ExerciseRun run(const EntityId& run_id, const EntityId& contract_id, ex::ExerciseRunState state,
                           std::optional<std::int64_t> started_at = std::nullopt,
                           std::optional<std::int64_t> ended_at = std::nullopt) {
  ex::ExerciseRun r;
  r.id = run_id;
  r.contract_id = contract_id;
  r.organization_id = kOrg;
  r.state = state;
  r.started_at = started_at;
  r.ended_at = ended_at;
  return r;
}

inline ex::ExerciseEvent event(const EntityId& event_id, const EntityId& run_id, ex::EventLane lane, std::int64_t at,
                               const tessel_core::json::Value& payload) {
  return ex::ExerciseEvent{event_id, run_id, lane, at, tessel_core::json::CompactText(payload)};
}

// Two snapshots are the same when every list and index is: their JSON covers all of it.
inline void expect_same_bundle(const tessel_core::bundle::DemoBundle& actual,
                               const tessel_core::bundle::DemoBundle& expected) {
  // Comparing list by list first makes a failure name the part that differs.
  EXPECT_EQ(actual.organization, expected.organization);
  EXPECT_EQ(actual.capabilities, expected.capabilities);
  EXPECT_EQ(actual.roles, expected.roles);
  EXPECT_EQ(actual.know_hows, expected.know_hows);
  EXPECT_EQ(actual.digital_assets, expected.digital_assets);
  EXPECT_EQ(actual.technical_dependencies, expected.technical_dependencies);
  EXPECT_EQ(actual.documents, expected.documents);
  EXPECT_EQ(actual.sources, expected.sources);
  EXPECT_EQ(actual.proofs, expected.proofs);
  EXPECT_EQ(actual.links, expected.links);
  EXPECT_EQ(actual.contracts, expected.contracts);
  EXPECT_EQ(actual.runs, expected.runs);
  EXPECT_EQ(actual.events, expected.events);
  EXPECT_EQ(actual.serialize(), expected.serialize());
}

}  // namespace storage_test
