/*
 * Checks which rows a bundle write leaves in the SQLite tables and what a load gives back. The
 * tests seed or persist through the fixture's dossier(), then read the tables over conn() with
 * scalar, count and dump. Expected values come from demo_world() or the hand-made small_bundle(),
 * and in_load_order puts the demo in the order a load returns. The two failure tests compare dumps
 * taken before and after the write, then seed again to show that the same connection still works.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dossier_ops.hpp"
#include "storage_fixture.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/json.hpp"

namespace {

using namespace storage_test;
using tessel_core::bundle::DemoBundle;
using tessel_core::json::Value;
namespace st = tessel_storage;

// The demo as the load gives it back: each entity list by its row's time, then identifier;
// events by time, then identifier; links and runs as written.
DemoBundle in_load_order(DemoBundle b) {
  // Compares (time, identifier) pairs, so the identifier decides only between equal times. For
  // lists sorted with one constant time, such as the roles below, the result is plain identifier
  // order.
  auto sort_by = [](auto& list, auto time) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& x, const auto& y) {
      return std::pair(time(x), x.id.str()) < std::pair(time(y), y.id.str());
    });
  };
  // Records sorted with this value are stored under the organization's creation time:
  // ColumnsTakeTheRecordsValues finds 777 on the row of a source whose organization was created at
  // 777.
  const std::int64_t org_time = b.organization.created_at;
  auto org = [org_time](const auto&) { return org_time; };
  sort_by(b.capabilities, [](const types::Capability& c) { return c.created_at; });
  sort_by(b.roles, org);
  sort_by(b.know_hows, org);
  sort_by(b.digital_assets, org);
  sort_by(b.technical_dependencies, org);
  sort_by(b.documents, org);
  sort_by(b.sources, org);
  sort_by(b.proofs, [](const types::Proof& p) { return p.observed_at; });
  sort_by(b.events, [](const ex::ExerciseEvent& e) { return e.at; });
  // Must follow the last sort, because the sorts move records to new positions in their lists.
  b.rebuild_indexes();
  return b;
}

// The inner query fixes the order in which the kinds are joined. group_concat over no rows gives
// NULL, which COALESCE turns into empty text so that scalar has a text to read.
std::string kind_counts(st::sql::Connection& conn) {
  return scalar(conn,
                "SELECT COALESCE(group_concat(kind || '=' || n, ','), '') FROM "
                "(SELECT kind, COUNT(*) AS n FROM entities GROUP BY kind ORDER BY kind)");
}

std::string expected_kind_counts(const DemoBundle& b) {
  // Kept in alphabetical order of the kind, since the result is compared as one string with a
  // query that orders by kind. A new kind has to go in at its sorted place.
  std::vector<std::pair<std::string, std::size_t>> counts = {
      {"capability", b.capabilities.size()},
      {"digital_asset", b.digital_assets.size()},
      {"document", b.documents.size()},
      {"know_how", b.know_hows.size()},
      {"proof", b.proofs.size()},
      {"role", b.roles.size()},
      {"source", b.sources.size()},
      {"technical_dependency", b.technical_dependencies.size()},
  };
  std::string out;
  for (const auto& [kind, n] : counts) {
    // GROUP BY gives no row for a kind without entities, so a zero must not appear here either.
    // Two roles and one source give "role=2,source=1".
    if (n == 0) continue;
    if (!out.empty()) out += ',';
    out += kind + "=" + std::to_string(n);
  }
  return out;
}

class SnapshotWriteTest : public DossierTest {};

TEST_F(SnapshotWriteTest, TheFirstSeedWritesTheDemoWorldAndOneAuditRow) {
  const DemoBundle demo = tessel_core::demo::demo_world();
  auto seeded = st::seed_atelier_corvel(dossier());
  ASSERT_TRUE(seeded.has_value()) << seeded.error().text();
  // The seed that writes returns the demo in its original order, so no in_load_order here; a seed
  // that finds the demo already stored returns the loaded order.
  expect_same_bundle(*seeded, demo);

  EXPECT_EQ(kind_counts(conn()), expected_kind_counts(demo));
  EXPECT_EQ(count(conn(), "organizations"), 1);
  EXPECT_EQ(count(conn(), "capabilities"), static_cast<std::int64_t>(demo.capabilities.size()));
  EXPECT_EQ(count(conn(), "roles"), static_cast<std::int64_t>(demo.roles.size()));
  EXPECT_EQ(count(conn(), "sources"), static_cast<std::int64_t>(demo.sources.size()));
  EXPECT_EQ(count(conn(), "proofs"), static_cast<std::int64_t>(demo.proofs.size()));
  EXPECT_EQ(count(conn(), "links"), static_cast<std::int64_t>(demo.links.size()));
  EXPECT_EQ(count(conn(), "exercise_contracts"), static_cast<std::int64_t>(demo.contracts.size()));
  EXPECT_EQ(count(conn(), "exercise_runs"), static_cast<std::int64_t>(demo.runs.size()));
  EXPECT_EQ(count(conn(), "exercise_events"), static_cast<std::int64_t>(demo.events.size()));

  ASSERT_EQ(count(conn(), "audit_events"), 1);
  const std::string org = demo.organization.id.str();
  // quote() turns the missing prev_hash into the text NULL. Without it, joining a NULL with ||
  // would make the whole result NULL. The doubled braces in the format string stand for a literal
  // {} as the scope.
  EXPECT_EQ(scalar(conn(),
                   "SELECT organization_id || '|' || at || '|' || actor || '|' || action || '|' || scope_json "
                   "|| '|' || quote(prev_hash) || '|' || hash FROM audit_events"),
            fmt::format("{}|{}|opérateur|seed_atelier_corvel|{{}}|NULL|{}", org, clock_.now(),
                        tessel_core::ids::sha256_bytes("seed:" + org)));
  // Five characters of "seed:" plus a 26-character identifier make 31, which pins the length of
  // the text that is hashed.
  EXPECT_EQ(("seed:" + org).size(), 31u);
  EXPECT_TRUE(EntityId::parse(scalar(conn(), "SELECT id FROM audit_events")).has_value());
}

TEST_F(SnapshotWriteTest, ASecondSeedWritesNothingAndLoadsTheStoredDemo) {
  ASSERT_TRUE(st::seed_atelier_corvel(dossier()).has_value());
  const std::string before = dump();
  // Moves the clock an hour on, so that a row written by the second seed with the current time
  // would differ from the first dump.
  clock_.set(clock_.now() + 3600);
  auto again = st::seed_atelier_corvel(dossier());
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(dump(), before);
  expect_same_bundle(*again, in_load_order(tessel_core::demo::demo_world()));
}

TEST_F(SnapshotWriteTest, TheSeededFileLoadsBackEqualToTheDemo) {
  ASSERT_TRUE(st::seed_atelier_corvel(dossier()).has_value());
  // Reads through a second Dossier on the same path, so the comparison rests on what reached the
  // file and not on the bundle the seed returned.
  auto reopened = st::Dossier::open(tmp_.path() / "dossier");
  ASSERT_TRUE(reopened.has_value());
  auto loaded = reopened->load_bundle();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  expect_same_bundle(*loaded, in_load_order(tessel_core::demo::demo_world()));
}

TEST_F(SnapshotWriteTest, TheSeedLooksForTheExactName) {
  // A name that differs only in letter case is not taken for the demo. The seed therefore still
  // writes, leaving two organizations and one audit row.
  exec(conn(),
       "INSERT INTO organizations (id, name, created_at) VALUES ('01J7PX8M0000000000000000RG', "
       "'atelier corvel', 1)");
  ASSERT_TRUE(st::seed_atelier_corvel(dossier()).has_value());
  EXPECT_EQ(count(conn(), "organizations"), 2);
  EXPECT_EQ(count(conn(), "audit_events"), 1);
}

// Fails half-way through the snapshot, after every entity row was written.
TEST_F(SnapshotWriteTest, AFailedSnapshotLeavesNoRowAndTheNextSeedWritesEverything) {
  DemoBundle broken = tessel_core::demo::demo_world();
  // The added run points at an identifier that has no row, so its insert breaks a foreign key
  // while the rest of the demo is valid.
  broken.runs.push_back(
      run(id("01J7PX8M00000000000000RVN9"), id("01J7PX8M000000000000N0C0N1"), ex::ExerciseRunState::draft));
  const std::string before = dump();
  auto written = dossier().persist_bundle(broken);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "sqlite : FOREIGN KEY constraint failed");
  // Autocommit is back on only when no transaction is left open. The dump runs on the same
  // connection and would show uncommitted rows, so its equality proves that they were undone.
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(dump(), before);

  auto seeded = st::seed_atelier_corvel(dossier());
  ASSERT_TRUE(seeded.has_value()) << seeded.error().text();
  EXPECT_EQ(count(conn(), "audit_events"), 1);
  EXPECT_EQ(kind_counts(conn()), expected_kind_counts(*seeded));
}

// The database cannot grow: the write fails inside SQLite, not in a constraint.
TEST_F(SnapshotWriteTest, AFullDatabaseRollsTheSnapshotBack) {
  const std::string before = dump();
  // Capping the file at its present page count makes SQLite refuse the first write that needs a
  // new page.
  const std::string pages = scalar(conn(), "PRAGMA page_count");
  exec(conn(), "PRAGMA max_page_count = " + pages);
  auto seeded = st::seed_atelier_corvel(dossier());
  ASSERT_FALSE(seeded.has_value());
  EXPECT_EQ(seeded.error().text(), "sqlite : database or disk is full");
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(dump(), before);

  // The cap belongs to this connection and outlives the failed write, so it has to be raised
  // before the retry.
  exec(conn(), "PRAGMA max_page_count = 1000000");
  EXPECT_TRUE(st::seed_atelier_corvel(dossier()).has_value());
}

// Builds a bundle in which each optional column is seen empty, and two of them also filled. The
// first capability leaves its delay and validation owner unset, the second sets both.
DemoBundle small_bundle() {
  DemoBundle b;
  b.organization = organization("Petite", 777);
  types::Capability c;
  c.id = id("01J7PX8M00000000000000CAP1");
  c.organization_id = kOrg;
  c.name = "Mission";
  c.dependency = tessel_core::expr::DependencyExpr::leaf(id("01J7PX8M00000000000000RWN1"), true);
  c.selected_for_dashboard = false;
  c.created_at = 11;
  c.updated_at = 12;
  b.capabilities.push_back(c);
  // push_back stored a copy, so changing c now leaves the first capability alone. The second keeps
  // its name, dependency and times.
  c.id = id("01J7PX8M00000000000000CAP2");
  c.max_delay_secs = -5;
  // The bundle holds no role with this identifier, and persisting it still succeeds: this column
  // does not need a matching role row.
  c.validation_owner_role_id = id("01J7PX8M00000000000000RWN1");
  c.selected_for_dashboard = true;
  b.capabilities.push_back(c);
  types::Proof p;
  p.id = id("01J7PX8M00000000000000PRF1");
  p.organization_id = kOrg;
  p.status = types::ProofStatus::tested;
  // c now carries the second capability's identifier, so the proof is about that one.
  p.subject_id = c.id;
  p.observed_at = 99;
  b.proofs.push_back(p);
  types::Source s;
  s.id = id("01J7PX8M00000000000000SRC1");
  s.organization_id = kOrg;
  s.name = "source";
  s.kind = types::SourceKind::twin_import;
  s.locator = "/srv";
  s.authorized = true;
  b.sources.push_back(s);
  auto link = [](std::string_view link_id, std::string note) {
    return types::Link{id(link_id),
                       kOrg,
                       id("01J7PX8M00000000000000CAP1"),
                       id("01J7PX8M00000000000000CAP2"),
                       "documents",
                       types::LinkStatus::established,
                       std::move(note),
                       5};
  };
  // Both links share source, target and relation and differ only in identifier and note, which is
  // what sets off the replacement checked in ColumnsTakeTheRecordsValues.
  b.links = {link("01J7PX8M00000000000000W1N1", ""), link("01J7PX8M00000000000000W1N2", "la seconde")};
  b.rebuild_indexes();
  return b;
}

TEST_F(SnapshotWriteTest, ColumnsTakeTheRecordsValues) {
  const DemoBundle b = small_bundle();
  ASSERT_TRUE(dossier().persist_bundle(b).has_value());
  // quote() keeps NULL visible and puts text in quotes, so an unset field cannot pass for an empty
  // one. The flag is stored as 0 or 1, and the dependency as the JSON that json::write gives.
  EXPECT_EQ(scalar(conn(),
                   "SELECT group_concat(quote(max_delay_secs) || ',' || quote(validation_owner_role_id) || ',' "
                   "|| selected || ',' || dependency_json, ' ; ') FROM (SELECT * FROM capabilities ORDER BY id)"),
            "NULL,NULL,0," + tessel_core::json::write(b.capabilities[0].dependency) +
                " ; -5,'01J7PX8M00000000000000RWN1',1," + tessel_core::json::write(b.capabilities[1].dependency));
  EXPECT_EQ(scalar(conn(),
                   "SELECT name || ',' || created_at || ',' || updated_at FROM entities WHERE kind = 'capability' "
                   "ORDER BY id LIMIT 1"),
            "Mission,11,12");
  // A proof has no name of its own, so its entity row gets one built from the status. Its
  // observation time, 99, serves as both creation and update time. The proofs table spells the
  // same status in lower case.
  EXPECT_EQ(scalar(conn(), "SELECT name || ',' || created_at || ',' || updated_at FROM entities WHERE kind = 'proof'"),
            "preuve:Tested,99,99");
  EXPECT_EQ(scalar(conn(),
                   "SELECT quote(source_id) || quote(exercise_id) || quote(reviewer_role_id) || "
                   "quote(content_hash) || status FROM proofs"),
            "NULLNULLNULLNULLtested");
  // The final "10" is two flags side by side, authorized 1 and watch 0, not the number ten.
  EXPECT_EQ(scalar(conn(),
                   "SELECT e.name || ',' || e.created_at || '|' || s.kind || ',' || quote(s.last_seen_hash) || ',' || "
                   "s.authorized || s.watch FROM entities e JOIN sources s ON e.id = s.id"),
            "source,777|twin_import,NULL,10");
  // Same source, target and relation: the later link replaces the earlier one.
  EXPECT_EQ(scalar(conn(), "SELECT group_concat(id || ':' || quote(note)) FROM links"),
            "01J7PX8M00000000000000W1N2:'la seconde'");
  EXPECT_EQ(scalar(conn(), "SELECT payload_json FROM entities WHERE kind = 'source'"), b.sources[0].serialize());
}

TEST_F(SnapshotWriteTest, AnEmptyNoteIsTheEmptyTextAndAReusedIdentifierDropsTheEarlierDetailRow) {
  DemoBundle b = small_bundle();
  // With both links present the second would replace the first, and the empty note under test
  // would be gone.
  b.links.pop_back();
  // A role that takes the identifier of the source: the source's detail row goes with its entity row.
  types::Role r;
  r.id = b.sources[0].id;
  r.organization_id = kOrg;
  r.display_name = "usurpateur";
  b.roles.push_back(r);
  ASSERT_TRUE(dossier().persist_bundle(b).has_value());
  EXPECT_EQ(scalar(conn(), "SELECT quote(note) FROM links"), "''");
  // Roles are written before sources, so the source is the later entity row and keeps its detail.
  EXPECT_EQ(scalar(conn(), "SELECT kind FROM entities WHERE id = '01J7PX8M00000000000000SRC1'"), "source");
  EXPECT_EQ(count(conn(), "sources"), 1);
  // The role was written first under the shared identifier. When the source took over the entity
  // row, the role's detail row went with the old one.
  EXPECT_EQ(count(conn(), "roles"), 0);
}

}  // namespace
