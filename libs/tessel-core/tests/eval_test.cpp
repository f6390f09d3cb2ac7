/*
 * Tests how a dependency expression becomes an outcome, an explaining path, a list of unknown
 * leaves and a list of false alternatives. The early tests give small trees with hand-written
 * answers, some through `evaluate`, others directly through `eval_expr`, `combine_or` and
 * `detect_false_alts`. The last tests use random trees: one compares the engine with `Reference`,
 * a plain restatement of the rules, the other compares `evaluate` with its separate steps. Both
 * also count how often the rare cases came up, so that a generator that stops reaching them makes
 * the test fail.
 */
#include "tessel_core/eval.hpp"
#include "tessel_core/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eval_internal.hpp"

namespace {

namespace eval = tessel_core::eval;
namespace expr = tessel_core::expr;
namespace json = tessel_core::json;
using eval::CapabilityOutcome;
using expr::DependencyExpr;
using tessel_core::EntityId;
using tessel_core::types::Availability;
using tessel_core::types::Scenario;
using tessel_core::types::ScenarioKind;
using O = CapabilityOutcome;

// Identifier n: its text orders like the number.
EntityId id(int n) { return *EntityId::parse(fmt::format("01HZ{:022}", n)); }

// These helpers keep the trees in the tests short. A leaf is required unless told otherwise, and
// `all`, `any` and `k_of` build And, Or and KOfN nodes that convert to `DependencyExpr` on return.
DependencyExpr leaf(int n, bool required = true) { return DependencyExpr::leaf(id(n), required); }
DependencyExpr all(std::vector<DependencyExpr> c) { return expr::And{std::move(c)}; }
DependencyExpr any(std::vector<DependencyExpr> c) { return expr::Or{std::move(c)}; }
DependencyExpr k_of(std::uint32_t k, std::vector<DependencyExpr> c) { return expr::KOfN{k, std::move(c)}; }

// Reduces a path to its identifiers, in order, for the tests that do not care about names and
// notes.
std::vector<EntityId> step_ids(const std::vector<eval::PathStep>& path) {
  std::vector<EntityId> out;
  for (const auto& s : path) out.push_back(s.entity_id);
  return out;
}

// The scenario that removes nothing; `Fixture::run` uses it when no other is given.
const Scenario kCurrent{"01J7PX8M00000000000000001J", {}, ScenarioKind::current};

struct Fixture {
  eval::World world;
  eval::Names names;
  expr::RoleAccess role_access;

  // Goes through the full `evaluate` entry point, so roles are expanded and the tree is
  // normalised. The capability identifier 9999 is far from the numbers used for leaves, so it
  // cannot be mistaken for one.
  eval::Evaluation run(const DependencyExpr& e, Scenario scenario = kCurrent) const {
    return eval::evaluate(eval::EvalInput{
        .capability_id = id(9999),
        .scenario = std::move(scenario),
        .expr = e,
        .world = world,
        .names = names,
        .role_access = role_access,
    });
  }
};

// ---------------------------------------------------------------------------------------------

TEST(ScenarioKindParse, AcceptsBothSpellingsAndRefusesTheRest) {
  // Most kinds accept both a hyphen and an underscore. The projected kind differs: it accepts the
  // short "projected" and the full name with underscores, but the full name with hyphens is among
  // the refused texts below.
  const struct {
    const char* text;
    ScenarioKind kind;
  } accepted[] = {
      {"current", ScenarioKind::current},
      {"missing-role", ScenarioKind::missing_role},
      {"missing_role", ScenarioKind::missing_role},
      {"lost-machine", ScenarioKind::lost_machine},
      {"lost_machine", ScenarioKind::lost_machine},
      {"vendor-down", ScenarioKind::vendor_down},
      {"vendor_down", ScenarioKind::vendor_down},
      {"missing-document", ScenarioKind::missing_document},
      {"missing_document", ScenarioKind::missing_document},
      {"replace-ai", ScenarioKind::replace_ai},
      {"replace_ai", ScenarioKind::replace_ai},
      {"projected", ScenarioKind::projected_after_correction},
      {"projected_after_correction", ScenarioKind::projected_after_correction},
  };
  for (const auto& c : accepted) {
    auto kind = tessel_core::types::parse_scenario_kind_cli(c.text);
    ASSERT_TRUE(kind.has_value()) << c.text;
    EXPECT_EQ(*kind, c.kind) << c.text;
  }
  for (const char* text :
       {"Current", " current", "current ", "projected-after-correction", "", "MISSING_ROLE", "missing role"}) {
    auto kind = tessel_core::types::parse_scenario_kind_cli(text);
    ASSERT_FALSE(kind.has_value()) << text;
    // The message repeats the input exactly, including case and surrounding spaces, because
    // nothing is trimmed or folded before the comparison.
    EXPECT_EQ(kind.error().text(), std::string("scénario inconnu : ") + text);
    EXPECT_TRUE(std::holds_alternative<tessel_core::CoreError::Msg>(kind.error().value()));
  }
}

// ---------------------------------------------------------------------------------------------

TEST(EvaluateLeaf, StateAndFlagGiveOutcomeNoteAndUnknown) {
  // An entity with no entry in the world gives the same result as one recorded as unknown. An
  // optional unknown leaf only degrades the outcome, yet it is still reported as unknown.
  const struct {
    std::optional<Availability> state;  // none: no entry in the world
    bool required;
    CapabilityOutcome outcome;
    const char* note;
    bool unknown;
  } rows[] = {
      {Availability::available, true, O::maintained, "« Paie » est disponible", false},
      {Availability::available, false, O::maintained, "« Paie » est disponible", false},
      {Availability::unavailable, true, O::blocked, "« Paie » est requis et indisponible", false},
      {Availability::unavailable, false, O::degraded, "« Paie » manque (non requis) : qualité dégradée, pas un blocage",
       false},
      {Availability::unknown, true, O::indeterminate,
       "« Paie » est requis mais inconnu (import partiel, ne pas masquer)", true},
      {Availability::unknown, false, O::degraded, "« Paie » n'est pas requis et son état est inconnu", true},
      {std::nullopt, true, O::indeterminate, "« Paie » est requis mais inconnu (import partiel, ne pas masquer)", true},
      {std::nullopt, false, O::degraded, "« Paie » n'est pas requis et son état est inconnu", true},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.names[id(1)] = "Paie";
    // Rows without a state leave the world empty on purpose, which is how the missing entry is
    // tested. The fixture is new for each row, so nothing carries over.
    if (row.state) f.world.status[id(1)] = *row.state;
    const auto ev = f.run(leaf(1, row.required));
    SCOPED_TRACE(row.note);
    EXPECT_EQ(ev.outcome, row.outcome);
    // A single leaf yields its step even when it is maintained. Only combinators drop steps, as
    // the And and Or tests further down show.
    ASSERT_EQ(ev.explaining_path.size(), 1u);
    EXPECT_EQ(ev.explaining_path[0], (eval::PathStep{id(1), "Paie", row.outcome, row.note}));
    EXPECT_EQ(ev.unknown_leaves, row.unknown ? std::vector<EntityId>{id(1)} : std::vector<EntityId>{});
    EXPECT_FALSE(ev.exploration_limit_hit);
  }
}

TEST(EvaluateLeaf, UnnamedLeafIsNamedByItsIdentifier) {
  Fixture f;
  f.world.status[id(1)] = Availability::available;
  const auto ev = f.run(leaf(1));
  ASSERT_EQ(ev.explaining_path.size(), 1u);
  EXPECT_EQ(ev.explaining_path[0].name, id(1).str());
  EXPECT_EQ(ev.explaining_path[0].note, "« " + id(1).str() + " » est disponible");
}

TEST(EvaluateScenario, RemovedEntitiesAreUnavailableEvenWhenAbsentFromTheWorld) {
  Fixture f;
  f.names[id(1)] = "Machine";
  f.world.status[id(1)] = Availability::available;
  f.world.status[id(2)] = Availability::available;
  const eval::World before = f.world;
  // id(3) is in no world entry; removing it still makes it unavailable, not unknown.
  Scenario lost{"01J7PX8M00000000000000001M", {id(3), id(1)}, ScenarioKind::lost_machine};

  // Leaf 1 is required and removed, so it blocks. Leaf 2 is maintained and And leaves it out of
  // the path. Leaf 3 is optional and removed, so it is degraded. The path follows the order of the
  // tree, 1 then 3, although the scenario lists 3 first.
  auto ev = f.run(all({leaf(1), leaf(2), leaf(3, false)}), lost);
  EXPECT_EQ(ev.outcome, O::blocked);
  EXPECT_EQ(step_ids(ev.explaining_path), (std::vector<EntityId>{id(1), id(3)}));
  EXPECT_EQ(ev.explaining_path[0].note, "« Machine » est requis et indisponible");
  EXPECT_EQ(ev.explaining_path[1].outcome, O::degraded);
  EXPECT_TRUE(ev.unknown_leaves.empty());
  EXPECT_EQ(ev.scenario_id, "01J7PX8M00000000000000001M");
  EXPECT_EQ(ev.capability_id, id(9999));
  EXPECT_EQ(f.world, before);  // the scenario changes only the evaluation's view

  // Running again on the same fixture without the removals gives maintained, so nothing of the
  // previous scenario has stuck.
  ev = f.run(all({leaf(1), leaf(2)}));
  EXPECT_EQ(ev.outcome, O::maintained);
  EXPECT_TRUE(ev.explaining_path.empty());
}

// ---------------------------------------------------------------------------------------------
// Combinators, evaluated as written (no normalisation) through eval_expr.

enum : int { a1 = 1, a2, u1, u2, x1, x2, d1, d2 };  // available, unavailable, unknown, optional unavailable

struct CombinatorFixture : ::testing::Test {
  eval::World world;
  eval::Names names;
  CombinatorFixture() {
    for (int n : {a1, a2}) world.status[id(n)] = Availability::available;
    for (int n : {u1, u2, d1, d2}) world.status[id(n)] = Availability::unavailable;
    world.status[id(x1)] = Availability::unknown;  // x2 has no entry
  }
  // The two `d` leaves are unavailable like the `u` ones but optional, so they evaluate to
  // degraded where the others are blocked.
  static DependencyExpr l(int n) { return leaf(n, n != d1 && n != d2); }
};

TEST_F(CombinatorFixture, OutcomeAndPathFollowTheTables) {
  // KOfN counts maintained and degraded children together. (2; a, d, u) reaches 1 + 1 = 2 and is
  // degraded, while (2; a, u, x) has 1 and could reach 2 if x turned out available, so it is
  // indeterminate with x alone in the path. In the nested And, the Or gives degraded with d1, the
  // KOfN gives indeterminate with x1 and a2 drops out; the worse of the two decides, and both
  // steps stay.
  const struct {
    const char* label;
    DependencyExpr e;
    CapabilityOutcome outcome;
    std::vector<int> path;
  } rows[] = {
      {"Or[u, a]", any({l(u1), l(a1)}), O::maintained, {a1}},
      {"Or[u, x]", any({l(u1), l(x1)}), O::indeterminate, {x1}},
      {"Or[u, u]", any({l(u1), l(u2)}), O::blocked, {u1, u2}},
      {"Or[]", any({}), O::blocked, {}},
      {"Or[x, a, a] keeps only the first maintained", any({l(x1), l(a1), l(a2)}), O::maintained, {a1}},
      {"Or[d, x, u, d]", any({l(d1), l(x1), l(u1), l(d2)}), O::degraded, {d1, d2}},
      {"Or[x, u, x]", any({l(x1), l(u1), l(x2)}), O::indeterminate, {x1, x2}},
      {"And[a, x optional, u]", all({l(a1), leaf(x2, false), l(u1)}), O::blocked, {x2, u1}},
      {"And[]", all({}), O::maintained, {}},
      {"And[a, x, d]", all({l(a1), l(x1), l(d1)}), O::indeterminate, {x1, d1}},
      {"And[a, d]", all({l(a1), l(d1)}), O::degraded, {d1}},
      {"And[a, a]", all({l(a1), l(a2)}), O::maintained, {}},
      {"KOfN(2; a, u, x)", k_of(2, {l(a1), l(u1), l(x1)}), O::indeterminate, {x1}},
      {"KOfN(2; a, a, u)", k_of(2, {l(a1), l(a2), l(u1)}), O::maintained, {u1}},
      {"KOfN(2; a, u, u)", k_of(2, {l(a1), l(u1), l(u2)}), O::blocked, {a1, u1, u2}},
      {"KOfN(2; a, d, u)", k_of(2, {l(a1), l(d1), l(u1)}), O::degraded, {d1, u1}},
      {"KOfN(3; a, x, x)", k_of(3, {l(a1), l(x1), l(x2)}), O::indeterminate, {x1, x2}},
      {"KOfN(0)", k_of(0, {}), O::maintained, {}},
      {"KOfN(1)", k_of(1, {}), O::blocked, {}},
      {"And[Or[u, d], KOfN(2; a, x, u), a]",
       all({any({l(u1), l(d1)}), k_of(2, {l(a1), l(x1), l(u2)}), l(a2)}),
       O::indeterminate,
       {d1, x1}},
      {"Or[And[a, u], And[d, a], And[a, x]]",
       any({all({l(a1), l(u1)}), all({l(d1), l(a2)}), all({l(a1), l(x1)})}),
       O::degraded,
       {d1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The context collects unknown leaves and the limit flag while it is used, so each row needs
    // its own. The empty braces mean that no entity is removed.
    eval::EvalContext ctx(world, {}, names);
    const auto [outcome, path] = eval::eval_expr(row.e, 0, ctx);
    EXPECT_EQ(outcome, row.outcome);
    std::vector<EntityId> expected;
    for (int n : row.path) expected.push_back(id(n));
    EXPECT_EQ(step_ids(path), expected);
  }
}

TEST_F(CombinatorFixture, EveryLeafIsVisitedWithoutShortCut) {
  // The first branch decides the Or, yet the unknown leaves of the others are still recorded.
  eval::EvalContext ctx(world, {}, names);
  // The leaves are met in the order x2, then x1, but the list comes back in ascending order of
  // identifier, x1 first.
  const auto [outcome, path] = eval::eval_expr(any({l(a1), leaf(x2, false), all({l(u1), l(x1)})}), 0, ctx);
  EXPECT_EQ(outcome, O::maintained);
  EXPECT_EQ(step_ids(path), std::vector<EntityId>{id(a1)});
  EXPECT_EQ(ctx.unknown_leaves(), (std::vector<EntityId>{id(x1), id(x2)}));
}

TEST(CombineOr, KeepsTheFirstMaintainedChildOnly) {
  auto s = [](int n, O o) { return eval::step(id(n), o, "n", "note"); };
  // The winning child's path is kept whole, including its degraded step 3. The blocked child
  // before it and the second maintained child after it leave no trace.
  const auto [outcome, path] = eval::combine_or({{O::blocked, {s(1, O::blocked)}},
                                                 {O::maintained, {s(2, O::maintained), s(3, O::degraded)}},
                                                 {O::maintained, {s(4, O::maintained)}}});
  EXPECT_EQ(outcome, O::maintained);
  EXPECT_EQ(step_ids(path), (std::vector<EntityId>{id(2), id(3)}));
  EXPECT_EQ(eval::combine_or({}), (eval::Evaluated{O::blocked, {}}));
}

TEST(EvaluateUnknown, OptionalUnknownUnderAMaintainedOrIsStillListed) {
  Fixture f;
  f.world.status[id(1)] = Availability::available;
  f.world.status[id(2)] = Availability::unknown;
  const auto ev = f.run(any({leaf(1), leaf(2, false)}));
  EXPECT_EQ(ev.outcome, O::maintained);
  EXPECT_EQ(step_ids(ev.explaining_path), std::vector<EntityId>{id(1)});
  EXPECT_EQ(ev.unknown_leaves, std::vector<EntityId>{id(2)});
}

TEST(EvaluateUnknown, ListedAscendingAndOnce) {
  Fixture f;
  f.world.status[id(1)] = Availability::available;
  // Only leaf 1 has an entry, so 7, 3 and 5 are all unknown. The tree names 7 and 3 twice, once
  // optional each, and each still appears once.
  const auto ev = f.run(all({leaf(7), any({leaf(3, false), leaf(1)}), leaf(7, false), leaf(5), leaf(3)}));
  EXPECT_EQ(ev.unknown_leaves, (std::vector<EntityId>{id(3), id(5), id(7)}));
}

// ---------------------------------------------------------------------------------------------

// A chain that normalisation keeps: And and Or alternate, each with a sibling leaf, down to the
// leaf `target` at depth `leaf_depth`. And siblings are available, Or siblings unavailable, so
// the deep leaf decides the outcome.
DependencyExpr chain(int leaf_depth, int target, int depth = 0) {
  if (depth == leaf_depth) return leaf(target);
  // For example, a chain with its leaf at depth 2 is And[1, Or[2, target]]. The sibling of each
  // level sits at the same depth as the next link, so the depth of the tree is exactly
  // `leaf_depth`.
  if (depth % 2 == 0) return all({leaf(1), chain(leaf_depth, target, depth + 1)});
  return any({leaf(2), chain(leaf_depth, target, depth + 1)});
}

TEST(EvaluateDepth, LeafAtDepth32IsEvaluatedAndNodeAtDepth33IsNot) {
  Fixture f;
  f.world.status[id(1)] = Availability::available;
  f.world.status[id(2)] = Availability::unavailable;
  f.world.status[id(3)] = Availability::unknown;

  // The depths below only mean what they say if normalisation keeps the shape. Should it ever fold
  // this chain, this line fails first and explains the rest.
  ASSERT_EQ(chain(33, 3).normalize(), chain(33, 3));

  // The unknown state of the deep leaf climbs to the root: each And has an available sibling and
  // each Or an unavailable one, so neither can settle the result earlier.
  auto ev = f.run(chain(32, 3));
  EXPECT_FALSE(ev.exploration_limit_hit);
  EXPECT_EQ(ev.outcome, O::indeterminate);
  EXPECT_EQ(step_ids(ev.explaining_path), std::vector<EntityId>{id(3)});
  EXPECT_EQ(ev.unknown_leaves, std::vector<EntityId>{id(3)});

  // One level deeper, the node is cut off before its state is read. It counts as indeterminate but
  // contributes neither a path step nor an unknown leaf, and the flag is what tells the caller
  // why.
  ev = f.run(chain(33, 3));
  EXPECT_TRUE(ev.exploration_limit_hit);
  EXPECT_EQ(ev.outcome, O::indeterminate);
  EXPECT_TRUE(ev.explaining_path.empty());
  EXPECT_TRUE(ev.unknown_leaves.empty());  // a leaf beyond the limit is not recorded

  // The limit does not hide a decision taken above it.
  f.world.status[id(2)] = Availability::available;
  // Now the Or at depth 1 is maintained through its own leaf 2, and so is the root And. The flag
  // is still raised because the deep branch is walked all the same.
  ev = f.run(chain(40, 3));
  EXPECT_TRUE(ev.exploration_limit_hit);
  EXPECT_EQ(ev.outcome, O::maintained);
}

// Many distinct leaves are looked up together, one way or another depending on the sizes of the
// world and of the names; every way must give each leaf its own state and name.
TEST(EvaluateMany, StatesAndNamesOfManyLeaves) {
  // There are 120 leaves. With 60 entries the upper half of them is missing from the world; with
  // 3000 the world is far larger than the set of leaves.
  for (const int world_size : {60, 3000}) {
    SCOPED_TRACE(world_size);
    Fixture f;
    const Availability states[] = {Availability::available, Availability::unavailable, Availability::unknown};
    // Multiples of 3 are available, 1, 4, 7 and so on are unavailable, and 2, 5, 8 and so on are
    // unknown. Only even numbers get a name below, so odd leaves must fall back to their
    // identifier.
    for (int n = 1; n <= world_size; ++n) f.world.status[id(n)] = states[n % 3];
    for (int n = 2; n <= world_size; n += 2) f.names[id(n)] = fmt::format("E{}", n);
    // The three cases differ. 5 would be unknown and is required, so removal makes it blocked. 77
    // is optional, so it is only degraded, and in the small world it has no entry at all. 150 is
    // not a leaf of the tree and must change nothing.
    const std::vector<EntityId> removed{id(5), id(77), id(150)};
    std::vector<DependencyExpr> leaves;
    // The leaves go from high to low so that the order of the path, which follows the tree,
    // differs from the ascending order of the unknown list. Every seventh leaf is optional.
    for (int n = 120; n >= 1; --n) leaves.push_back(leaf(n, n % 7 != 0));
    const auto ev =
        f.run(all(std::move(leaves)), Scenario{"01J7PX8M00000000000000001M", removed, ScenarioKind::lost_machine});

    std::vector<eval::PathStep> want;
    std::vector<EntityId> unknown;
    for (int n = 120; n >= 1; --n) {
      const bool required = n % 7 != 0;
      // The expected state is worked out in the order the rules apply: first the world, with
      // unknown for a missing entry, then the removals on top. Available leaves are skipped
      // because And leaves maintained steps out of the path.
      Availability s = n <= world_size ? states[n % 3] : Availability::unknown;
      if (n == 5 || n == 77 || n == 150) s = Availability::unavailable;
      if (s == Availability::available) continue;
      const std::string name = n % 2 == 0 && n <= world_size ? fmt::format("E{}", n) : id(n).str();
      O o = s == Availability::unavailable ? (required ? O::blocked : O::degraded)
                                           : (required ? O::indeterminate : O::degraded);
      // The note stays empty because the loop below compares only the identifier, the name and the
      // outcome.
      want.push_back({id(n), name, o, ""});
      // The loop counts down, so inserting at the front gives the ascending order expected from
      // the engine.
      if (s == Availability::unknown) unknown.insert(unknown.begin(), id(n));
    }
    // The sizes must match before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(ev.explaining_path.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(ev.explaining_path[i].entity_id, want[i].entity_id) << i;
      EXPECT_EQ(ev.explaining_path[i].name, want[i].name) << i;
      EXPECT_EQ(ev.explaining_path[i].outcome, want[i].outcome) << i;
    }
    EXPECT_EQ(ev.unknown_leaves, unknown);
    EXPECT_EQ(ev.outcome, O::blocked);
  }
}

// ---------------------------------------------------------------------------------------------

std::string false_alt_message(const std::string& n) {
  return "Fausse alternative : toutes les branches exigent « " + n +
         " » (deux rôles peuvent dépendre du même compte personnel).";
}

struct FalseAlternatives : ::testing::Test {
  Fixture f;
  FalseAlternatives() {
    f.names[id(10)] = "Compte GitHub de Claire";
    // Roles 20 and 21 both depend on account 10, so an Or between them looks like a choice but is
    // none once the roles are expanded.
    f.role_access[id(20)] = {id(10)};
    f.role_access[id(21)] = {id(10)};
    for (int n : {10, 11, 12, 20, 21}) f.world.status[id(n)] = Availability::available;
  }
};

TEST_F(FalseAlternatives, TwoRolesOnOneAccountUnderAnAnd) {
  const auto ev = f.run(all({leaf(11), leaf(12), any({leaf(20), leaf(21)})}));
  ASSERT_EQ(ev.false_alternatives.size(), 1u);
  // The path starts with "or" even though the root is an And; it is a fixed prefix, and the Or
  // found is child 2 of that And. Finding it does not lower the outcome, which stays maintained
  // below.
  EXPECT_EQ(ev.false_alternatives[0],
            (eval::FalseAlternative{"or/and[2]", id(10), false_alt_message("Compte GitHub de Claire")}));
  EXPECT_EQ(ev.outcome, O::maintained);
}

TEST_F(FalseAlternatives, RootOrHasThePathOr) {
  const auto ev = f.run(any({leaf(20), leaf(21)}));
  ASSERT_EQ(ev.false_alternatives.size(), 1u);
  EXPECT_EQ(ev.false_alternatives[0].or_node_path, "or");
  EXPECT_EQ(ev.false_alternatives[0].shared_leaf, id(10));
}

TEST_F(FalseAlternatives, PreOrderAscendingAndBranchPaths) {
  // Shared 10 and 11 at the root Or; inside branch 0, an Or sharing 12 (unnamed, so named by
  // its identifier); inside a KOfN, an Or sharing 11; the KOfN itself is never examined.
  const auto e = any({
      all({leaf(11), leaf(10), any({all({leaf(12), leaf(30)}), all({leaf(31), leaf(12)})})}),
      all({leaf(10),
           k_of(2, {any({all({leaf(11), leaf(32)}), all({leaf(11), leaf(33)})}), all({leaf(40), leaf(41)}),
                    all({leaf(40), leaf(42)})}),
           leaf(11)}),
  });
  std::vector<eval::FalseAlternative> out;
  // The paths grow as the walk goes down: a child of an Or adds "[i]", a child of an And "/and[i]"
  // and a child of a KOfN "/kofn[i]". Findings at a node are written before those of its children,
  // and at one node in ascending order, hence 10 before 11 at the root.
  eval::detect_false_alts(e, "or", f.names, out);
  const std::vector<std::pair<std::string, EntityId>> expected{
      {"or", id(10)}, {"or", id(11)}, {"or[0]/and[2]", id(12)}, {"or[1]/and[1]/kofn[0]", id(11)}};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].or_node_path, expected[i].first) << i;
    EXPECT_EQ(out[i].shared_leaf, expected[i].second) << i;
  }
  // Entity 12 has no name in the fixture, so its message quotes the identifier.
  EXPECT_EQ(out[2].message, false_alt_message(id(12).str()));
}

TEST_F(FalseAlternatives, OnlyRequiredLeavesCount) {
  std::vector<eval::FalseAlternative> out;
  // Leaf 10 is optional in the second branch, so that branch can do without it. The next two calls
  // cover a leaf optional on both sides and an empty And, which requires nothing. All three append
  // to the same list, so one check at the end is enough.
  eval::detect_false_alts(any({all({leaf(10), leaf(11)}), all({leaf(10, false), leaf(12)})}), "or", f.names, out);
  eval::detect_false_alts(any({leaf(10, false), leaf(10, false)}), "or", f.names, out);
  eval::detect_false_alts(any({all({leaf(10), leaf(11)}), all({})}), "or", f.names, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(FalseAlternatives, SingleChildOrIsWalkedWithoutCheck) {
  // Not produced by normalisation, but the walk accepts any tree.
  std::vector<eval::FalseAlternative> out;
  // The outer Or has one child and so nothing to compare, but the walk still goes into it. The
  // inner Or repeats leaf 10 and is reported under the caller's own prefix, "x[0]".
  eval::detect_false_alts(any({any({leaf(10), leaf(10)})}), "x", f.names, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].or_node_path, "x[0]");
}

// ---------------------------------------------------------------------------------------------

TEST(EvaluationJson, GoldenText) {
  Fixture f;
  f.names[id(20)] = "Responsable paie";
  f.names[id(21)] = "Suppléant";
  // The name holds double quotes, which have to be escaped in JSON, and accented or typographic
  // characters, which are written as they are.
  f.names[id(10)] = "Compte \"perso\" — Claire";
  f.role_access[id(20)] = {id(10)};
  f.role_access[id(21)] = {id(10)};
  f.world.status[id(20)] = Availability::available;
  f.world.status[id(21)] = Availability::unavailable;
  // Account 10 has no entry in the world and is therefore unknown. Role 20 is available but needs
  // it, so that branch is indeterminate; role 21 is unavailable, so the other is blocked. The Or
  // becomes indeterminate and its path keeps only the step for 10.
  const auto ev = f.run(any({leaf(20), leaf(21)}));
  const std::string c = id(10).str();
  EXPECT_EQ(json::write(ev),
            "{\"capability_id\":\"" + id(9999).str() +
                "\",\"scenario_id\":\"01J7PX8M00000000000000001J\",\"outcome\":\"indeterminate\","
                "\"explaining_path\":[{\"entity_id\":\"" +
                c +
                "\",\"name\":\"Compte \\\"perso\\\" — Claire\",\"outcome\":\"indeterminate\","
                "\"note\":\"« Compte \\\"perso\\\" — Claire » est requis mais inconnu (import partiel, ne pas "
                "masquer)\"}],"
                "\"false_alternatives\":[{\"or_node_path\":\"or\",\"shared_leaf\":\"" +
                c +
                "\",\"message\":\"Fausse alternative : toutes les branches exigent « Compte \\\"perso\\\" — Claire » "
                "(deux rôles peuvent dépendre du même compte personnel).\"}],"
                "\"unknown_leaves\":[\"" +
                c + "\"],\"exploration_limit_hit\":false}");
}

TEST(WorldJson, StatusInAscendingIdentifierOrder) {
  eval::World w;
  // Entered in descending order so that ascending output cannot come from the order of insertion.
  w.status[id(2)] = Availability::unknown;
  w.status[id(1)] = Availability::available;
  EXPECT_EQ(json::write(w), "{\"status\":{\"" + id(1).str() + "\":\"available\",\"" + id(2).str() + "\":\"unknown\"}}");
  EXPECT_EQ(json::write(eval::World{}), "{\"status\":{}}");
}

TEST(CapabilityOutcomeJson, WordsBothWays) {
  EXPECT_EQ(json::write(O::indeterminate), "\"indeterminate\"");
  EXPECT_EQ(json::read<CapabilityOutcome>("\"degraded\"").value(), O::degraded);
  // The words are matched with their case. The column is 9 because the value with its two quotes
  // is nine characters long, so the error is placed at the closing quote.
  auto bad = json::read<CapabilityOutcome>("\"Blocked\"");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message,
            "unknown variant `Blocked`, expected one of `maintained`, `degraded`, `blocked`, `indeterminate` at line 1 "
            "column 9");
}

// ---------------------------------------------------------------------------------------------
// The engine against a literal, unoptimised reading of the rules, on random trees.

struct Reference {
  // Held by reference, as are the removed identifiers, so both must outlive this object. `run`
  // adds to `unknown` and `limit`, which have to be read after it.
  const eval::World& world;
  const std::vector<EntityId>& removed;
  // A set gives ascending order without duplicates, the same form as the engine's list.
  std::set<EntityId> unknown;
  bool limit = false;

  Availability state(const EntityId& i) const {
    // Removal is checked before the world, so it wins over a recorded state and over a missing
    // entry alike.
    if (std::find(removed.begin(), removed.end(), i) != removed.end()) return Availability::unavailable;
    auto it = world.status.find(i);
    return it == world.status.end() ? Availability::unknown : it->second;
  }

  std::pair<O, std::vector<EntityId>> run(const DependencyExpr& e, std::uint32_t depth) {
    // The depth is tested before the kind of node, so a leaf beyond the limit is neither looked up
    // nor recorded as unknown.
    if (depth > eval::kMaxDepth) {
      limit = true;
      return {O::indeterminate, {}};
    }
    if (auto* l = std::get_if<expr::Leaf>(&e.node)) {
      const auto s = state(l->entity_id);
      if (s == Availability::available) return {O::maintained, {l->entity_id}};
      if (s == Availability::unavailable) return {l->required ? O::blocked : O::degraded, {l->entity_id}};
      unknown.insert(l->entity_id);
      return {l->required ? O::indeterminate : O::degraded, {l->entity_id}};
    }
    // All the children are evaluated before any rule is applied, so unknown leaves are collected
    // even in branches that cannot change the result.
    std::vector<std::pair<O, std::vector<EntityId>>> kids;
    auto eval_all = [&](const std::vector<DependencyExpr>& c) {
      for (const auto& k : c) kids.push_back(run(k, depth + 1));
    };
    // Joins, in child order, the paths of the children whose outcome passes the test; each rule
    // below differs mainly in which outcomes it lets through.
    auto join = [&](auto pred) {
      std::vector<EntityId> p;
      for (const auto& k : kids)
        if (pred(k.first)) p.insert(p.end(), k.second.begin(), k.second.end());
      return p;
    };
    auto has = [&](O o) { return std::any_of(kids.begin(), kids.end(), [&](auto& k) { return k.first == o; }); };
    auto cnt = [&](O o) {
      return static_cast<std::size_t>(std::count_if(kids.begin(), kids.end(), [&](auto& k) { return k.first == o; }));
    };
    if (auto* n = std::get_if<expr::And>(&e.node)) {
      eval_all(n->children);
      // For And the worst child decides, in the order blocked, indeterminate, degraded. With no
      // children none of these is found, so an empty And is maintained.
      O o = has(O::blocked)         ? O::blocked
            : has(O::indeterminate) ? O::indeterminate
            : has(O::degraded)      ? O::degraded
                                    : O::maintained;
      return {o, join([](O c) { return c != O::maintained; })};
    }
    if (auto* n = std::get_if<expr::Or>(&e.node)) {
      eval_all(n->children);
      // An Or without children offers no way through, so it is blocked, the opposite of an empty
      // And.
      if (kids.empty()) return {O::blocked, {}};
      for (const auto& k : kids)
        if (k.first == O::maintained) return {O::maintained, k.second};
      // Here degraded is tested before indeterminate, the reverse of And: one branch that works
      // with reduced quality is enough, whatever the unknown ones turn out to be.
      if (has(O::degraded)) return {O::degraded, join([](O c) { return c == O::degraded; })};
      // No child is maintained or degraded at this point, so leaving out the blocked ones keeps
      // exactly the indeterminate ones.
      if (has(O::indeterminate)) return {O::indeterminate, join([](O c) { return c != O::blocked; })};
      return {O::blocked, join([](O) { return true; })};
    }
    const auto& n = std::get<expr::KOfN>(e.node);
    eval_all(n.of);
    // Degraded children count towards k as fully as maintained ones. When k is reached the path
    // still shows the others: for (2; a, a, u) the count is 2, the outcome is maintained and the
    // path holds u alone.
    const std::size_t ok = cnt(O::maintained) + cnt(O::degraded);
    if (ok >= n.k)
      return {has(O::degraded) ? O::degraded : O::maintained, join([](O c) { return c != O::maintained; })};
    // The best case is tried next: if the unknown children could bring the count up to k, the
    // answer is open. Otherwise it is blocked, and the path then includes every child, even the
    // maintained ones.
    if (ok + cnt(O::indeterminate) >= n.k) return {O::indeterminate, join([](O c) { return c == O::indeterminate; })};
    return {O::blocked, join([](O) { return true; })};
  }

  static void alts(const DependencyExpr& e, const std::string& path,
                   std::vector<std::pair<std::string, EntityId>>& out) {
    // `open` is the text between the parent's path and the child's number; the closing bracket is
    // added here. A leaf matches none of the three cases below and ends the walk.
    auto recurse = [&](const std::vector<DependencyExpr>& c, const std::string& open) {
      for (std::size_t i = 0; i < c.size(); ++i) alts(c[i], path + open + std::to_string(i) + "]", out);
    };
    if (auto* n = std::get_if<expr::And>(&e.node)) recurse(n->children, "/and[");
    if (auto* n = std::get_if<expr::KOfN>(&e.node)) recurse(n->of, "/kofn[");
    if (auto* n = std::get_if<expr::Or>(&e.node)) {
      if (n->children.size() >= 2) {
        // `std::set_intersection` needs both ranges sorted in the same order, so this relies on
        // `required_leaves()` returning its identifiers in ascending order. The shared set can
        // only shrink from one branch to the next.
        std::vector<EntityId> shared = n->children[0].required_leaves();
        for (std::size_t i = 1; i < n->children.size(); ++i) {
          const auto other = n->children[i].required_leaves();
          std::vector<EntityId> next;
          std::set_intersection(shared.begin(), shared.end(), other.begin(), other.end(), std::back_inserter(next));
          shared = next;
        }
        // Written before the children are walked, which gives the pre-order that the engine's list
        // is compared against.
        for (const auto& s : shared) out.push_back({path, s});
      }
      recurse(n->children, "[");
    }
  }
};

// At most `budget` nodes; deep trees are kept narrow by the budget.
DependencyExpr random_tree(std::mt19937& rng, int& budget) {
  // The budget is shared by reference across the whole recursion, so an early branch uses up what
  // its later siblings would have had. Once it is spent, further calls return leaves, which is
  // what ends the recursion.
  --budget;
  const auto p = rng() % 10;
  if (budget <= 0 || p < 3) return leaf(1 + static_cast<int>(rng() % 12), rng() % 4 != 0);
  std::vector<DependencyExpr> kids;
  // Zero children is a possible draw, so empty And, Or and KOfN nodes occur. Below, k ranges from
  // 0 to 4 independently of the number of children and can therefore exceed it.
  const std::size_t n = rng() % 5;
  for (std::size_t i = 0; i < n; ++i) kids.push_back(random_tree(rng, budget));
  if (p < 6) return all(std::move(kids));
  if (p < 8) return any(std::move(kids));
  return k_of(static_cast<std::uint32_t>(rng() % 5), std::move(kids));
}

TEST(EvaluateRandom, MatchesALiteralReadingOfTheRules) {
  std::mt19937 rng(20240914);
  eval::World world;
  const Availability states[] = {Availability::available, Availability::unavailable, Availability::unknown};
  for (int n = 1; n <= 10; ++n) world.status[id(n)] = states[n % 3];  // 11 and 12 have no entry
  const eval::Names names;
  // Entity 12 has no entry in the world, so its removal turns it from unknown into unavailable,
  // while 11 stays unknown.
  const std::vector<EntityId> removed{id(4), id(12)};
  int limits = 0;
  int with_alts = 0;
  for (int round = 0; round < 3000; ++round) {
    int budget = round % 10 == 0 ? 400 : 40;
    auto e = random_tree(rng, budget);
    if (round % 7 == 0) {
      // Sink it below a spine so that parts of it lie beyond the depth limit.
      for (int level = 0; level < 30; ++level) {
        int small = 6;
        auto side = random_tree(rng, small);
        // Each pass puts the tree one level lower, alternating And and Or. After 30 passes its old
        // root is at depth 30, so whatever lay more than two levels below that root is now beyond
        // the limit of 32.
        e = level % 2 ? any({std::move(side), std::move(e)}) : all({std::move(e), std::move(side)});
      }
    }
    SCOPED_TRACE(round);
    Reference ref{world, removed, {}, false};
    // The reference has to run before `ref.unknown` and `ref.limit` are compared, since this call
    // fills them.
    const auto [want_outcome, want_path] = ref.run(e, 0);
    eval::EvalContext ctx(world, removed, names);
    const auto [outcome, path] = eval::eval_expr(e, 0, ctx);
    ASSERT_EQ(outcome, want_outcome);
    ASSERT_EQ(step_ids(path), want_path);
    ASSERT_EQ(ctx.unknown_leaves(), std::vector<EntityId>(ref.unknown.begin(), ref.unknown.end()));
    ASSERT_EQ(ctx.exploration_limit_hit(), ref.limit);
    limits += ref.limit;

    std::vector<std::pair<std::string, EntityId>> want_alts;
    Reference::alts(e, "or", want_alts);
    std::vector<eval::FalseAlternative> alts;
    eval::detect_false_alts(e, "or", names, alts);
    ASSERT_EQ(alts.size(), want_alts.size());
    for (std::size_t i = 0; i < alts.size(); ++i) {
      ASSERT_EQ(alts[i].or_node_path, want_alts[i].first);
      ASSERT_EQ(alts[i].shared_leaf, want_alts[i].second);
    }
    with_alts += !alts.empty();
  }
  // The trees must reach both features for the comparison to mean something.
  EXPECT_GT(limits, 50);
  EXPECT_GT(with_alts, 300);
}

// `evaluate` reads the normalised, expanded tree without building it; it must give what the
// literal composition gives on the built tree.
TEST(EvaluateRandom, EqualsEvaluatingTheNormalisedExpandedTree) {
  std::mt19937 rng(7);
  Fixture f;
  const Availability states[] = {Availability::available, Availability::unavailable, Availability::unknown};
  // The result equals n % 3, so 3, 6 and 9 are available, 1, 4, 7 and 10 unavailable, and 2, 5 and
  // 8 unknown. Entities 11 and 12 have no entry.
  for (int n = 1; n <= 10; ++n) f.world.status[id(n)] = states[(n * 7) % 3];
  for (int n = 1; n <= 12; n += 2) f.names[id(n)] = fmt::format("Entité {}", n);
  // Roles 1 and 2 share access 5, which can produce false alternatives that the tree itself does
  // not show. Role 3 has an entry with no access at all, and role 7 names access 5 twice.
  f.role_access[id(1)] = {id(5), id(6)};
  f.role_access[id(2)] = {id(5)};
  f.role_access[id(3)] = {};
  f.role_access[id(7)] = {id(1), id(5), id(5)};  // an access that is a role stays a plain leaf
  // Entity 6 is available in the world, so its removal changes a known state; 11 has no entry and
  // changes from unknown to unavailable.
  const Scenario scenario{"01J7PX8M00000000000000001M", {id(6), id(11)}, ScenarioKind::lost_machine};
  int collapsed = 0;
  int limits = 0;
  int with_alts = 0;
  for (int round = 0; round < 3000; ++round) {
    int budget = round % 10 == 0 ? 300 : 30;
    auto e = random_tree(rng, budget);
    if (round % 9 == 0) {
      for (int level = 0; level < 40; ++level) {
        int small = 4;
        auto side = random_tree(rng, small);
        // Two levels in three are Or nodes, so Ors sit directly inside Ors here, unlike in the
        // alternating chain above that normalisation leaves as it is.
        e = level % 3 ? any({std::move(side), std::move(e)}) : all({std::move(e), std::move(side)});
      }
    }
    SCOPED_TRACE(round);
    // Roles are expanded first and the result is normalised afterwards, so that the nodes added by
    // the expansion are normalised too.
    const DependencyExpr built = e.expand_roles(f.role_access).normalize();
    collapsed += !(built == e);
    const auto ev = f.run(e, scenario);

    eval::EvalContext ctx(f.world, scenario.removed, f.names);
    std::vector<eval::FalseAlternative> alts;
    eval::detect_false_alts(built, "or", f.names, alts);
    const auto [outcome, path] = eval::eval_expr(built, 0, ctx);
    ASSERT_EQ(ev.outcome, outcome);
    // Whole steps are compared, with their names and notes, where the test above compares
    // identifiers only.
    ASSERT_EQ(ev.explaining_path, path);
    ASSERT_EQ(ev.false_alternatives, alts);
    ASSERT_EQ(ev.unknown_leaves, ctx.unknown_leaves());
    ASSERT_EQ(ev.exploration_limit_hit, ctx.exploration_limit_hit());
    limits += ev.exploration_limit_hit;
    with_alts += !alts.empty();
  }
  EXPECT_GT(collapsed, 2000);
  EXPECT_GT(limits, 20);
  EXPECT_GT(with_alts, 300);  // the trees do exercise expansion and normalisation
}

}  // namespace
