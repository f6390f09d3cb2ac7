/*
 * Builds capability graphs from small bundles and the demo world and compares nodes and edges,
 * order included, with expected lists. The results reflect two stages: a depth-first walk of the
 * role-expanded, normalised expression, then a role pass that adds requires_access edges and
 * accesses not yet drawn. The node limit stops both stages, while a depth cut applies to the walk
 * alone. Helpers reduce a graph to comparable rows, find a node by id and check general
 * invariants. Tests edit bundle lists directly, so rebuild_indexes follows the edits before a
 * graph is requested.
 */
#include "tessel_core/graph.hpp"
#include "tessel_core/json.hpp"

#include <gtest/gtest.h>

#include "tessel_test/records.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tessel_core/demo.hpp"

// Readable failure messages.
namespace tessel_core::graph {
// It has to stand in the namespace of GraphEdge: GoogleTest looks the operator up through the
// argument's type and would otherwise print raw bytes.
std::ostream& operator<<(std::ostream& os, const GraphEdge& e) { return os << e.from << "->" << e.to << ":" << e.rel; }
}  // namespace tessel_core::graph

namespace {

using namespace tessel_test;

using namespace tessel_core;
using expr::And;
using expr::DependencyExpr;
using expr::KOfN;
using expr::Or;
using graph::CapabilityGraph;
using graph::graph_for_capability;
using graph::GraphEdge;
using types::Availability;
using types::ProofStatus;

// Graph nodes and edges hold identifiers as text, so expected values are written in this form,
// whereas bundles and lookups take the identifier itself.
std::string ts(int n) { return tid(n).str(); }

DependencyExpr leaf(int n, bool required = true) { return DependencyExpr::leaf(tid(n), required); }

// Roles R1 (2) and R2 (3) both need T (4), a technical dependency with one declared proof;
// X (5) is a document, A (6) a digital asset.
bundle::DemoBundle worked_example() {
  // T is reachable three ways, directly and through each role, so the graph has to merge it into
  // one node with several incoming edges. Proof 91 concerns capability 11 and must not show up in
  // the graph of capability 10.
  auto b = empty_bundle();
  b.roles = {role(2, {tid(4)}), role(3, {tid(4)})};
  b.technical_dependencies = {dependency(4)};
  b.documents = {document(5)};
  b.digital_assets = {asset(6)};
  b.proofs = {proof(90, ProofStatus::declared, tid(4)), proof(91, ProofStatus::tested, tid(11))};
  b.capabilities = {capability(10, And{{leaf(5), leaf(6), leaf(4), Or{{leaf(2), leaf(3)}}}}),
                    capability(11, And{{leaf(5), leaf(3)}})};
  b.rebuild_indexes();
  return b;
}

// Holds the three fields that describe the drawn shape. Names, flags and proof statuses are left
// out and checked separately where they matter.
struct NodeRow {
  std::string id;
  std::uint32_t depth;
  std::string kind;
};

std::vector<NodeRow> rows(const CapabilityGraph& g) {
  std::vector<NodeRow> out;
  for (const auto& n : g.nodes) out.push_back({n.id, n.depth, n.kind});
  return out;
}

// Comparing vectors of rows needs this operator, and the one below prints a row as id@depth:kind
// when such a comparison fails.
bool operator==(const NodeRow& a, const NodeRow& b) { return a.id == b.id && a.depth == b.depth && a.kind == b.kind; }
std::ostream& operator<<(std::ostream& os, const NodeRow& r) { return os << r.id << "@" << r.depth << ":" << r.kind; }

// The pointer refers into g.nodes and is valid as long as that graph lives unchanged. A null
// result means the entity or operator was not drawn.
const graph::GraphNode* node(const CapabilityGraph& g, const std::string& id) {
  for (const auto& n : g.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

// Checks the invariants every graph keeps.
void expect_well_formed(const CapabilityGraph& g, std::size_t limit) {
  // Besides the limit, identifiers are unique, both ends of an edge are drawn nodes, and no edge
  // occurs twice. A limit of 0 would fail here because the root is drawn regardless; NodeLimits
  // covers that case by itself.
  EXPECT_LE(g.nodes.size(), limit);
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    for (std::size_t j = i + 1; j < g.nodes.size(); ++j) EXPECT_NE(g.nodes[i].id, g.nodes[j].id);
  }
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    EXPECT_NE(node(g, g.edges[i].from), nullptr) << g.edges[i];
    EXPECT_NE(node(g, g.edges[i].to), nullptr) << g.edges[i];
    for (std::size_t j = i + 1; j < g.edges.size(); ++j) EXPECT_NE(g.edges[i], g.edges[j]);
  }
}

std::vector<NodeRow> worked_rows(const std::string& c, const std::string& x, const std::string& a, const std::string& t,
                                 const std::string& r1, const std::string& r2) {
  // Rows follow the depth-first walk. One counter numbers operators of all kinds in the order met,
  // hence op-and-1, op-or-2, op-and-3. Each role expands to an And with its access, which puts the
  // roles at depth 4 below the Or. T keeps the row from its first appearance at depth 2.
  return {{c, 0, "capability"},           {"op-and-1", 1, "and"}, {x, 2, "document"},     {a, 2, "digital_asset"},
          {t, 2, "technical_dependency"}, {"op-or-2", 2, "or"},   {"op-and-3", 3, "and"}, {r1, 4, "role"},
          {"op-and-4", 3, "and"},         {r2, 4, "role"}};
}

std::vector<GraphEdge> worked_edges(const std::string& c, const std::string& x, const std::string& a,
                                    const std::string& t, const std::string& r1, const std::string& r2) {
  // Eleven edges come from the walk and the last two from the role pass. An edge into an operator
  // is labelled with that operator's kind, an edge into an entity with depends_on. T gains an edge
  // from each new parent although its node exists already.
  return {{c, "op-and-1", "and"},         {"op-and-1", x, "depends_on"}, {"op-and-1", a, "depends_on"},
          {"op-and-1", t, "depends_on"},  {"op-and-1", "op-or-2", "or"}, {"op-or-2", "op-and-3", "and"},
          {"op-and-3", r1, "depends_on"}, {"op-and-3", t, "depends_on"}, {"op-or-2", "op-and-4", "and"},
          {"op-and-4", r2, "depends_on"}, {"op-and-4", t, "depends_on"}, {r1, t, "requires_access"},
          {r2, t, "requires_access"}};
}

TEST(Graph, WorkedExample) {
  const auto b = worked_example();
  const auto g = graph_for_capability(b, tid(10), 64);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->capability_id, ts(10));
  EXPECT_EQ(rows(*g), worked_rows(ts(10), ts(5), ts(6), ts(4), ts(2), ts(3)));
  EXPECT_EQ(g->edges, worked_edges(ts(10), ts(5), ts(6), ts(4), ts(2), ts(3)));
  // T has the one proof that concerns a node of this graph, so operators, roles and the root must
  // have no status.
  for (const auto& n : g->nodes) {
    EXPECT_EQ(n.proof_status, n.id == ts(4) ? std::optional<std::string>("declared") : std::nullopt) << n.id;
  }
  EXPECT_EQ(node(*g, "op-or-2")->name, "OU");
  EXPECT_EQ(node(*g, ts(5))->name, "document 5");
  expect_well_formed(*g, 64);
}

TEST(Graph, SecondExampleDrawsOnlyTheRolesInIt) {
  const auto b = worked_example();
  const auto g = graph_for_capability(b, tid(11), 64);
  ASSERT_TRUE(g.has_value());
  // The role expands to And[R2, T], which normalisation splices into the outer And. R2 and T
  // therefore sit at depth 2 and there is no second operator.
  const std::vector<NodeRow> expected_nodes{{ts(11), 0, "capability"},
                                            {"op-and-1", 1, "and"},
                                            {ts(5), 2, "document"},
                                            {ts(3), 2, "role"},
                                            {ts(4), 2, "technical_dependency"}};
  EXPECT_EQ(rows(*g), expected_nodes);
  // R1 needs T too, but it is not part of this capability, so the role pass must add neither its
  // node nor its edge.
  const std::vector<GraphEdge> expected_edges{{ts(11), "op-and-1", "and"},
                                              {"op-and-1", ts(5), "depends_on"},
                                              {"op-and-1", ts(3), "depends_on"},
                                              {"op-and-1", ts(4), "depends_on"},
                                              {ts(3), ts(4), "requires_access"}};
  EXPECT_EQ(g->edges, expected_edges);
  // A proof about the capability itself sets the root's status, here through proof 91.
  EXPECT_EQ(g->nodes[0].proof_status, "tested");
  EXPECT_EQ(g->nodes[0].name, "capacité 11");
}

TEST(Graph, DemoCapabilities) {
  const auto d = demo::demo_world();
  const auto first = graph_for_capability(d, did(20), 64);
  ASSERT_TRUE(first.has_value());
  const auto s = [](int n) { return did(n).str(); };
  // The first demo capability has the shape of the worked example with other identifiers, so the
  // same expected lists serve for both.
  EXPECT_EQ(rows(*first), worked_rows(s(20), s(7), s(8), s(4), s(2), s(3)));
  EXPECT_EQ(first->edges, worked_edges(s(20), s(7), s(8), s(4), s(2), s(3)));
  EXPECT_EQ(node(*first, s(4))->proof_status, "declared");
  EXPECT_EQ(node(*first, s(4))->name, "compte GitHub personnel");

  struct Count {
    int capability;
    std::size_t nodes;
    std::size_t edges;
    std::optional<std::string> root_status;
  };
  // These totals depend on the demo data: a changed expression, role access or proof there changes
  // them as well. An absent status means that no proof concerns the capability.
  const Count counts[] = {
      {21, 5, 5, "tested"},   {22, 9, 12, std::nullopt}, {23, 5, 4, "declared"},
      {24, 4, 3, "observed"}, {25, 6, 6, std::nullopt},
  };
  for (const auto& c : counts) {
    const auto g = graph_for_capability(d, did(c.capability), 64);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->nodes.size(), c.nodes) << c.capability;
    EXPECT_EQ(g->edges.size(), c.edges) << c.capability;
    EXPECT_EQ(g->nodes[0].proof_status, c.root_status) << c.capability;
    expect_well_formed(*g, 64);
  }
  // The optional know-how keeps its flag.
  const auto maintenance = graph_for_capability(d, did(22), 64);
  EXPECT_EQ(node(*maintenance, s(9))->required, false);
}

TEST(Graph, NoCapabilityNoGraph) {
  const auto d = demo::demo_world();
  // An identifier that names another kind of entity gives the same empty result as one that names
  // nothing, not a graph with a different root.
  EXPECT_FALSE(graph_for_capability(d, did(2), 64).has_value());   // a role
  EXPECT_FALSE(graph_for_capability(d, did(7), 64).has_value());   // a document
  EXPECT_FALSE(graph_for_capability(d, did(99), 64).has_value());  // nothing
}

TEST(Graph, NodeLimits) {
  const auto d = demo::demo_world();
  const auto root = did(20).str();
  // The root is drawn even with a limit of 0, so 0 and 1 give the same graph. It comes from no
  // leaf, which is why its required flag is absent rather than false.
  for (std::uint32_t limit : {0u, 1u}) {
    const auto g = graph_for_capability(d, did(20), limit);
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ(g->nodes.size(), 1u) << limit;
    EXPECT_EQ(g->nodes[0].id, root);
    EXPECT_EQ(g->nodes[0].required, std::nullopt);
    EXPECT_TRUE(g->edges.empty()) << limit;
  }

  const auto three = graph_for_capability(d, did(20), 3);
  // The walk takes children in order, so the third and last place goes to the first document. No
  // edge to the next child may appear, since its end would be missing.
  const std::vector<GraphEdge> three_edges{{root, "op-and-1", "and"}, {"op-and-1", did(7).str(), "depends_on"}};
  ASSERT_EQ(three->nodes.size(), 3u);
  EXPECT_EQ(three->nodes[2].id, did(7).str());
  EXPECT_EQ(three->edges, three_edges);

  // Once full, not even edges to nodes already drawn are added, in the walk or the role pass.
  const auto nine = graph_for_capability(d, did(20), 9);
  auto full_edges = worked_edges(root, did(7).str(), did(8).str(), did(4).str(), did(2).str(), did(3).str());
  // The full graph has 10 nodes and 13 edges, and the ninth node arrives with the ninth edge.
  // Among the four edges cut, those from op-and-4 to T and from the first role to T join nodes
  // that are both drawn, which shows that the walk and the role pass really stop.
  full_edges.resize(9);
  ASSERT_EQ(nine->nodes.size(), 9u);
  EXPECT_EQ(nine->nodes.back().id, "op-and-4");
  EXPECT_EQ(nine->edges, full_edges);
}

TEST(Graph, SmallShapes) {
  auto b = worked_example();
  b.capabilities = {capability(20, leaf(5, false)), capability(21, And{{leaf(5), And{}}}),
                    capability(22, KOfN{2, {leaf(5), leaf(6), Or{{leaf(7), leaf(8)}}}}),
                    capability(23, And{{leaf(5, false), Or{{leaf(5), leaf(6)}}, leaf(5), leaf(6)}})};
  b.rebuild_indexes();

  // A lone leaf hangs directly from the root: no operator is invented for it, and it keeps its
  // optional flag.
  const auto single = graph_for_capability(b, tid(20), 64);
  ASSERT_EQ(single->nodes.size(), 2u);
  EXPECT_EQ(single->nodes[1].depth, 1u);
  EXPECT_EQ(single->nodes[1].required, false);
  EXPECT_EQ(single->edges, (std::vector<GraphEdge>{{ts(20), ts(5), "depends_on"}}));

  // And[a, And[]] normalises to the leaf alone.
  EXPECT_EQ(graph_for_capability(b, tid(21), 64)->nodes.size(), 2u);

  b.capabilities[1] = capability(21, And{});
  b.rebuild_indexes();
  const auto empty = graph_for_capability(b, tid(21), 64);
  // An empty And has nothing to collapse into, so it is still drawn as an operator without
  // outgoing edges. Compare And[a, And[]] above, where the empty And vanishes.
  ASSERT_EQ(empty->nodes.size(), 2u);
  EXPECT_EQ(empty->nodes[1].id, "op-and-1");
  EXPECT_EQ(empty->nodes[1].name, "ET");
  EXPECT_EQ(empty->nodes[1].depth, 1u);
  EXPECT_EQ(empty->edges, (std::vector<GraphEdge>{{ts(21), "op-and-1", "and"}}));

  const auto kofn = graph_for_capability(b, tid(22), 64);
  // The spelling depends on the field: the id and op use kofn, while the kind and the edge label
  // use k_of_n. The name gives k and the number of children.
  const auto& k = kofn->nodes[1];
  EXPECT_EQ(k.id, "op-kofn-1");
  EXPECT_EQ(k.kind, "k_of_n");
  EXPECT_EQ(k.op, "kofn");
  EXPECT_EQ(k.name, "2 parmi 3");
  EXPECT_EQ(kofn->edges[0], (GraphEdge{ts(22), "op-kofn-1", "k_of_n"}));
  EXPECT_EQ(node(*kofn, ts(5))->depth, 2u);
  EXPECT_EQ(node(*kofn, "op-or-2")->depth, 2u);
  EXPECT_EQ(node(*kofn, ts(7))->depth, 3u);
  EXPECT_EQ(node(*kofn, ts(7))->kind, "unknown");  // names no entity
  EXPECT_EQ(node(*kofn, ts(7))->name, ts(7));

  // One node per entity, first appearance kept; one edge per distinct parent.
  const auto twice = graph_for_capability(b, tid(23), 64);
  // X occurs twice under op-and-1 but yields one edge there, plus one from op-or-2. Its first
  // occurrence is optional, and the required ones met later do not change the flag. A is first
  // reached through the Or, so that edge precedes the one from op-and-1.
  ASSERT_EQ(twice->nodes.size(), 5u);
  EXPECT_EQ(node(*twice, ts(5))->required, false);
  EXPECT_EQ(node(*twice, ts(5))->depth, 2u);
  const std::vector<GraphEdge> twice_edges{{ts(23), "op-and-1", "and"},      {"op-and-1", ts(5), "depends_on"},
                                           {"op-and-1", "op-or-2", "or"},    {"op-or-2", ts(5), "depends_on"},
                                           {"op-or-2", ts(6), "depends_on"}, {"op-and-1", ts(6), "depends_on"}};
  EXPECT_EQ(twice->edges, twice_edges);
}

// And[a, Or[b, And[c, Or[d, ...]]]]: operators alternate so that normalisation keeps every level.
DependencyExpr nested(int level, int levels) {
  // The last level is a plain leaf, which ends the recursion. Above it, level n holds leaf 100 + n
  // beside the next level, with And on even levels and Or on odd ones.
  if (level == levels) return leaf(100 + level);
  std::vector<DependencyExpr> children{leaf(100 + level), nested(level + 1, levels)};
  if (level % 2 == 0) return And{std::move(children)};
  return Or{std::move(children)};
}

TEST(Graph, DepthCutAtEight) {
  auto b = empty_bundle();
  // Twelve operators are well past the cut, so what is missing from the graph is missing because
  // of depth; at 16 nodes the limit of 64 plays no part.
  b.capabilities = {capability(10, nested(0, 12))};
  b.rebuild_indexes();
  const auto g = graph_for_capability(b, tid(10), 64);
  ASSERT_TRUE(g.has_value());
  std::uint32_t deepest = 0;
  for (const auto& n : g->nodes) deepest = std::max(deepest, n.depth);
  EXPECT_EQ(deepest, 8u);
  // Operators at depths 1..8, the leaves beside them at 2..8: the leaf under the eighth
  // operator would be at depth 9.
  EXPECT_NE(node(*g, "op-or-8"), nullptr);
  // Level n puts its operator at depth n + 1 and its leaf at n + 2. Leaf 107 would be at 9 and is
  // dropped, while leaf 106 at 8 is the last one drawn.
  EXPECT_EQ(node(*g, ts(107)), nullptr);
  EXPECT_NE(node(*g, ts(106)), nullptr);
  // The root, operators 1 to 8 and leaves 100 to 106.
  EXPECT_EQ(g->nodes.size(), 1u + 8u + 7u);
  expect_well_formed(*g, 64);
}

TEST(Graph, RolePassDrawsAccessesOfRolesReachedOnlyAsAccesses) {
  // R1 (2) needs R2 (3); R2 needs U (50), which names no entity. Expansion is one level deep,
  // so U is not in the expression and only the role pass draws it.
  auto b = empty_bundle();
  b.roles = {role(2, {tid(3)}), role(3, {tid(50)})};
  b.capabilities = {capability(10, And{{leaf(5), leaf(2, false)}})};
  b.documents = {document(5)};
  b.rebuild_indexes();
  const auto g = graph_for_capability(b, tid(10), 64);
  ASSERT_TRUE(g.has_value());
  const auto* u = node(*g, ts(50));
  ASSERT_NE(u, nullptr);
  // The role pass draws an access it cannot find as a required technical_dependency. The walk
  // would call the same identifier unknown, so the kind also shows which stage drew the node.
  EXPECT_EQ(u->kind, "technical_dependency");
  EXPECT_EQ(u->required, true);
  EXPECT_EQ(u->depth, node(*g, ts(3))->depth + 1);
  EXPECT_EQ(node(*g, ts(3))->required, false);  // R2 keeps its walk flag
  // The pass visits R1 before R2. Its edge from R1 to R2 joins two nodes that the walk had drawn,
  // and the one from R2 brings in U.
  EXPECT_EQ(g->edges.back(), (GraphEdge{ts(3), ts(50), "requires_access"}));
  EXPECT_EQ(g->edges[g->edges.size() - 2], (GraphEdge{ts(2), ts(3), "requires_access"}));

  // The same shape at depth 8: the pass puts the access at depth 9, past the walk's cut.
  std::vector<DependencyExpr> deep_children{leaf(5), leaf(2)};
  DependencyExpr deep = And{std::move(deep_children)};
  for (int i = 0; i < 6; ++i) {
    // Wrapping starts with Or around the inner And and then alternates, so nothing is spliced. Six
    // wrappers take depths 1 to 6 and the inner And depth 7. R1's expansion is spliced into that
    // And, which puts R2 at depth 8, the last one the walk allows. Only the chosen arm runs, so
    // deep is moved from once per step.
    deep = (i % 2 == 0) ? DependencyExpr(Or{{leaf(60 + i), std::move(deep)}})
                        : DependencyExpr(And{{leaf(60 + i), std::move(deep)}});
  }
  b.capabilities = {capability(11, std::move(deep))};
  b.rebuild_indexes();
  const auto dg = graph_for_capability(b, tid(11), 64);
  ASSERT_EQ(node(*dg, ts(3))->depth, 8u);
  ASSERT_NE(node(*dg, ts(50)), nullptr);
  EXPECT_EQ(node(*dg, ts(50))->depth, 9u);
}

struct RankCase {
  std::vector<ProofStatus> statuses;
  std::optional<std::string> best;
};

TEST(Graph, ProofRank) {
  // The strongest status wins, in the order tested, observed, reviewed, declared. The pair of
  // reviewed and declared is given both ways round to show that the order of proofs in the bundle
  // has no effect.
  const RankCase cases[] = {
      {{ProofStatus::reviewed, ProofStatus::observed}, "observed"},
      {{ProofStatus::declared, ProofStatus::reviewed}, "reviewed"},
      {{ProofStatus::reviewed, ProofStatus::declared}, "reviewed"},
      {{ProofStatus::reviewed, ProofStatus::tested, ProofStatus::observed}, "tested"},
      {{ProofStatus::observed, ProofStatus::tested}, "tested"},
      {{ProofStatus::declared}, "declared"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = empty_bundle();
    b.documents = {document(5)};
    int n = 70;
    for (auto s : c.statuses) b.proofs.push_back(proof(n++, s, tid(5)));
    // It has the highest rank, so if proofs were not matched to their subject, cases such as
    // declared alone or no proof would come out as tested.
    b.proofs.push_back(proof(n, ProofStatus::tested, tid(6)));  // about another entity
    b.capabilities = {capability(10, leaf(5))};
    b.rebuild_indexes();
    const auto g = graph_for_capability(b, tid(10), 64);
    // The expression is a single leaf, so node 1 right after the root is the document that the
    // proofs concern.
    EXPECT_EQ(g->nodes[1].proof_status, c.best) << c.statuses.size();
  }
}

TEST(Graph, KindWordsOfLeaves) {
  auto b = worked_example();
  // One leaf for each kind of entity in the bundle, including a capability and a proof, plus 77,
  // which names nothing and must come out as unknown.
  b.capabilities.push_back(capability(12, And{{leaf(10), leaf(2), leaf(4), leaf(5), leaf(6), leaf(90), leaf(77)}}));
  b.rebuild_indexes();
  const auto g = graph_for_capability(b, tid(12), 64);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(node(*g, ts(10))->kind, "capability");
  EXPECT_EQ(node(*g, ts(2))->kind, "role");
  EXPECT_EQ(node(*g, ts(4))->kind, "technical_dependency");
  EXPECT_EQ(node(*g, ts(5))->kind, "document");
  EXPECT_EQ(node(*g, ts(6))->kind, "digital_asset");
  EXPECT_EQ(node(*g, ts(90))->kind, "proof");
  // A proof node is named after its status, here that of proof 90, written with a capital letter.
  EXPECT_EQ(node(*g, ts(90))->name, "preuve:Declared");
  EXPECT_EQ(node(*g, ts(77))->kind, "unknown");
}

TEST(GraphJson, NodesWriteEveryKeyInOrder) {
  const auto b = worked_example();
  const auto g = graph_for_capability(b, tid(11), 64);
  const std::string text = json::write(*g);
  // The start covers a root, an operator and an entity node, which between them leave different
  // fields empty. Such fields are written as null, never left out, so a reader finds the same keys
  // on each node. Doubled braces are literal, and {0} and {1} reuse the two identifiers.
  const std::string expected_start = fmt::format(
      R"({{"capability_id":"{0}","nodes":[)"
      R"({{"id":"{0}","entity_id":"{0}","kind":"capability","name":"capacité 11","required":null,"depth":0,"op":null,"proof_status":"tested"}},)"
      R"({{"id":"op-and-1","entity_id":null,"kind":"and","name":"ET","required":null,"depth":1,"op":"and","proof_status":null}},)"
      R"({{"id":"{1}","entity_id":"{1}","kind":"document","name":"document 5","required":true,"depth":2,"op":null,"proof_status":null}},)",
      ts(11), ts(5));
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  // The end of the text shows that edges follow the nodes and that the role pass wrote the last
  // one, from R2 to T.
  const std::string expected_end =
      fmt::format(R"({{"from":"{0}","to":"{1}","rel":"requires_access"}}]}})", ts(3), ts(4));
  EXPECT_EQ(text.substr(text.size() - expected_end.size()), expected_end);
}

}  // namespace
