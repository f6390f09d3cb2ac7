/*
 * Saves exercise sessions and proofs into a dossier and reads the stored rows back with plain SQL.
 * The builders return objects with fixed identifiers, so a test can change one in memory, save it
 * again and see whether rows were replaced, kept or removed. A session is written as contract, run
 * and events in one transaction, and a proof as an entity row plus a detail row. Failure tests
 * provoke a foreign key error and then check that the earlier state is intact and that no
 * transaction is left open.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dossier_ops.hpp"
#include "storage_fixture.hpp"

namespace {

using namespace storage_test;
using tessel_core::json::Value;
namespace st = tessel_storage;

// Some of these identifiers are repeated as text in the SQL and the expected strings below, so a
// change here has to be made there too.
const EntityId kCap = id("01J7PX8M00000000000000CAP1");
const EntityId kContract = id("01J7PX8M00000000000000C0N1");
const EntityId kRun = id("01J7PX8M00000000000000RVN1");

// Gives a running session with two events, at 100 and 110. The participant payload is built with
// note before kind, which lets a test see that stored keys are sorted.
ex::ExerciseSession session_in_progress() {
  ex::ExerciseSession s{
      contract(kContract, kCap), run(kRun, kContract, ex::ExerciseRunState::in_progress, 100), {}, std::nullopt};
  s.run.outcome = ex::ExerciseOutcome::blank(kRun);
  // The outcome carries its own copy of the run state, set here to agree with the run. Tests that
  // later complete the run change run.state alone and compare the stored outcome with this
  // object's own serialized form.
  s.run.outcome->run_state = ex::ExerciseRunState::in_progress;
  s.events = {
      event(id("01J7PX8M00000000000000EV01"), kRun, ex::EventLane::technical, 100,
            Value{{"message", "exercice démarré"}}),
      event(id("01J7PX8M00000000000000EV02"), kRun, ex::EventLane::participant, 110,
            Value{{"note", "où est la clé ?"}, {"kind", "cannot_find_info"}}),
  };
  return s;
}

// The id is the same on each call, so two proofs built here count as one proof stored twice.
types::Proof proof(types::ProofStatus status, std::int64_t observed_at, std::string limits) {
  types::Proof p;
  p.id = id("01J7PX8M00000000000000PRF1");
  p.organization_id = kOrg;
  p.status = status;
  p.subject_id = kCap;
  p.observed_at = observed_at;
  p.limits = std::move(limits);
  return p;
}

class RecordsWriteTest : public DossierTest {
 protected:
  // Proofs need this row because their entity row refers to the organisation. Sessions are saved
  // without it in several tests, so contracts and runs do not depend on it.
  void insert_organization() {
    exec(conn(), "INSERT INTO organizations (id, name, created_at) VALUES ('01J7PX8M0000000000000000RG', 'Org', 1)");
  }
  // Joins the events of one run into a single string of id:lane:at:payload parts. The inner query
  // sorts by time and then id, so events at the same time still come out in a fixed order.
  std::string events_of(const EntityId& run_id) {
    return scalar(conn(),
                  fmt::format("SELECT group_concat(id || ':' || lane || ':' || at || ':' || payload_json, ' ; ') "
                              "FROM (SELECT * FROM exercise_events WHERE run_id = '{}' ORDER BY at, id)",
                              run_id.str()));
  }
};

TEST_F(RecordsWriteTest, SavingASessionAgainReplacesItsEventsAndRestampsItsContract) {
  clock_.set(5000);
  ex::ExerciseSession s = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  // The contract takes its created_at from the clock at the moment of saving, so the second save
  // below moves it from 5000 to 6000.
  EXPECT_EQ(scalar(conn(), "SELECT created_at FROM exercise_contracts"), "5000");

  // The run ends: the technical start event leaves the session, two events join it.
  clock_.set(6000);
  s.events.erase(s.events.begin());
  s.events.push_back(event(id("01J7PX8M00000000000000EV03"), kRun, ex::EventLane::technical, 120,
                           Value{{"reason", "panne"}, {"message", "interrompu"}}));
  s.events.push_back(event(id("01J7PX8M00000000000000EV04"), kRun, ex::EventLane::verifier, 130,
                           Value{{"succeeded", true}, {"note", "fait"}}));
  s.run.state = ex::ExerciseRunState::completed;
  s.run.ended_at = 130;
  ASSERT_TRUE(dossier().persist_session(s).has_value());

  // Saving the same identifiers again updates the existing contract and run, so no second row
  // appears.
  EXPECT_EQ(count(conn(), "exercise_contracts"), 1);
  EXPECT_EQ(count(conn(), "exercise_runs"), 1);
  EXPECT_EQ(scalar(conn(), "SELECT created_at FROM exercise_contracts"), "6000");
  EXPECT_EQ(scalar(conn(), "SELECT state || ',' || started_at || ',' || ended_at FROM exercise_runs"),
            "completed,100,130");
  // Payload keys in ascending byte order, whatever order the value was built in.
  EXPECT_EQ(events_of(kRun),
            "01J7PX8M00000000000000EV02:participant:110:{\"kind\":\"cannot_find_info\",\"note\":\"où est la clé ?\"} ; "
            "01J7PX8M00000000000000EV03:technical:120:{\"message\":\"interrompu\",\"reason\":\"panne\"} ; "
            "01J7PX8M00000000000000EV04:verifier:130:{\"note\":\"fait\",\"succeeded\":true}");
  // The JSON columns must hold exactly what serialize() gives for the objects in memory, byte for
  // byte.
  EXPECT_EQ(scalar(conn(), "SELECT body_json FROM exercise_contracts"), s.contract.serialize());
  EXPECT_EQ(scalar(conn(), "SELECT outcome_json FROM exercise_runs"), s.run.outcome->serialize());
}

TEST_F(RecordsWriteTest, AbsentValuesAreStoredAsNull) {
  ex::ExerciseSession s{contract(kContract, kCap), run(kRun, kContract, ex::ExerciseRunState::draft), {}, std::nullopt};
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  // quote() turns a NULL into the word NULL. Without it, one NULL operand would make the whole
  // concatenation NULL, and an empty text could not be told from an absent value.
  EXPECT_EQ(scalar(conn(), "SELECT quote(outcome_json) || quote(started_at) || quote(ended_at) FROM exercise_runs"),
            "NULLNULLNULL");
  // An absent authorization appears in two forms: as NULL in its own column, and as an explicit
  // null member inside the contract's JSON body.
  EXPECT_EQ(scalar(conn(), "SELECT quote(authorization_json) FROM exercise_contracts"), "NULL");
  EXPECT_THAT(scalar(conn(), "SELECT body_json FROM exercise_contracts"),
              ::testing::HasSubstr("\"authorization\":null"));
  EXPECT_EQ(scalar(conn(), "SELECT kind || ',' || plan_version || ',' || parameters_hash FROM exercise_contracts"),
            "human_takeover,1," + s.contract.parameters_hash);
  EXPECT_EQ(count(conn(), "exercise_events"), 0);

  // The contract row already exists with a NULL authorization, so this save shows that an update
  // fills the column too.
  s.contract.authorization = ex::Authorization::grant_for(s.contract, "opérateur local");
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  EXPECT_EQ(scalar(conn(), "SELECT authorization_json FROM exercise_contracts"), s.contract.authorization->serialize());
}

TEST_F(RecordsWriteTest, ASessionWithoutEventsLeavesNoneOfItsRunStored) {
  ex::ExerciseSession s = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  // An empty list counts as the new set of events: the two stored ones are deleted, while the run
  // itself stays.
  s.events.clear();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  EXPECT_EQ(count(conn(), "exercise_events"), 0);
  EXPECT_EQ(count(conn(), "exercise_runs"), 1);
}

// Rows that only a connection without foreign keys could leave: events naming a run that is not
// stored. The first save of that run removes them.
TEST_F(RecordsWriteTest, TheFirstSaveOfARunRemovesEventsLeftUnderItsIdentifier) {
  exec(conn(), "PRAGMA foreign_keys = OFF");
  exec(conn(),
       "INSERT INTO exercise_events (id, run_id, lane, at, payload_json) VALUES "
       "('01J7PX8M00000000000000EV08', '01J7PX8M00000000000000RVN1', 'technical', 1, '{}')");
  // Switching enforcement back on does not check rows already present, so the stray event stays
  // until the session is saved.
  exec(conn(), "PRAGMA foreign_keys = ON");
  ex::ExerciseSession s = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  EXPECT_EQ(scalar(conn(), "SELECT group_concat(id) FROM (SELECT id FROM exercise_events ORDER BY id)"),
            "01J7PX8M00000000000000EV01,01J7PX8M00000000000000EV02");
}

TEST_F(RecordsWriteTest, EventsOfOtherRunsAreKept) {
  ex::ExerciseSession a = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(a).has_value());
  const EntityId other_run = id("01J7PX8M00000000000000RVN2");
  ex::ExerciseSession b{contract(id("01J7PX8M00000000000000C0N2"), kCap),
                        run(other_run, id("01J7PX8M00000000000000C0N2"), ex::ExerciseRunState::in_progress, 200),
                        {event(id("01J7PX8M00000000000000EV09"), other_run, ex::EventLane::technical, 200,
                               Value{{"message", "exercice démarré"}})},
                        std::nullopt};
  ASSERT_TRUE(dossier().persist_session(b).has_value());
  // Saving the first session again clears and rewrites only the events of its own run: its 2
  // events plus the 1 of the other run make 3.
  ASSERT_TRUE(dossier().persist_session(a).has_value());
  EXPECT_EQ(count(conn(), "exercise_events"), 3);
}

// A failure on the very last statement of the session: the contract, run and events stored
// before stay exactly as they were, and the connection is usable again.
TEST_F(RecordsWriteTest, AFailureOnTheLastEventLeavesTheStoredSessionByteIdentical) {
  clock_.set(5000);
  ex::ExerciseSession s = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  const std::string before = dump();

  // The clock moves on, and the state, end time and objective change as well, so a contract or run
  // row that survived the failed save would make the dumps differ.
  clock_.set(7000);
  ex::ExerciseSession next = s;
  next.run.state = ex::ExerciseRunState::completed;
  next.run.ended_at = 300;
  next.contract.objective = "changé";
  next.events.push_back(event(id("01J7PX8M00000000000000EV05"), kRun, ex::EventLane::verifier, 300,
                              Value{{"note", "ok"}, {"succeeded", true}}));
  // This event names a run that is not stored and stands last in the list. By the time it is
  // refused, the contract, the run and the other events have been written and must be undone.
  next.events.push_back(event(id("01J7PX8M00000000000000EV06"), id("01J7PX8M0000000000000N0RVN"),
                              ex::EventLane::technical, 301, Value{{"message", "perdu"}}));
  auto saved = dossier().persist_session(next);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "sqlite : FOREIGN KEY constraint failed");
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(dump(), before);

  // Without the bad event the same session goes through on the same connection, leaving EV01, EV02
  // and EV05.
  next.events.pop_back();
  ASSERT_TRUE(dossier().persist_session(next).has_value());
  EXPECT_EQ(count(conn(), "exercise_events"), 3);
  EXPECT_EQ(scalar(conn(), "SELECT state FROM exercise_runs"), "completed");
}

TEST_F(RecordsWriteTest, ARunPointingAtAnotherContractIsRefusedWhole) {
  ex::ExerciseSession s = session_in_progress();
  // The session's contract is valid by itself and is written before the run. Finding 0 contracts
  // afterwards shows that the refusal of the run took the contract with it.
  s.run.contract_id = id("01J7PX8M000000000000N0C0N1");
  auto saved = dossier().persist_session(s);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "sqlite : FOREIGN KEY constraint failed");
  EXPECT_EQ(count(conn(), "exercise_contracts"), 0);
  EXPECT_EQ(count(conn(), "exercise_runs"), 0);
}

TEST_F(RecordsWriteTest, AProofStoredAgainIsReplacedInBothTables) {
  insert_organization();
  types::Proof first = proof(types::ProofStatus::observed, 500, "vu une fois");
  // No source with this id is stored, yet the proof is accepted, so source_id is not tied to the
  // sources table. Both optional fields are set here so that the second save has something to
  // clear.
  first.source_id = id("01J7PX8M00000000000000SRC1");
  first.content_hash = "sha256:00";
  ASSERT_TRUE(dossier().insert_proof(first).has_value());
  EXPECT_EQ(scalar(conn(), "SELECT name FROM entities"), "preuve:Observed");
  EXPECT_EQ(scalar(conn(), "SELECT source_id || ',' || content_hash FROM proofs"),
            "01J7PX8M00000000000000SRC1,sha256:00");

  types::Proof tested = proof(types::ProofStatus::tested, 900, "");
  tested.exercise_id = kRun;
  tested.protocol = "human_takeover";
  ASSERT_TRUE(dossier().insert_proof(tested).has_value());

  EXPECT_EQ(count(conn(), "entities"), 1);
  EXPECT_EQ(count(conn(), "proofs"), 1);
  // Both times are the observed_at of the newer proof. The 500 of the first one is gone from
  // created_at as well, so the entity row is replaced as a whole.
  EXPECT_EQ(scalar(conn(), "SELECT kind || ',' || name || ',' || created_at || ',' || updated_at FROM entities"),
            "proof,preuve:Tested,900,900");
  EXPECT_EQ(scalar(conn(), "SELECT payload_json FROM entities"), tested.serialize());
  // The source and hash of the first proof must read NULL, not their old values. Quoting limits
  // shows '' for an empty text, which keeps it distinct from NULL.
  EXPECT_EQ(scalar(conn(),
                   "SELECT status || ',' || subject_id || ',' || quote(source_id) || ',' || exercise_id || ',' "
                   "|| quote(reviewer_role_id) || ',' || quote(content_hash) || ',' || observed_at || ',' || "
                   "quote(limits) FROM proofs"),
            "tested," + kCap.str() + ",NULL," + kRun.str() + ",NULL,NULL,900,''");
}

TEST_F(RecordsWriteTest, AProofOfAnUnknownOrganisationLeavesNoRow) {
  // No organisation is inserted in this test, so the entity row has no parent and the proof must
  // leave nothing in either table.
  auto stored = dossier().insert_proof(proof(types::ProofStatus::tested, 900, ""));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().text(), "sqlite : FOREIGN KEY constraint failed");
  EXPECT_EQ(count(conn(), "entities"), 0);
  EXPECT_EQ(count(conn(), "proofs"), 0);
  EXPECT_TRUE(conn().autocommit());
}

// A completed run and its tested proof are stored together or not at all.
TEST_F(RecordsWriteTest, ASessionWithItsProofIsStoredWhole) {
  ex::ExerciseSession s = session_in_progress();
  ASSERT_TRUE(dossier().persist_session(s).has_value());
  // Taken while the run is in progress, so that a run saved as completed without its proof would
  // show as a difference.
  const std::string before = dump();
  s.run.state = ex::ExerciseRunState::completed;
  s.run.ended_at = 200;
  types::Proof tested = proof(types::ProofStatus::tested, 200, "");
  tested.exercise_id = kRun;

  // No organisation row yet: the proof's entity row is refused, and the run stays in progress.
  auto refused = dossier().persist_session_with_proof(s, tested);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "sqlite : FOREIGN KEY constraint failed");
  EXPECT_EQ(dump(), before);

  insert_organization();
  ASSERT_TRUE(dossier().persist_session_with_proof(s, tested).has_value());
  EXPECT_EQ(scalar(conn(), "SELECT state FROM exercise_runs"), "completed");
  EXPECT_EQ(scalar(conn(), "SELECT exercise_id FROM proofs"), kRun.str());
  // Passing no proof saves the session alone and does not remove the proof stored before.
  ASSERT_TRUE(dossier().persist_session_with_proof(s, std::nullopt).has_value());
  EXPECT_EQ(count(conn(), "proofs"), 1);
}

TEST_F(RecordsWriteTest, RowWritersLeaveTheTransactionToTheirCaller) {
  // The test holds the transaction itself, as a caller that combines several row writers would.
  // The writers must neither commit nor roll it back.
  auto tx = st::sql::Transaction::begin(conn());
  ASSERT_TRUE(tx.has_value());
  ex::ExerciseSession s = session_in_progress();
  // The contract comes before the run and the run before its event, since each refers to the one
  // before it.
  ASSERT_TRUE(st::upsert_contract(conn(), s.contract).has_value());
  ASSERT_TRUE(st::upsert_run(conn(), s.run).has_value());
  ASSERT_TRUE(st::insert_event(conn(), s.events[0]).has_value());
  // The refused insert undoes only its own statement. The rows written earlier stay in the open
  // transaction, so the commit below leaves exactly one event.
  EXPECT_FALSE(st::insert_event(conn(), event(id("01J7PX8M00000000000000EV07"), id("01J7PX8M0000000000000N0RVN"),
                                              ex::EventLane::technical, 1, Value::object()))
                   .has_value());
  EXPECT_FALSE(conn().autocommit());  // still inside the caller's transaction
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(count(conn(), "exercise_events"), 1);
}

}  // namespace
