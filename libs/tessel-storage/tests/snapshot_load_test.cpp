/*
 * Tests reading a whole dossier into one bundle: which rows are accepted, which error a bad row
 * gives, the order of the lists, and that a load sees a single state of the file. The fixture
 * stores a small valid dossier, and the tests change it with SQL or further saves before loading
 * it. Bad values need SQLite's CHECK and foreign key enforcement switched off, and the place of
 * those switches relative to savepoints matters. The last test uses a second connection to write
 * in the middle of a load.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "dossier_ops.hpp"
#include "storage_fixture.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"

namespace {

using namespace storage_test;
using tessel_core::json::Value;
namespace json = tessel_core::json;
namespace st = tessel_storage;

// These have to be valid ULIDs. That alphabet has no I, L, O or U, so C0N1 contains a zero and
// W1NK a one.
const EntityId kCap = id("01J7PX8M00000000000000CAP1");
const EntityId kRole = id("01J7PX8M00000000000000RWN1");
const EntityId kContract = id("01J7PX8M00000000000000C0N1");
const EntityId kRun = id("01J7PX8M00000000000000RVN1");
const EntityId kEvent = id("01J7PX8M00000000000000EV01");
const EntityId kLink = id("01J7PX8M00000000000000W1NK");

// Both timestamps take the given time. The same arguments give an equal value, so tests rebuild
// the capability they expect.
types::Capability capability(const EntityId& cap_id, std::int64_t created_at, std::string name) {
  types::Capability c;
  c.id = cap_id;
  c.organization_id = kOrg;
  c.name = std::move(name);
  c.expected_result = "un résultat";
  c.quality_level = "standard";
  c.dependency = tessel_core::expr::DependencyExpr::leaf(kRole, true);
  c.selected_for_dashboard = true;
  c.created_at = created_at;
  c.updated_at = created_at;
  return c;
}

types::Role role(const EntityId& role_id) {
  types::Role r;
  r.id = role_id;
  r.organization_id = kOrg;
  r.display_name = "Oriel (créateur)";
  r.responsibility = "tout";
  return r;
}

// One valid row in every table that the load reads.
class SnapshotLoadTest : public DossierTest {
 protected:
  // The organisation goes in first because the other rows refer to it. The checks are EXPECT
  // forms, since the ASSERT forms return from the function and cannot be used in a constructor.
  SnapshotLoadTest() {
    exec(conn(), "INSERT INTO organizations (id, name, created_at) VALUES ('01J7PX8M0000000000000000RG', 'Org', 1)");
    const types::Capability c = capability(kCap, 10, "Mission");
    // The name and times go in twice: as columns of the row, and inside the serialised payload
    // from which the capability is rebuilt.
    EXPECT_TRUE(st::insert_entity(conn(), c.id.str(), kOrg.str(), "capability", c.name, c.serialize(), 10, 10));
    const types::Role r = role(kRole);
    EXPECT_TRUE(st::insert_entity(conn(), r.id.str(), kOrg.str(), "role", r.display_name, r.serialize(), 1, 1));
    exec(conn(),
         "INSERT INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) VALUES "
         "('01J7PX8M00000000000000W1NK', '01J7PX8M0000000000000000RG', '01J7PX8M00000000000000CAP1', "
         "'01J7PX8M00000000000000RWN1', 'requires', 'established', 'n', 5)");
    session_ =
        ex::ExerciseSession{contract(kContract, kCap),
                            run(kRun, kContract, ex::ExerciseRunState::completed, 50, 60),
                            {event(kEvent, kRun, ex::EventLane::technical, 50, Value{{"message", "exercice démarré"}})},
                            std::nullopt};
    session_.run.outcome = ex::ExerciseOutcome::blank(kRun);
    EXPECT_TRUE(dossier().persist_session(session_));
  }

  // Kept as saved, so that tests can compare a load with it, borrow its valid contract body or
  // save it again.
  ex::ExerciseSession session_;
};

TEST_F(SnapshotLoadTest, ReadsEveryTableBack) {
  auto b = dossier().load_bundle();
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_EQ(b->organization, organization("Org", 1));
  EXPECT_EQ(b->capabilities, (std::vector<types::Capability>{capability(kCap, 10, "Mission")}));
  EXPECT_EQ(b->roles, (std::vector<types::Role>{role(kRole)}));
  ASSERT_EQ(b->links.size(), 1u);
  EXPECT_EQ(b->links[0], (types::Link{kLink, kOrg, kCap, kRole, "requires", types::LinkStatus::established, "n", 5}));
  EXPECT_EQ(b->contracts, (std::vector<ex::ExerciseContract>{session_.contract}));
  EXPECT_EQ(b->runs, (std::vector<ex::ExerciseRun>{session_.run}));
  EXPECT_EQ(b->events, session_.events);
  // The indexes are rebuilt from the lists.
  EXPECT_EQ(b->name_of(kRole), "Oriel (créateur)");
  EXPECT_EQ(b->name_of(kCap), "Mission");
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> arrange;  // run with CHECK constraints and foreign keys off
  std::string expected;
};

// Gives the parser's own message. Text that parses gives an empty string, so a case wrongly built
// on valid JSON fails the comparison instead of reading an error that is not there.
std::string reader_message(const json::ReadResult<Value>& r) { return r ? "" : r.error().message; }

// Most expected messages are taken from the same parsers that the load runs into, so those cases
// fix the prefix and the failing step but not the parser's wording. Entity and contract bodies get
// "json : "; bad identifiers, columns, outcomes and events get "sqlite : "; a missing organisation
// has no prefix.
TEST_F(SnapshotLoadTest, EachFailureShowsBehindItsOwnPrefix) {
  const std::string invalid_id = "identifiant ULID invalide (26 caractères attendus) : ";
  const std::string bad_contract = R"({"id":"01J7PX8M00000000000000C0N1")";
  // Flips one flag in an otherwise valid contract, so the refusal comes from the rule on that flag
  // and not from the shape of the JSON. If the serialised spelling of the flag changed, find would
  // give npos and replace would throw, which stops the test instead of letting it run on an
  // unchanged body.
  const std::string ai_judges = [&] {
    std::string body = session_.contract.serialize();
    const std::string off = "\"ai_may_judge_success\":false";
    body.replace(body.find(off), off.size(), "\"ai_may_judge_success\":true");
    return body;
  }();
  // The case with both a bad outcome and a bad run id shows that the outcome is decoded first.
  // Texts are pasted between SQL quotes, so they must contain no single quote. The wrong-class
  // cases rely on SQLite keeping text such as 'hier' in an INTEGER column. The event run id case
  // makes 27 characters, and its message shows the text as stored, in lower case.
  const ErrorCase cases[] = {
      {"no organisation", {"DELETE FROM organizations"}, "aucune organisation dans le dossier"},
      {"organisation id", {"UPDATE organizations SET id = 'abc'"}, "sqlite : " + invalid_id + "abc"},
      {"organisation time of the wrong class",
       {"UPDATE organizations SET created_at = 'hier'"},
       "sqlite : type de colonne invalide : created_at (index 2) contient TEXT, INTEGER attendu"},
      {"entity payload not JSON",
       {"UPDATE entities SET payload_json = '{\"id\":' WHERE kind = 'role'"},
       "json : " + types::Role::deserialize("{\"id\":").error().message},
      {"entity payload with an unknown role key",
       {"UPDATE entities SET payload_json = '{\"x\":1}' WHERE kind = 'role'"},
       "json : " + types::Role::deserialize("{\"x\":1}").error().message},
      {"entity kind of the wrong class",
       {"UPDATE entities SET kind = x'726f6c65' WHERE kind = 'role'"},
       "sqlite : type de colonne invalide : kind (index 0) contient BLOB, TEXT attendu"},
      {"contract body",
       {"UPDATE exercise_contracts SET body_json = '" + bad_contract + "'"},
       "json : " + ex::ExerciseContract::deserialize(bad_contract).error().message},
      {"contract letting the AI judge",
       {"UPDATE exercise_contracts SET body_json = '" + ai_judges + "'"},
       "json : " + ex::ExerciseContract::deserialize(ai_judges).error().message},
      {"link status",
       {"UPDATE links SET status = 'Established'"},
       "sqlite : " + json::enum_from_value<types::LinkStatus>(Value("Established")).error().message},
      {"link source id", {"UPDATE links SET src_id = 'bad'"}, "sqlite : " + invalid_id + "bad"},
      {"run outcome of spaces",
       {"UPDATE exercise_runs SET outcome_json = '   '"},
       "sqlite : " + ex::ExerciseOutcome::deserialize("   ").error().message},
      {"run outcome reported before its id",
       {"UPDATE exercise_runs SET outcome_json = '[', id = 'bad'"},
       "sqlite : " + ex::ExerciseOutcome::deserialize("[").error().message},
      {"run id", {"UPDATE exercise_runs SET contract_id = 'bad'"}, "sqlite : " + invalid_id + "bad"},
      {"run state",
       {"UPDATE exercise_runs SET state = 'running'"},
       "sqlite : " + json::enum_from_value<ex::ExerciseRunState>(Value("running")).error().message},
      {"run time of the wrong class",
       {"UPDATE exercise_runs SET started_at = 'tôt'"},
       "sqlite : type de colonne invalide : started_at (index 5) contient TEXT, INTEGER attendu"},
      {"event payload not JSON",
       {"UPDATE exercise_events SET payload_json = '{x'"},
       "sqlite : " + reader_message(json::read<Value>("{x"))},
      {"event lane",
       {"UPDATE exercise_events SET lane = 'Technical'"},
       "sqlite : " + json::enum_from_value<ex::EventLane>(Value("Technical")).error().message},
      {"event payload not UTF-8",
       {"UPDATE exercise_events SET payload_json = CAST(x'22ff22' AS TEXT)"},
       "sqlite : texte UTF-8 invalide dans la colonne payload_json (index 4)"},
      {"event payload followed by more text",
       {"UPDATE exercise_events SET payload_json = '{} {}'"},
       "sqlite : " + reader_message(json::read<Value>("{} {}"))},
      {"event payload too deep",
       {"UPDATE exercise_events SET payload_json = '" + std::string(200, '[') + std::string(200, ']') + "'"},
       "sqlite : " + reader_message(json::read<Value>(std::string(200, '[') + std::string(200, ']')))},
      {"event time of the wrong class",
       {"UPDATE exercise_events SET at = 'tôt'"},
       "sqlite : type de colonne invalide : at (index 3) contient TEXT, INTEGER attendu"},
      {"event run id",
       {"UPDATE exercise_events SET run_id = lower(run_id) || 'x'"},
       "sqlite : " + invalid_id + "01j7px8m00000000000000rvn1x"},
      {"entity payload not UTF-8",
       {"UPDATE entities SET payload_json = CAST(x'22ff22' AS TEXT) WHERE kind = 'role'"},
       "sqlite : texte UTF-8 invalide dans la colonne payload_json (index 1)"},
      {"organisation name not UTF-8",
       {"UPDATE organizations SET name = CAST(x'4fff' AS TEXT)"},
       "sqlite : texte UTF-8 invalide dans la colonne name (index 1)"},
      {"missing table", {"DROP TABLE exercise_events"}, "sqlite : no such table: exercise_events"},
  };
  // Set before the first savepoint, because SQLite ignores changes to foreign_keys while a
  // transaction is open, and a savepoint taken outside a transaction opens one. Several cases,
  // such as a changed organisation id, leave references without a target.
  exec(conn(), "PRAGMA foreign_keys = OFF");
  for (const auto& c : cases) {
    // The damage is never committed; the loads see it because they run on this same connection.
    exec(conn(), "SAVEPOINT arrange");
    exec(conn(), "PRAGMA ignore_check_constraints = ON");
    for (const auto& statement : c.arrange) exec(conn(), statement);
    // A load that only checks the events fails with the same words as one that keeps them.
    for (const auto events : {st::JournalEvents::kept, st::JournalEvents::checked_only}) {
      auto loaded = dossier().load_bundle(events);
      ASSERT_FALSE(loaded.has_value()) << c.name;
      EXPECT_EQ(loaded.error().text(), c.expected) << c.name;
    }
    exec(conn(), "ROLLBACK TO arrange");
    exec(conn(), "RELEASE arrange");
    exec(conn(), "PRAGMA ignore_check_constraints = OFF");
  }
  exec(conn(), "PRAGMA foreign_keys = ON");
  // Succeeds only if the cases were undone.
  EXPECT_TRUE(dossier().load_bundle().has_value());
}

TEST_F(SnapshotLoadTest, ToleratedValues) {
  exec(conn(), "PRAGMA ignore_check_constraints = ON");
  exec(conn(), "PRAGMA foreign_keys = OFF");
  // An unknown kind is skipped, a NULL note is empty, an empty outcome is none, any JSON payload
  // loads, and identifiers come back in upper case.
  exec(conn(),
       "INSERT INTO entities (id, organization_id, kind, name, payload_json, created_at, updated_at) VALUES "
       "('01J7PX8M00000000000000XXXX', '01J7PX8M0000000000000000RG', 'widget', 'w', 'not json', 0, 0)");
  exec(conn(), "UPDATE links SET note = NULL, id = lower(id)");
  exec(conn(), "UPDATE exercise_runs SET outcome_json = ''");
  exec(conn(), "UPDATE organizations SET id = lower(id)");
  exec(conn(),
       "INSERT INTO exercise_events (id, run_id, lane, at, payload_json) VALUES "
       "('01j7px8m00000000000000ev02', '01J7PX8M00000000000000RVN1', 'verifier', 70, '[]'), "
       "('01J7PX8M00000000000000EV03', '01J7PX8M00000000000000RVN1', 'verifier', 70, ' 3 ')");
  auto b = dossier().load_bundle();
  ASSERT_TRUE(b.has_value()) << b.error().text();
  // Only the fixture's capability and role: the widget is passed over without its payload, which
  // is not JSON, causing an error.
  EXPECT_EQ(b->capabilities.size() + b->roles.size(), 2u);
  EXPECT_EQ(b->organization.id, kOrg);
  ASSERT_EQ(b->links.size(), 1u);
  EXPECT_EQ(b->links[0].note, "");
  EXPECT_EQ(b->links[0].id, kLink);
  ASSERT_EQ(b->runs.size(), 1u);
  EXPECT_EQ(b->runs[0].outcome, std::nullopt);
  ASSERT_EQ(b->events.size(), 3u);
  // Same time: by the stored text, where upper case sorts before lower case.
  EXPECT_EQ(b->events[1].id.str(), "01J7PX8M00000000000000EV03");
  EXPECT_EQ(b->events[1].payload.text(), "3");
  EXPECT_EQ(b->events[2].id.str(), "01J7PX8M00000000000000EV02");
  EXPECT_EQ(b->events[2].payload.text(), "[]");

  // Only checked, the same rows pass and everything but the events is the same.
  auto without_events = dossier().load_bundle(st::JournalEvents::checked_only);
  ASSERT_TRUE(without_events.has_value()) << without_events.error().text();
  EXPECT_TRUE(without_events->events.empty());
  // With the events emptied on this side, one comparison of the serialised bundles covers all the
  // rest.
  b->events.clear();
  EXPECT_EQ(without_events->serialize(), b->serialize());
}

// Org has the earlier creation time, was inserted first and has the lower identifier, so each of
// these orders would choose it. Entities are not narrowed to the chosen organisation: the second
// one's capability is loaded as well.
TEST_F(SnapshotLoadTest, TheFirstOrganisationNamesTheBundleAndEveryRowIsLoaded) {
  exec(conn(), "INSERT INTO organizations (id, name, created_at) VALUES ('01J7PX8M00000000000000RG02', 'Autre', 2)");
  const types::Capability other = [] {
    types::Capability c = capability(id("01J7PX8M00000000000000CAP2"), 20, "Autre mission");
    c.organization_id = org_id("01J7PX8M00000000000000RG02");
    return c;
  }();
  ASSERT_TRUE(st::insert_entity(conn(), other.id.str(), other.organization_id.str(), "capability", other.name,
                                other.serialize(), 20, 20));
  auto b = dossier().load_bundle();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->organization.name, "Org");
  EXPECT_EQ(b->capabilities.size(), 2u);
}

TEST_F(SnapshotLoadTest, ListOrders) {
  // Call the clock at the fixture's save T. The second session is saved at T + 5 and the first one
  // again at T + 25, so its contract comes last. If the first save counted, T would put it ahead.
  clock_.set(clock_.now() + 10);
  // Entities by creation time, then identifier; the row columns, not the payload, decide.
  const types::Capability late = capability(id("01J7PX8M00000000000000CAP0"), 10, "Tardive");
  const types::Capability early = capability(id("01J7PX8M00000000000000CAP9"), 5, "Précoce");
  ASSERT_TRUE(st::insert_entity(conn(), late.id.str(), kOrg.str(), "capability", late.name, late.serialize(), 10, 10));
  ASSERT_TRUE(st::insert_entity(conn(), early.id.str(), kOrg.str(), "capability", early.name, early.serialize(), 5, 5));

  // A second run, then the first saved again: the first moves behind.
  const EntityId contract2 = id("01J7PX8M00000000000000C0N2");
  const EntityId run2 = id("01J7PX8M00000000000000RVN2");
  clock_.set(clock_.now() - 5);  // the second contract's save is older
  ex::ExerciseSession second{
      contract(contract2, kCap), run(run2, contract2, ex::ExerciseRunState::draft), {}, std::nullopt};
  ASSERT_TRUE(dossier().persist_session(second));
  clock_.set(clock_.now() + 20);
  ASSERT_TRUE(dossier().persist_session(session_));

  auto b = dossier().load_bundle();
  ASSERT_TRUE(b.has_value()) << b.error().text();
  std::vector<std::string> names;
  for (const auto& c : b->capabilities) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Précoce", "Tardive", "Mission"}));
  ASSERT_EQ(b->runs.size(), 2u);
  EXPECT_EQ(b->runs[0].id, run2);
  EXPECT_EQ(b->runs[1].id, kRun);
  ASSERT_EQ(b->contracts.size(), 2u);
  EXPECT_EQ(b->contracts[0].id, contract2);
  EXPECT_EQ(b->contracts[1].id, kContract);

  auto listed = dossier().list_capabilities();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, b->capabilities);
}

TEST_F(SnapshotLoadTest, LinksComeInTheOrderOfTheirLastWrite) {
  exec(conn(),
       "INSERT INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) VALUES "
       "('01J7PX8M00000000000000W1N0', '01J7PX8M0000000000000000RG', '01J7PX8M00000000000000CAP1', "
       "'01J7PX8M00000000000000CAP1', 'self', 'proposal', '', 1)");
  // INSERT OR REPLACE deletes the old row and inserts a new one, so the fixture's link, the first
  // one stored, becomes the last written.
  exec(conn(),
       "INSERT OR REPLACE INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) "
       "SELECT id, organization_id, src_id, dst_id, rel_type, status, 'again', created_at FROM links "
       "WHERE id = '01J7PX8M00000000000000W1NK'");
  auto b = dossier().load_bundle();
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->links.size(), 2u);
  EXPECT_EQ(b->links[0].rel_type, "self");
  EXPECT_EQ(b->links[1].note, "again");
}

TEST_F(SnapshotLoadTest, TheOverviewFailsLikeTheLoad) {
  exec(conn(), "DELETE FROM organizations");
  auto overview = dossier().load_overview();
  ASSERT_FALSE(overview.has_value());
  EXPECT_EQ(overview.error().text(), "aucune organisation dans le dossier");
  // The capability list gives the error too, and not an empty list.
  auto capabilities = dossier().list_capabilities();
  ASSERT_FALSE(capabilities.has_value());
  EXPECT_EQ(capabilities.error().text(), "aucune organisation dans le dossier");
}

// Another connection commits a link just as the load starts reading links: the load still gives
// the file as it was at its first statement, and the next load gives the new link.
TEST_F(SnapshotLoadTest, OneLoadReadsOneStateOfTheFile) {
  // The write needs a connection of its own: a connection sees its own changes at once, so writing
  // through the loading one would prove nothing about isolation.
  auto other = st::open_connection(dossier().dir() / st::Dossier::database_file_name);
  ASSERT_TRUE(other.has_value());
  struct Writer {
    sqlite3* other;
    // Stays 0 until the insert is tried, then becomes 1 if it worked or -1 if not. The callback
    // tests for 0, which limits it to a single attempt.
    int written = 0;
  } writer{other->handle()};
  // Called as each statement of the load starts, before it reads anything.
  auto on_statement = [](unsigned, void* context, void* stmt, void*) -> int {
    auto* w = static_cast<Writer*>(context);
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    // Matches the text of the load's own query. If that query were spelled differently, the insert
    // would not run and the later check that written is 1 would fail, so the test cannot pass
    // without a write.
    if (w->written == 0 && sql.find("FROM links") != std::string_view::npos) {
      // No transaction is open on the other connection, so the insert commits at once, while the
      // load is still under way.
      w->written = sqlite3_exec(w->other,
                                "INSERT INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, "
                                "created_at) VALUES ('01J7PX8M00000000000000W2NK', '01J7PX8M0000000000000000RG', "
                                "'01J7PX8M00000000000000CAP1', '01J7PX8M00000000000000RWN1', 'informs', "
                                "'established', 'later', 6)",
                                nullptr, nullptr, nullptr) == SQLITE_OK
                       ? 1
                       : -1;
    }
    return 0;
  };
  sqlite3_trace_v2(conn().handle(), SQLITE_TRACE_STMT, on_statement, &writer);
  auto during = dossier().load_bundle();
  // Tracing must stop before the test ends, because SQLite holds the address of the local writer.
  sqlite3_trace_v2(conn().handle(), 0, nullptr, nullptr);
  ASSERT_EQ(writer.written, 1);
  ASSERT_TRUE(during.has_value());
  // The new link is already committed by now. A load whose statements each took their own view of
  // the file would find two links here.
  ASSERT_EQ(during->links.size(), 1u);
  EXPECT_EQ(during->links[0].id, kLink);

  auto after = dossier().load_bundle();
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->links.size(), 2u);
  EXPECT_EQ(after->links[1].note, "later");
}

}  // namespace
