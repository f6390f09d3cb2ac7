/*
 * Checks a bundle from its record lists through to its JSON: the indexes built from the lists, the
 * name-based lookups, the scenarios, the evaluation entry points and the written text. The tests
 * either fill an empty bundle by hand or start from the demo world. A change to the lists reaches
 * `names`, `role_access` and `world.status` through `rebuild_indexes()`, so tests that read those
 * after an edit call it first. Where the demo is used, `did(n)` names its records, while `tid(n)`
 * names those made here.
 */
#include "tessel_core/bundle.hpp"
#include "tessel_core/json.hpp"

#include <gtest/gtest.h>

#include "tessel_test/records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tessel_core/demo.hpp"
#include "tessel_core/eval.hpp"

namespace {

using namespace tessel_test;

using namespace tessel_core;
using eval::CapabilityOutcome;
using types::Availability;
using types::EntityKind;
using types::ScenarioKind;

// The order matters: the column number in the demo outcome table picks the scenario from this
// array. Moving an entry here without moving the matching table column would compare outcomes of
// different scenarios.
constexpr ScenarioKind kAllKinds[] = {
    ScenarioKind::current,
    ScenarioKind::missing_role,
    ScenarioKind::lost_machine,
    ScenarioKind::vendor_down,
    ScenarioKind::missing_document,
    ScenarioKind::replace_ai,
    ScenarioKind::projected_after_correction,
};

// ---------------------------------------------------------------------------------------------
// Indexes and lookups.

TEST(BundleIndexes, FirstMatchForLookupsLastWriteForIndexes) {
  auto b = empty_bundle();
  // One identifier used by a know-how and a document: the lists disagree on purpose.
  b.know_hows.push_back(know_how(5, "savoir-faire", Availability::available));
  // Record 5 is available as a know-how and unavailable as a document, so the expectations below
  // show which list won. `kind_of` answers know-how, the first match in its search, while the name
  // and the status are the document's, written last.
  b.documents.push_back(document(5, "document", Availability::unavailable));
  // The same role twice: lookups see the first, indexes keep the second.
  b.roles.push_back(role(6, "Oriel premier", {tid(5)}));
  // This second role has an empty access list, which replaces the {5} of the first one in
  // `role_access`. The entry itself must survive, so that a role with no access differs from an
  // identifier that is not a role.
  b.roles.push_back(role(6, "Oriel second", {}));
  b.proofs.push_back(proof(7, types::ProofStatus::tested, tid(5)));
  b.rebuild_indexes();

  EXPECT_EQ(b.kind_of(tid(5)), EntityKind::know_how);
  EXPECT_EQ(b.name_of(tid(5)), "document");
  EXPECT_EQ(b.world.status.at(tid(5)), Availability::unavailable);

  // Both roles named Oriel would match, and the lookup returns the first, although the name index
  // holds the second. The assertion stops the test before the next line dereferences a null
  // pointer.
  ASSERT_NE(b.creator_role(), nullptr);
  EXPECT_EQ(b.creator_role()->display_name, "Oriel premier");
  EXPECT_EQ(b.name_of(tid(6)), "Oriel second");
  EXPECT_TRUE(b.role_access.at(tid(6)).empty());  // an empty list keeps its entry

  EXPECT_EQ(b.name_of(tid(7)), "preuve:Tested");
  EXPECT_EQ(b.kind_of(tid(7)), EntityKind::proof);
  EXPECT_FALSE(b.world.status.contains(tid(7)));  // proofs carry no availability
}

TEST(BundleIndexes, RebuildStartsFromScratch) {
  auto b = empty_bundle();
  b.roles.push_back(role(2, "r", {tid(3)}));
  b.rebuild_indexes();
  ASSERT_TRUE(b.role_access.contains(tid(2)));
  // Clearing the list leaves the old index entries in place until the next rebuild. That rebuild
  // has to empty the maps before filling them, or role 2 would remain in all three.
  b.roles.clear();
  b.rebuild_indexes();
  EXPECT_FALSE(b.role_access.contains(tid(2)));
  EXPECT_FALSE(b.names.contains(tid(2)));
  EXPECT_FALSE(b.world.status.contains(tid(2)));
  EXPECT_EQ(b.names.size(), 1u);  // the organisation alone
}

TEST(BundleIndexes, KindOfSearchOrderAndOrganisation) {
  auto b = demo::demo_world();
  EXPECT_EQ(b.kind_of(did(20)), EntityKind::capability);
  EXPECT_EQ(b.kind_of(did(2)), EntityKind::role);
  EXPECT_EQ(b.kind_of(did(9)), EntityKind::know_how);
  EXPECT_EQ(b.kind_of(did(6)), EntityKind::digital_asset);
  EXPECT_EQ(b.kind_of(did(4)), EntityKind::technical_dependency);
  EXPECT_EQ(b.kind_of(did(7)), EntityKind::document);
  EXPECT_EQ(b.kind_of(did(10)), EntityKind::source);
  EXPECT_EQ(b.kind_of(did(30)), EntityKind::proof);
  // The organisation is named but not searched.
  EXPECT_EQ(b.kind_of(did(1)), EntityKind::unknown);
  EXPECT_EQ(b.name_of(did(1)), "Atelier Corvel");
  // An identifier that nothing names comes back as its own text, so callers get something
  // printable instead of an error.
  EXPECT_EQ(b.name_of(tid(99)), tid(99).str());
}

struct CreatorCase {
  const char* name;
  bool creator;
};

TEST(BundleLookups, CreatorRoleTests) {
  // The table fixes two different matching rules. The accented word counts in any case and
  // anywhere in the name, as in "Chef CRÉATEUR", but needs its accent. "Oriel" counts only with
  // its capital, so "Orielle" matches and "oriel relais" does not.
  const CreatorCase cases[] = {
      {"Oriel (créateur)", true},
      {"Chef CRÉATEUR", true},  // lower-casing must reach the accented capital
      {"Créateur", true},
      {"Orielle", true},
      {"oriel relais", false},
      {"Ysane (relais)", false},
      {"createur sans accent", false},
  };
  for (const auto& c : cases) {
    auto b = empty_bundle();
    b.roles.push_back(role(2, c.name));
    b.rebuild_indexes();
    EXPECT_EQ(b.creator_role() != nullptr, c.creator) << c.name;
  }
}

TEST(BundleLookups, MachineAndGithubTakeTheFirstMatchInAnyCase) {
  auto b = empty_bundle();
  b.technical_dependencies.push_back(dependency(2, "serveur"));
  b.technical_dependencies.push_back(dependency(3, "Compte GITHUB"));
  b.technical_dependencies.push_back(dependency(4, "github bis"));
  b.technical_dependencies.push_back(dependency(5, "MACHINE de build"));
  b.technical_dependencies.push_back(dependency(6, "machine 2"));
  b.rebuild_indexes();
  // Dependency 3 wins over 4 because it comes first in the list, even though 4 has the word in
  // lower case. Dependency 5 wins over 6 in the same way for the machine.
  EXPECT_EQ(b.github_id(), tid(3));
  EXPECT_EQ(b.machine_id(), tid(5));

  auto none = empty_bundle();
  none.technical_dependencies.push_back(dependency(2, "serveur"));
  EXPECT_EQ(none.github_id(), std::nullopt);
  EXPECT_EQ(none.machine_id(), std::nullopt);
  EXPECT_EQ(none.creator_role(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Scenarios.

struct ScenarioCase {
  ScenarioKind kind;
  const char* id;
  std::vector<int> removed;  // demo counters
};

TEST(BundleScenario, DemoTable) {
  const auto b = demo::demo_world();
  const ScenarioCase cases[] = {
      {ScenarioKind::current, "01J7PX8M00000000000000001J", {}},
      {ScenarioKind::missing_role, "01J7PX8M00000000000000001K", {2, 4}},
      {ScenarioKind::lost_machine, "01J7PX8M00000000000000001M", {5}},
      {ScenarioKind::vendor_down, "01J7PX8M00000000000000001N", {4}},
      {ScenarioKind::missing_document, "01J7PX8M00000000000000001P", {7}},
      {ScenarioKind::replace_ai, "01J7PX8M00000000000000001Q", {}},
      {ScenarioKind::projected_after_correction, "01J7PX8M00000000000000001R", {}},
  };
  for (const auto& c : cases) {
    const auto s = b.scenario(c.kind);
    // The vectors are compared element by element, so the order of the removed entities is part of
    // the check: a missing role must give the role 2 first and then its account 4.
    std::vector<EntityId> expected;
    for (int n : c.removed) expected.push_back(did(n));
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.removed, expected) << c.id;
    EXPECT_EQ(b.scenario(c.kind), s);  // built afresh, equal every time
    // The scenario identifiers are canonical and name no entity.
    auto parsed = EntityId::parse(s.id);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(b.kind_of(*parsed), EntityKind::unknown);
  }
}

TEST(BundleScenario, WithoutGithubOrDocuments) {
  auto b = demo::demo_world();
  // This relies on the account, identifier 4, being first in the demo's dependency list; the
  // machine, identifier 5, stays.
  b.technical_dependencies.erase(b.technical_dependencies.begin());  // the GitHub account
  b.documents.clear();
  b.rebuild_indexes();

  // With the account present the same scenario removes {2, 4}. Without it only the role is left,
  // and the two scenarios below, which have nothing to remove, give empty lists instead of
  // failing.
  EXPECT_EQ(b.scenario(ScenarioKind::missing_role).removed, std::vector<EntityId>{did(2)});
  EXPECT_TRUE(b.scenario(ScenarioKind::vendor_down).removed.empty());
  EXPECT_TRUE(b.scenario(ScenarioKind::missing_document).removed.empty());

  for (const auto& c : b.capabilities) {
    auto current = b.evaluate_kind(c, ScenarioKind::current);
    auto vendor = b.evaluate_kind(c, ScenarioKind::vendor_down);
    EXPECT_EQ(vendor.scenario_id, "01J7PX8M00000000000000001N");
    // The scenario identifier is the one field allowed to differ. Copying it over lets the next
    // line compare the whole records, which must match since neither scenario removes anything
    // here.
    vendor.scenario_id = current.scenario_id;
    EXPECT_EQ(vendor, current) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluation entry points.

TEST(BundleEvaluate, DemoOutcomesUnderEveryScenario) {
  using O = CapabilityOutcome;
  // Inside this test `b` is the blocked outcome, not a bundle as in the other tests.
  constexpr O m = O::maintained, b = O::blocked, i = O::indeterminate;
  // Rows: D20..D25; columns: the seven kinds in declaration order.
  const O expected[6][7] = {
      {m, b, m, b, b, m, m},  // publish: document, tag, GitHub account, a role
      {m, b, m, b, b, m, m},  // restore documentation: document, relay (and its account)
      {m, b, m, b, m, m, m},  // maintenance: account, a role, optional know-how
      {i, i, b, i, i, i, i},  // local build: machine, unscanned source (unknown), tool
      {m, m, m, m, b, m, m},  // corvel check: document, tool
      {m, b, m, b, b, m, m},  // hand over: document, relay, optional know-how
  };
  const auto demo = demo::demo_world();
  // Two cells worked through. D20 under the missing role removes 2 and 4; role 3 is still there,
  // but 4 is required directly, so the result is blocked. D23 is indeterminate under the current
  // scenario because source 11 is unknown; losing the machine makes it blocked, since a required
  // missing leaf outranks an unknown one.
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 7; ++col) {
      const auto e = demo.evaluate_id(did(20 + row), kAllKinds[col]);
      ASSERT_TRUE(e.has_value());
      // Addition binds tighter than `<<`, so row 3 is printed as D23.
      EXPECT_EQ(e->outcome, expected[row][col]) << "D" << 20 + row << " scenario " << col;
      EXPECT_EQ(e->capability_id, did(20 + row));
      EXPECT_EQ(e->scenario_id, demo.scenario(kAllKinds[col]).id);
    }
  }
}

TEST(BundleEvaluate, UnknownSourceIsReportedAndOnlyNonCapabilitiesGiveNone) {
  const auto demo = demo::demo_world();
  const auto build = demo.evaluate_id(did(23), ScenarioKind::current);
  ASSERT_TRUE(build.has_value());
  EXPECT_EQ(build->unknown_leaves, std::vector<EntityId>{did(11)});
  EXPECT_EQ(build->scenario_id, "01J7PX8M00000000000000001J");

  EXPECT_FALSE(demo.evaluate_id(did(2), ScenarioKind::current).has_value());   // a role
  EXPECT_FALSE(demo.evaluate_id(did(99), ScenarioKind::current).has_value());  // nothing

  // The roles' shared account is a false alternative, named through the snapshot's names.
  const auto publish = demo.evaluate_id(did(20), ScenarioKind::current);
  // Roles 2 and 3 both give access to account 4 alone, so the choice between them always needs
  // that account. The size is asserted first because the lines below index the list.
  ASSERT_EQ(publish->false_alternatives.size(), 1u);
  EXPECT_EQ(publish->false_alternatives[0].shared_leaf, did(4));
  EXPECT_NE(publish->false_alternatives[0].message.find("« compte GitHub personnel »"), std::string::npos);
}

TEST(BundleEvaluate, EvaluateKindTakesRecordsOutsideTheList) {
  const auto demo = demo::demo_world();
  // Record 500 is in none of the demo's lists. The expression comes from the record passed in,
  // while the state and the name of machine 5 come from the snapshot, which is why the path can
  // quote "machine de build".
  auto outside = capability(500, "hors liste", expr::DependencyExpr::leaf(did(5), true));
  const auto e = demo.evaluate_kind(outside, ScenarioKind::lost_machine);
  EXPECT_EQ(e.capability_id, tid(500));
  EXPECT_EQ(e.outcome, CapabilityOutcome::blocked);
  ASSERT_EQ(e.explaining_path.size(), 1u);
  EXPECT_EQ(e.explaining_path[0].note, "« machine de build » est requis et indisponible");
}

// ---------------------------------------------------------------------------------------------
// JSON.

TEST(BundleJson, SixteenKeysInOrderAndRecordsAsTheirOwnWriters) {
  const auto demo = demo::demo_world();
  const std::string text = demo.serialize();
  EXPECT_EQ(text, json::write(demo));
  // `ordered_json` keeps the keys in the order they were written. The plain `nlohmann::json` type
  // sorts object keys, which would hide a wrong order from the comparison below.
  const auto j = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  const std::vector<std::string> expected{
      "organization", "capabilities", "roles",     "know_hows", "digital_assets", "technical_dependencies",
      "documents",    "sources",      "proofs",    "links",     "world",          "names",
      "role_access",  "runs",         "contracts", "events"};
  EXPECT_EQ(keys, expected);

  // Comparing dumped text rather than parsed values also checks the key order inside each nested
  // record against that record's own writer.
  EXPECT_EQ(j["organization"].dump(), demo.organization.serialize());
  EXPECT_EQ(j["capabilities"][4].dump(), demo.capabilities[4].serialize());
  EXPECT_EQ(j["sources"][1].dump(), demo.sources[1].serialize());
  EXPECT_EQ(j["runs"][0].dump(), demo.runs[0].serialize());
  EXPECT_EQ(j["contracts"][0].dump(), demo.contracts[0].serialize());
  EXPECT_EQ(j["world"].dump(), json::write(demo.world));
  EXPECT_EQ(j["events"].dump(), "[]");
  EXPECT_NE(text.find(R"("role_access":{"01J7PX8M000000000000000002":["01J7PX8M000000000000000004"],)"
                      R"("01J7PX8M000000000000000003":["01J7PX8M000000000000000004"]})"),
            std::string::npos);
}

TEST(BundleJson, MapsAreWrittenInAscendingIdentifierOrder) {
  auto b = empty_bundle();
  // Filled out of order; the organisation sorts among the entities.
  b.capabilities.push_back(capability(9, "neuf", expr::And{}));
  b.capabilities.push_back(capability(3, "trois", expr::And{}));
  b.roles.push_back(role(8, "huit", {tid(9), tid(3)}));
  b.roles.push_back(role(2, "deux", {}));
  // The new identifier has to be set before the rebuild so that `names` is keyed by it. Its text
  // falls between those of 3 and 8, which shows that the organisation gets no special place in the
  // output.
  b.organization.id = *OrganizationId::parse("01HZZZZZZZ0000000000000005");
  b.rebuild_indexes();
  const auto j = nlohmann::ordered_json::parse(b.serialize());

  std::vector<std::string> name_keys;
  for (const auto& [k, v] : j["names"].items()) name_keys.push_back(k);
  const std::vector<std::string> expected_names{tid(2).str(), tid(3).str(), "01HZZZZZZZ0000000000000005", tid(8).str(),
                                                tid(9).str()};
  EXPECT_EQ(name_keys, expected_names);

  // Only the keys are sorted. Role 8 was given the accesses 9 and then 3, and its list is written
  // in that stored order. In the format string a doubled brace prints as a single one.
  EXPECT_EQ(j["role_access"].dump(),
            fmt::format(R"({{"{}":[],"{}":["{}","{}"]}})", tid(2).str(), tid(8).str(), tid(9).str(), tid(3).str()));
}

}  // namespace
