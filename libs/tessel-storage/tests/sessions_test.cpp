/*
 * Tests how exercise sessions come back from a dossier: one by run identifier, as a sorted list,
 * or as the run in progress for a capability. The fixture stores an organisation, then each test
 * saves runs through persist_session, reads them back and compares letters taken from the ends of
 * the identifiers. Where a test needs a state such as a run without its contract, it writes SQL on
 * the same connection. Save order matters, because it settles the order of runs with equal times.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dossier_ops.hpp"
#include "storage_fixture.hpp"

namespace {

using namespace storage_test;
using tessel_core::json::Value;
namespace st = tessel_storage;
using State = ex::ExerciseRunState;

const EntityId kCapX = id("01J7PX8M00000000000000CAPX");
const EntityId kCapY = id("01J7PX8M00000000000000CAPY");
const EntityId kOwner = id("01J7PX8M00000000000000RWNR");

// load_session, list_sessions and in_progress_for all fail on a dossier without an organisation
// row, so the constructor adds one before any test saves a run.
class SessionsTest : public DossierTest {
 protected:
  SessionsTest() {
    exec(conn(), "INSERT INTO organizations (id, name, created_at) VALUES ('01J7PX8M0000000000000000RG', 'Org', 1)");
  }

  // One session per call; identifiers follow from the one-letter tag.
  ex::ExerciseSession save(char tag, const EntityId& capability, State state, std::optional<std::int64_t> started,
                           std::optional<std::int64_t> ended) {
    // Identifiers have 26 characters: a fixed prefix of 22, then C00 or R00 and the tag. Saving
    // the same tag again therefore writes to the same contract and run.
    const EntityId contract_id = id(fmt::format("01J7PX8M00000000000000C00{}", tag));
    const EntityId run_id = id(fmt::format("01J7PX8M00000000000000R00{}", tag));
    ex::ExerciseSession s{
        contract(contract_id, capability), run(run_id, contract_id, state, started, ended), {}, std::nullopt};
    EXPECT_TRUE(dossier().persist_session(s).has_value());
    return s;
  }

  // Writes kCapX with the given validation owner. The dependency names kOwner in any case, so an
  // empty creator role after an empty owner shows that the role is not taken from the dependency.
  void store_capability(std::optional<EntityId> owner) {
    types::Capability c;
    c.id = kCapX;
    c.organization_id = kOrg;
    c.name = "Mission X";
    c.validation_owner_role_id = owner;
    c.dependency = tessel_core::expr::DependencyExpr::leaf(kOwner, true);
    ASSERT_TRUE(
        st::insert_entity(conn(), c.id.str(), c.organization_id.str(), "capability", c.name, c.serialize(), 1, 1)
            .has_value());
  }

  // Returns the last character of each run identifier, in list order. A failed read is recorded as
  // a test failure and gives an empty list.
  std::vector<std::string> listed_runs() {
    std::vector<std::string> out;
    auto sessions = dossier().list_sessions();
    EXPECT_TRUE(sessions.has_value()) << sessions.error().text();
    if (!sessions) return out;
    for (const auto& s : *sessions) out.push_back(s.run.id.str().substr(25));
    return out;
  }
};

// The sort key is the start, else the end, else zero, highest first: A and E have 300, D has 200,
// B has 100 and C has 0. A precedes E because it was saved first.
TEST_F(SessionsTest, NewestFirstByStartThenEndThenZeroKeepingTheSaveOrderOfEqualKeys) {
  save('A', kCapX, State::in_progress, 300, std::nullopt);
  save('B', kCapX, State::completed, 100, 400);  // sorts by its start, not its end
  save('C', kCapX, State::draft, std::nullopt, std::nullopt);
  save('D', kCapX, State::interrupted, std::nullopt, 200);
  ex::ExerciseSession e = save('E', kCapX, State::in_progress, 300, std::nullopt);
  EXPECT_EQ(listed_runs(), (std::vector<std::string>{"A", "E", "D", "B", "C"}));

  // Saving A again puts it behind E among the runs with the same key.
  save('A', kCapX, State::in_progress, 300, std::nullopt);
  EXPECT_EQ(listed_runs(), (std::vector<std::string>{"E", "A", "D", "B", "C"}));
}

// In list order the runs are B 900, C 800, D 700, A and E 300, F 100. The search for kCapX passes
// over B for its capability and over C and D for their state, then stops at A.
TEST_F(SessionsTest, InProgressForPicksTheFirstListedRunInProgressOfThatCapability) {
  save('A', kCapX, State::in_progress, 300, std::nullopt);
  save('B', kCapY, State::in_progress, 900, std::nullopt);  // newer, other capability
  save('C', kCapX, State::completed, 800, 850);             // newer, not in progress
  save('D', kCapX, State::interrupted, 700, 750);
  save('E', kCapX, State::in_progress, 300, std::nullopt);
  save('F', kCapX, State::in_progress, 100, std::nullopt);

  auto found = dossier().in_progress_for(kCapX);
  ASSERT_TRUE(found.has_value());
  // The outer layer says whether the read worked, the inner one whether a run was found.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->run.id.str().substr(25), "A");

  save('A', kCapX, State::in_progress, 300, std::nullopt);
  found = dossier().in_progress_for(kCapX);
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->run.id.str().substr(25), "E");

  found = dossier().in_progress_for(kCapY);
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->run.id.str().substr(25), "B");

  found = dossier().in_progress_for(kOwner);
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->has_value());
}

TEST_F(SessionsTest, ADossierWithoutRunsHasNoSession) {
  EXPECT_TRUE(listed_runs().empty());
  auto found = dossier().in_progress_for(kCapX);
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->has_value());
}

TEST_F(SessionsTest, ASessionHoldsItsOwnEventsInJournalOrderAndTheCapabilitysCurrentOwner) {
  store_capability(kOwner);
  // The events need the run's identifier, so the session is stored once without them and then
  // again with them.
  ex::ExerciseSession a = save('A', kCapX, State::in_progress, 300, std::nullopt);
  a.events = {
      event(id("01J7PX8M00000000000000EV03"), a.run.id, ex::EventLane::participant, 320, Value{{"kind", "x"}}),
      event(id("01J7PX8M00000000000000EV02"), a.run.id, ex::EventLane::technical, 300, Value{{"message", "m"}}),
      event(id("01J7PX8M00000000000000EV01"), a.run.id, ex::EventLane::verifier, 320, Value::array()),
  };
  ASSERT_TRUE(dossier().persist_session(a).has_value());
  ex::ExerciseSession b = save('B', kCapX, State::in_progress, 400, std::nullopt);
  // At 310 this event lies between A's events in time, so it would show up in A's list if events
  // were not separated by run.
  b.events = {event(id("01J7PX8M00000000000000EV04"), b.run.id, ex::EventLane::technical, 310, Value(3))};
  ASSERT_TRUE(dossier().persist_session(b).has_value());

  auto loaded = dossier().load_session(a.run.id);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(loaded->contract, a.contract);
  EXPECT_EQ(loaded->run, a.run);
  std::vector<std::string> event_ids;
  for (const auto& e : loaded->events) event_ids.push_back(e.id.str().substr(24));
  EXPECT_EQ(event_ids, (std::vector<std::string>{"02", "01", "03"}));  // time, then identifier
  EXPECT_EQ(loaded->creator_role_id, std::optional<EntityId>(kOwner));

  // The creator role is read from the capability as it is now.
  store_capability(std::nullopt);
  loaded = dossier().load_session(a.run.id);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->creator_role_id, std::nullopt);

  // kCapY was never stored as an entity; the session still loads, only without a creator role.
  auto unknown_capability = dossier().load_session(save('C', kCapY, State::draft, {}, {}).run.id);
  ASSERT_TRUE(unknown_capability.has_value());
  EXPECT_EQ(unknown_capability->creator_role_id, std::nullopt);
  EXPECT_TRUE(unknown_capability->events.empty());
}

TEST_F(SessionsTest, AMissingRunOrContractIsNamedByLoadSessionAndSkippedByTheList) {
  save('A', kCapX, State::in_progress, 300, std::nullopt);
  ex::ExerciseSession b = save('B', kCapX, State::in_progress, 200, std::nullopt);
  exec(conn(), "PRAGMA foreign_keys = OFF");
  exec(conn(), "DELETE FROM exercise_contracts WHERE id = '01J7PX8M00000000000000C00B'");
  exec(conn(), "PRAGMA foreign_keys = ON");

  auto orphan = dossier().load_session(b.run.id);
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().text(), "contrat d'exercice introuvable");

  auto unknown = dossier().load_session(id("01J7PX8M00000000000000R00Z"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "exercice introuvable");

  EXPECT_EQ(listed_runs(), (std::vector<std::string>{"A"}));
}

// Records shared by several sessions are copied into each, not moved into the first.
TEST_F(SessionsTest, SharedContractsAndEventsReachEverySessionThatNamesThem) {
  ex::ExerciseSession a = save('A', kCapX, State::in_progress, 300, std::nullopt);
  a.events = {
      event(id("01J7PX8M00000000000000EV01"), a.run.id, ex::EventLane::technical, 300, Value{{"message", "m"}})};
  ASSERT_TRUE(dossier().persist_session(a).has_value());
  // A second run of the same contract, and a copy of run A stored under its lower-case identifier.
  ASSERT_TRUE(st::upsert_run(conn(), run(id("01J7PX8M00000000000000R00B"), a.contract.id, State::draft)).has_value());
  // The stored texts differ in case, so the copy is a row of its own, yet both identifiers read
  // back as the same value. By start, the list is A at 300, the copy at 100, then B, which has no
  // times, at 0.
  exec(conn(),
       "INSERT INTO exercise_runs (id, contract_id, organization_id, state, started_at) SELECT lower(id), "
       "contract_id, organization_id, state, 100 FROM exercise_runs WHERE id = '01J7PX8M00000000000000R00A'");

  auto sessions = dossier().list_sessions();
  ASSERT_TRUE(sessions.has_value());
  ASSERT_EQ(sessions->size(), 3u);
  for (const auto& s : *sessions) EXPECT_EQ(s.contract, a.contract);
  EXPECT_EQ((*sessions)[0].run.id, a.run.id);
  EXPECT_EQ((*sessions)[0].events, a.events);
  EXPECT_EQ((*sessions)[1].run.id, a.run.id);  // the lower-case copy, started earlier
  EXPECT_EQ((*sessions)[1].events, a.events);
  EXPECT_TRUE((*sessions)[2].events.empty());
}

// Without an organisation the list is an error and not an empty success, and load_session reports
// the organisation, not the run.
TEST_F(SessionsTest, ALoadFailureFailsAllThree) {
  save('A', kCapX, State::in_progress, 300, std::nullopt);
  exec(conn(), "DELETE FROM organizations");
  const std::string expected = "aucune organisation dans le dossier";
  auto one = dossier().load_session(id("01J7PX8M00000000000000R00A"));
  auto all = dossier().list_sessions();
  auto current = dossier().in_progress_for(kCapX);
  ASSERT_FALSE(one.has_value());
  ASSERT_FALSE(all.has_value());
  ASSERT_FALSE(current.has_value());
  EXPECT_EQ(one.error().text(), expected);
  EXPECT_EQ(all.error().text(), expected);
  EXPECT_EQ(current.error().text(), expected);
}

}  // namespace
