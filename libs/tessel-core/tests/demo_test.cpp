/*
 * Pins down the demo snapshot, so that an accidental change to its contents shows up as a failed
 * test. Each test builds the world afresh with `demo_world()` and compares identifiers, hashes,
 * indexes, expressions or the stored exercise with literal values. `did(n)` turns a small number
 * into the matching demo identifier, and `dids` and `ids_of` do the same for lists, so that whole
 * lists can be compared in order.
 */
#include "tessel_core/demo.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessel_core;
using types::Availability;

// Writes n in base 32 over the zeros at the end of the fixed prefix, from the right. For 63 the
// first digit is 63 % 32 = 31, 'Z', and then 63 / 32 = 1 gives '1', so the text ends in "1Z". Zero
// leaves the text unchanged, and a negative n would index outside the digits.
EntityId did(int n) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string text = "01J7PX8M000000000000000000";
  for (std::size_t i = text.size(); n != 0; n /= 32) text[--i] = kDigits[n % 32];
  return *EntityId::parse(text);
}

std::vector<EntityId> dids(std::initializer_list<int> ns) {
  std::vector<EntityId> out;
  for (int n : ns) out.push_back(did(n));
  return out;
}

// Works for a list of any record type whose `id` is an `EntityId`, and keeps the list order so
// that the comparisons check it too.
template <class T>
std::vector<EntityId> ids_of(const std::vector<T>& list) {
  std::vector<EntityId> out;
  for (const auto& item : list) out.push_back(item.id);
  return out;
}

TEST(DemoWorld, ReadsNeitherClockNorRandomAndRepeatsItself) {
  int clock_reads = 0;
  int random_draws = 0;
  // The lambda limits the life of `watch` to this one call, so the second `demo_world()` below
  // runs without it. The counters live outside because they are read after `watch` is gone.
  bundle::DemoBundle first = [&] {
    ids::ScopedSources watch(ids::Sources{
        .clock =
            [&] {
              ++clock_reads;
              return std::chrono::system_clock::time_point{};
            },
        .random =
            [&](std::span<std::uint8_t> out) {
              ++random_draws;
              std::ranges::fill(out, 0);
            },
    });
    return demo::demo_world();
  }();
  EXPECT_EQ(clock_reads, 0);
  EXPECT_EQ(random_draws, 0);

  const auto second = demo::demo_world();
  EXPECT_EQ(first.serialize(), second.serialize());
  EXPECT_EQ(first.capabilities, second.capabilities);
  EXPECT_EQ(first.contracts, second.contracts);
  EXPECT_EQ(first.names, second.names);
}

TEST(DemoWorld, FixedIdentifiersAndListOrders) {
  const auto d = demo::demo_world();
  EXPECT_EQ(d.organization.id.str(), "01J7PX8M000000000000000001");
  EXPECT_EQ(did(10).str(), "01J7PX8M00000000000000000A");
  EXPECT_EQ(did(63).str(), "01J7PX8M00000000000000001Z");

  // Order counts in these comparisons: code elsewhere picks records by position, such as
  // `proofs[0]` or the first technical dependency.
  EXPECT_EQ(ids_of(d.capabilities), dids({20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(ids_of(d.roles), dids({2, 3}));
  EXPECT_EQ(ids_of(d.know_hows), dids({9}));
  EXPECT_EQ(ids_of(d.digital_assets), dids({6, 8}));
  EXPECT_EQ(ids_of(d.technical_dependencies), dids({4, 5}));
  EXPECT_EQ(ids_of(d.documents), dids({7}));
  EXPECT_EQ(ids_of(d.sources), dids({10, 11}));
  EXPECT_EQ(ids_of(d.proofs), dids({30, 31, 32, 33}));
  EXPECT_EQ(d.proofs[0].id.str(), "01J7PX8M00000000000000000Y");
  EXPECT_EQ(ids_of(d.links), dids({60, 61, 62, 63}));
  EXPECT_EQ(ids_of(d.contracts), dids({40}));
  EXPECT_EQ(ids_of(d.runs), dids({41}));
  EXPECT_EQ(d.runs[0].id.str(), "01J7PX8M000000000000000019");
  EXPECT_TRUE(d.events.empty());

  // Every identifier written anywhere in the snapshot is one of the demo's.
  const std::string text = d.serialize();
  // A quote directly followed by 01 marks a string value or key that starts like an identifier.
  // Searching again from `at + 1` moves past the current hit, so the loop ends when no further one
  // is found.
  for (std::size_t at = text.find("\"01"); at != std::string::npos; at = text.find("\"01", at + 1)) {
    EXPECT_EQ(text.substr(at + 1, 10), "01J7PX8M00") << text.substr(at, 30);
  }
  // Every record that has an organisation names the demo's.
  const OrganizationId org = d.organization.id;
  // The lambda is generic because each list holds a different record type; all it needs is an
  // `organization_id` member.
  auto all_in_org = [&](const auto& list) {
    for (const auto& item : list) EXPECT_EQ(item.organization_id, org);
  };
  all_in_org(d.capabilities);
  all_in_org(d.roles);
  all_in_org(d.know_hows);
  all_in_org(d.digital_assets);
  all_in_org(d.technical_dependencies);
  all_in_org(d.documents);
  all_in_org(d.sources);
  all_in_org(d.proofs);
  all_in_org(d.links);
  all_in_org(d.contracts);
  all_in_org(d.runs);
}

TEST(DemoWorld, HashesAreFixed) {
  const auto d = demo::demo_world();
  const std::string document_hash = ids::sha256_bytes("testdata/corvel/RELEASE.md");
  // One hash ties together the document, the source that last saw it and the first two proofs. The
  // two remaining proofs and source 11 carry none.
  EXPECT_EQ(d.documents[0].content_hash, document_hash);
  EXPECT_EQ(d.sources[0].last_seen_hash, document_hash);
  EXPECT_EQ(d.proofs[0].content_hash, document_hash);
  EXPECT_EQ(d.proofs[1].content_hash, document_hash);
  EXPECT_EQ(d.proofs[2].content_hash, std::nullopt);
  EXPECT_EQ(d.proofs[3].content_hash, std::nullopt);
  EXPECT_EQ(d.sources[1].last_seen_hash, std::nullopt);

  const auto& contract = d.contracts[0];
  const std::string parameters_hash = "sha256:76c9567a8e57147815490255a566ae193b17875a3085d934190fee58be8d0bdd";
  EXPECT_EQ(contract.parameters_hash, parameters_hash);
  // The same value must appear as the stored hash, as the recomputed one and inside the
  // authorization. Changing a contract field that enters the hash therefore means updating the
  // literal above as well.
  EXPECT_EQ(contract.compute_parameters_hash(), parameters_hash);
  ASSERT_TRUE(contract.authorization.has_value());
  EXPECT_EQ(contract.authorization->parameters_hash, parameters_hash);
  EXPECT_EQ(contract.authorization->plan_version, 1u);
  EXPECT_EQ(contract.authorization->scope.source_ids, dids({10}));
}

TEST(DemoWorld, IndexesAreBuilt) {
  const auto d = demo::demo_world();
  // The count is the organisation plus 6 capabilities, 2 roles, 1 know-how, 2 digital assets, 2
  // dependencies, 1 document, 2 sources and 4 proofs, which makes 21. Links, contracts and runs
  // get no name.
  ASSERT_EQ(d.names.size(), 21u);
  const std::pair<int, const char*> some_names[] = {
      {1, "Atelier Corvel"},
      {2, "Oriel (créateur)"},
      {3, "Ysane (relais)"},
      {9, "procédure de release incomplète"},
      {11, "dépôt corvel-cli (non scanné)"},
      {20, "Publier une version de corvel-cli"},
      {30, "preuve:Tested"},
      {31, "preuve:Observed"},
      {32, "preuve:Declared"},
      {33, "preuve:Declared"},
  };
  for (const auto& [n, name] : some_names) EXPECT_EQ(d.names.at(did(n)), name) << n;

  // These ten are identifiers 2 to 11. Capabilities and proofs are named but have no status, and
  // 11 is the only one that starts as unknown.
  ASSERT_EQ(d.world.status.size(), 10u);
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(d.world.status.at(did(n)), Availability::available) << n;
  EXPECT_EQ(d.world.status.at(did(11)), Availability::unknown);

  const expr::RoleAccess expected_access{{did(2), dids({4})}, {did(3), dids({4})}};
  EXPECT_EQ(d.role_access, expected_access);

  ASSERT_NE(d.creator_role(), nullptr);
  EXPECT_EQ(d.creator_role()->id, did(2));
  EXPECT_EQ(d.machine_id(), did(5));
  EXPECT_EQ(d.github_id(), did(4));

  // The snapshot arrives ready: rebuilding changes nothing.
  auto rebuilt = d;
  rebuilt.rebuild_indexes();
  EXPECT_EQ(rebuilt.serialize(), d.serialize());
}

TEST(DemoWorld, StoredExpressionsAreNotNormalised) {
  const auto d = demo::demo_world();
  using expr::And;
  using expr::DependencyExpr;
  using expr::Or;
  auto leaf = [](int n, bool required = true) { return DependencyExpr::leaf(did(n), required); };
  // The stored tree keeps roles 2 and 3 as plain leaves. Their shared account is not written into
  // this Or; it comes in through `role_access` when the capability is evaluated.
  EXPECT_EQ(d.capabilities[0].dependency, DependencyExpr(And{{leaf(7), leaf(8), leaf(4), Or{{leaf(2), leaf(3)}}}}));
  EXPECT_EQ(d.capabilities[2].dependency, DependencyExpr(And{{leaf(4), Or{{leaf(2), leaf(3)}}, leaf(9, false)}}));
  EXPECT_EQ(d.capabilities[5].dependency, DependencyExpr(And{{leaf(7), leaf(3), leaf(9, false)}}));
}

TEST(DemoWorld, ExerciseAlreadyRunAndSucceeded) {
  const auto d = demo::demo_world();
  const auto& run = d.runs[0];
  EXPECT_EQ(run.contract_id, did(40));
  EXPECT_EQ(run.state, exercise::ExerciseRunState::completed);
  EXPECT_EQ(run.started_at, 1789167600);
  EXPECT_EQ(run.ended_at, 1789171200);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_TRUE(run.outcome->succeeded_mission);
  EXPECT_EQ(run.outcome->capability_outcome, eval::CapabilityOutcome::maintained);
  ASSERT_EQ(run.outcome->verifier_findings.size(), 1u);
  EXPECT_EQ(run.outcome->verifier_findings[0].criterion_id, "sc-1");

  const auto& tested = d.proofs[0];
  EXPECT_EQ(tested.status, types::ProofStatus::tested);
  // The records form a chain: the tested proof is about capability 21 and points to run 41, which
  // in turn points to contract 40.
  EXPECT_EQ(tested.subject_id, did(21));
  EXPECT_EQ(tested.exercise_id, did(41));
  EXPECT_EQ(tested.protocol, "human_takeover");

  const auto& contract = d.contracts[0];
  EXPECT_FALSE(contract.allowed_assistance.ai_may_judge_success);
  EXPECT_EQ(contract.objective, "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés.");
  EXPECT_EQ(contract.success_criteria[0].expected_evidence,
            "Constat humain du vérificateur, exercice 01K\u2026restore.");
  // The stored contract reads back through its own reader.
  auto back = exercise::ExerciseContract::deserialize(contract.serialize());
  // The assertion stops the test on a read error, showing its message, before the result is
  // dereferenced below.
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, contract);
}

}  // namespace
