// The benchmarks' large dossier is a real one: every reference of each copy names a record of
// the right kind in that same copy, and each copy's missions evaluate, draw and explain as the
// demo's.
#include "synthetic_dossier.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessel_core/demo.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/graph.hpp"
#include "tessel_core/overloaded.hpp"
#include "tessel_core/velisse.hpp"

namespace {

using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;
namespace expr = tessel_core::expr;
namespace types = tessel_core::types;

// The copy arithmetic below rests on this number as well as the size of the dossier, so the
// bundle, the sheets and Places must all be built with the same scale.
constexpr int kScale = 10;
constexpr std::string_view kAnyEntity = "entity";  // a record of any of the eight entity lists

// Where a record is: its kind and its copy.
struct Place {
  // Only a view is kept, so the word it points to must outlive the map; string literals do.
  std::string_view kind;  // a kind word, "contract" or "run"
  std::size_t copy = 0;
};

// Every identifier of the dossier's lists with its place; copy k holds the k-th block of each list.
class Places {
 public:
  // Links and events get no place, so a reference that named one would come out as "no such
  // record". If two copies shared an identifier, the later entry would overwrite the earlier one,
  // and the earlier copy's references would then be reported as lying in another copy.
  explicit Places(const DemoBundle& b) {
    tessel_core::bundle::for_each_entity_list(
        [&](const auto& entry) { add(b.*entry.list, types::kind_word(entry.kind)); });
    add(b.contracts, "contract");
    add(b.runs, "run");
  }

  // A fault for each reference that names nothing, a record of another kind or of another copy.
  void check(std::string_view what, std::size_t copy, const EntityId& id, std::string_view kind) {
    auto it = places_.find(id);
    const std::string where = std::string(what) + " of copy " + std::to_string(copy) + " -> " + std::string(id.view());
    // The tests run from existence to kind to copy, so a reference yields one fault at most.
    // Besides entity kinds the map holds only "contract" and "run", which is why kAnyEntity is
    // tested by ruling those two out.
    if (it == places_.end()) {
      faults_.push_back(where + ": no such record");
    } else if (kind == kAnyEntity ? it->second.kind == "contract" || it->second.kind == "run"
                                  : it->second.kind != kind) {
      faults_.push_back(where + ": a " + std::string(it->second.kind) + ", not a " + std::string(kind));
    } else if (it->second.copy != copy) {
      faults_.push_back(where + ": in copy " + std::to_string(it->second.copy));
    }
    // Faulty references count too: the total tells how many were looked at, not how many were
    // right.
    ++checked_;
  }
  // An absent reference is allowed; it is neither a fault nor counted.
  void check(std::string_view what, std::size_t copy, const std::optional<EntityId>& id, std::string_view kind) {
    if (id) check(what, copy, *id, kind);
  }
  void check(std::string_view what, std::size_t copy, const std::vector<EntityId>& ids, std::string_view kind) {
    for (const auto& id : ids) check(what, copy, id, kind);
  }

  const std::vector<std::string>& faults() const { return faults_; }
  std::size_t checked() const { return checked_; }

 private:
  template <class Record>
  void add(const std::vector<Record>& list, std::string_view kind) {
    // Multiplying before dividing gives the block number: of 100 runs, index 37 gives 37 * 10 /
    // 100 = 3, the copy that holds runs 30 to 39. This holds only while each copy adds equally
    // many records in one unbroken block. An empty list never reaches the division.
    for (std::size_t i = 0; i < list.size(); ++i) places_[list[i].id] = Place{kind, i * kScale / list.size()};
  }

  std::unordered_map<EntityId, Place> places_;
  std::vector<std::string> faults_;
  std::size_t checked_ = 0;
};

// Every leaf of the expression, required or not.
void leaves(const expr::DependencyExpr& e, std::vector<EntityId>& out) {
  // The two exact lambdas win over the generic one, which takes the remaining node types and needs
  // them to have `children`. Identifiers are appended depth first and repeats are kept, so the
  // caller passes an empty vector for each expression.
  std::visit(tessel_core::Overloaded{
                 [&](const expr::Leaf& leaf) { out.push_back(leaf.entity_id); },
                 [&](const expr::KOfN& k) {
                   for (const auto& child : k.of) leaves(child, out);
                 },
                 [&](const auto& group) {
                   for (const auto& child : group.children) leaves(child, out);
                 },
             },
             e.node);
}

// The copy of the record at `index` of a list of `size` records.
std::size_t copy_at(std::size_t index, std::size_t size) { return index * kScale / size; }

TEST(SyntheticDossier, EveryReferenceOfTheTenfoldDossierNamesARecordOfItsOwnCopy) {
  const DemoBundle demo = tessel_core::demo::demo_world();
  const DemoBundle b = tessel_bench::synthetic(kScale);
  const auto sheets = tessel_bench::synthetic_sheets(b, kScale);
  tessel_core::bundle::for_each_entity_list(
      [&](const auto& entry) { EXPECT_EQ((b.*entry.list).size(), (demo.*entry.list).size() * kScale) << entry.key; });
  // Ten copies of ten runs make 100 contracts. A wrong size stops the test here, because the
  // copies worked out from list positions would mean nothing.
  ASSERT_EQ(b.contracts.size(), std::size_t{tessel_bench::kRunsPerUnit * kScale});
  ASSERT_EQ(b.runs.size(), b.contracts.size());

  // All places are recorded before the first check, since a record may refer to one that stands in
  // a later list.
  Places places(b);
  for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
    const auto& c = b.capabilities[i];
    const std::size_t copy = copy_at(i, b.capabilities.size());
    places.check("capability's validation owner", copy, c.validation_owner_role_id, "role");
    std::vector<EntityId> leaf_ids;
    leaves(c.dependency, leaf_ids);
    places.check("capability's dependency leaf", copy, leaf_ids, kAnyEntity);
  }
  for (std::size_t i = 0; i < b.roles.size(); ++i) {
    const auto& r = b.roles[i];
    const std::size_t copy = copy_at(i, b.roles.size());
    places.check("role's required access", copy, r.required_access, kAnyEntity);
    places.check("role's relay", copy, r.identified_relay, "role");
    // This resolves because a copy's first run is moved with the same identifier map as its roles;
    // if that run drew a fresh identifier too, the reference would name no record.
    places.check("role's observed takeover", copy, r.observed_takeover, "run");
  }
  for (std::size_t i = 0; i < b.proofs.size(); ++i) {
    const auto& p = b.proofs[i];
    const std::size_t copy = copy_at(i, b.proofs.size());
    places.check("proof's subject", copy, p.subject_id, kAnyEntity);
    places.check("proof's source", copy, p.source_id, "source");
    places.check("proof's exercise", copy, p.exercise_id, "run");
    places.check("proof's reviewer", copy, p.reviewer_role_id, "role");
  }
  for (std::size_t i = 0; i < b.links.size(); ++i) {
    const std::size_t copy = copy_at(i, b.links.size());
    places.check("link's source", copy, b.links[i].src_id, kAnyEntity);
    places.check("link's target", copy, b.links[i].dst_id, kAnyEntity);
  }
  for (std::size_t i = 0; i < b.contracts.size(); ++i) {
    const auto& c = b.contracts[i];
    const std::size_t copy = copy_at(i, b.contracts.size());
    places.check("contract's capability", copy, c.capability_id, "capability");
    places.check("contract's allowed document", copy, c.allowed_documents, "document");
    places.check("contract's allowed access", copy, c.allowed_access, kAnyEntity);
    EXPECT_EQ(c.parameters_hash, c.compute_parameters_hash()) << "contract " << i;
    // An absent authorisation fails instead of skipping the checks below. Like the other ASSERT
    // lines, it ends the test at once, before the collected faults are printed.
    ASSERT_TRUE(c.authorization.has_value());
    places.check("authorisation's capability", copy, c.authorization->scope.capability_id, "capability");
    places.check("authorisation's source", copy, c.authorization->scope.source_ids, "source");
    EXPECT_EQ(c.authorization->parameters_hash, c.parameters_hash) << "contract " << i;
  }
  for (std::size_t i = 0; i < b.runs.size(); ++i) {
    const auto& r = b.runs[i];
    const std::size_t copy = copy_at(i, b.runs.size());
    places.check("run's contract", copy, r.contract_id, "contract");
    ASSERT_TRUE(r.outcome.has_value());
    // Stricter than a lookup in Places, which would accept any other run of the same copy.
    EXPECT_EQ(r.outcome->exercise_id, r.id) << "run " << i;
    for (const auto& intervention : r.outcome->creator_interventions) {
      places.check("run's intervening role", copy, intervention.by_role_id, "role");
    }
  }
  for (std::size_t i = 0; i < b.events.size(); ++i) {
    // With 2000 events, index 1234 gives 12340 / 2000 = 6, and copy 6 holds events 1200 to 1399.
    places.check("event's run", copy_at(i, b.events.size()), b.events[i].run_id, "run");
  }
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    places.check("sheet's capability", copy_at(i, sheets.size()), sheets[i].capability_id, "capability");
  }

  // Each event and each sheet accounts for one check, 2100 together, so a larger total shows that
  // the loops over the other lists checked something as well.
  EXPECT_GT(places.checked(), b.events.size() + sheets.size());
  // Comparing with an empty list makes a failure print the faults together, not just the first.
  EXPECT_EQ(places.faults(), std::vector<std::string>{});
}

// A graph without its identifiers: what the page draws of it.
std::vector<std::string> drawn(const tessel_core::graph::CapabilityGraph& g) {
  // Order matters to the comparison: nodes come first, then edges, each as the graph lists them.
  // An edge is reduced to its relation, so which nodes it joins is not compared.
  std::vector<std::string> out;
  for (const auto& n : g.nodes) {
    // `required` has three states, and an absent one must not read as "optional". A node at depth
    // 1 with required false and no proof status ends in "|1|optional|-".
    out.push_back(n.kind + "|" + n.name + "|" + std::to_string(n.depth) + "|" +
                  (n.required ? (*n.required ? "required" : "optional") : "-") + "|" + n.proof_status.value_or("-"));
  }
  for (const auto& e : g.edges) out.push_back(e.rel);
  return out;
}

TEST(SyntheticDossier, EachCopysMissionsEvaluateDrawAndExplainAsTheDemos) {
  const DemoBundle demo = tessel_core::demo::demo_world();
  const DemoBundle b = tessel_bench::synthetic(kScale);
  const std::size_t per_copy = demo.capabilities.size();
  // The size must match for the index arithmetic to pair each mission with its model: with 3
  // capabilities in the demo, index 7 is capability 1 of copy 2.
  ASSERT_EQ(b.capabilities.size(), per_copy * kScale);
  for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
    const auto& mission = b.capabilities[i];
    const auto& original = demo.capabilities[i % per_copy];
    SCOPED_TRACE(mission.name + ", copy " + std::to_string(i / per_copy));
    const auto ours = b.evaluate_kind(mission, types::ScenarioKind::current);
    const auto theirs = demo.evaluate_kind(original, types::ScenarioKind::current);
    EXPECT_EQ(ours.outcome, theirs.outcome);
    // Equal lengths are required before the loop indexes both paths with one counter. Steps are
    // compared by name and note, as identifiers differ from copy to copy.
    ASSERT_EQ(ours.explaining_path.size(), theirs.explaining_path.size());
    for (std::size_t s = 0; s < ours.explaining_path.size(); ++s) {
      EXPECT_EQ(ours.explaining_path[s].name, theirs.explaining_path[s].name);
      EXPECT_EQ(ours.explaining_path[s].note, theirs.explaining_path[s].note);
    }
    EXPECT_EQ(ours.unknown_leaves.size(), theirs.unknown_leaves.size());

    const auto our_graph = tessel_core::graph::graph_for_capability(b, mission.id, 1000);
    const auto their_graph = tessel_core::graph::graph_for_capability(demo, original.id, 1000);
    // Both graphs must exist before they are dereferenced below.
    ASSERT_TRUE(our_graph && their_graph);
    EXPECT_EQ(drawn(*our_graph), drawn(*their_graph));

    const auto act = tessel_core::velisse::VelisseAct::explain;
    // The whole text must match, so an identifier of the copy showing up in the note would fail
    // here.
    EXPECT_EQ(tessel_core::velisse::velisse_note(b, mission.id, act, nullptr).markdown,
              tessel_core::velisse::velisse_note(demo, original.id, act, nullptr).markdown);
  }
}

}  // namespace
