/*
 * Checks dependency expressions, trees of leaves, And, Or and KOfN nodes, in four respects: role
 * expansion, normalisation, collection of required leaves and the JSON form. Short helpers build
 * the trees, and tables pair an input with the exact tree, text or error expected. Random trees
 * from a seeded generator are also normalised, then compared before and after by separate walkers
 * for shape, leaf order and truth value; the same generator feeds the JSON round trip. Nesting
 * tests cover the reader's depth limit and the cost of normalising a long chain.
 */
#include "tessel_core/expr.hpp"
#include "tessel_core/json.hpp"

#include <gtest/gtest.h>

#include "tessel_test/sources_for_program.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tessel_core/types.hpp"

namespace json = tessel_core::json;
namespace types = tessel_core::types;
using tessel_core::EntityId;
using tessel_core::expr::And;
using tessel_core::expr::DependencyExpr;
using tessel_core::expr::KOfN;
using tessel_core::expr::Leaf;
using tessel_core::expr::Or;
using tessel_core::expr::RoleAccess;

namespace {

// Identifiers named by one letter; their texts sort like the letters.
std::string uid(char c) { return fmt::format("01J{:023d}", c - 'a' + 1); }
// Three prefix characters and 23 digits make the 26 that an identifier text must have, so the
// parse succeeds and value() has a result to return.
EntityId id(char c) { return EntityId::parse(uid(c)).value(); }

DependencyExpr L(char c, bool required = true) { return Leaf{id(c), required}; }
DependencyExpr A(std::vector<DependencyExpr> children) { return And{std::move(children)}; }
DependencyExpr O(std::vector<DependencyExpr> children) { return Or{std::move(children)}; }
DependencyExpr K(std::uint32_t k, std::vector<DependencyExpr> of) { return KOfN{k, std::move(of)}; }

// Cuts at the last " at line ", so a message that quotes such words from its input keeps them. A
// message without a position comes back whole.
std::string strip_position(const std::string& message) {
  auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// ---------------------------------------------------------------------------------------------
// expand_roles

TEST(ExpandRoles, RoleLeafBecomesRoleAndAccessesWithItsFlag) {
  // r has two accesses, e is a role with none, and x is both an access of r and a role of its own.
  // That overlap lets the table tell one level of expansion from a recursive one.
  const RoleAccess access{{id('r'), {id('x'), id('y')}}, {id('e'), {}}, {id('x'), {id('z')}}};
  struct Case {
    const char* label;
    DependencyExpr input;
    DependencyExpr expected;
  };
  // An expanded role becomes an And with the role first and its accesses after it in index order,
  // each carrying the role leaf's flag. With nothing to add, the leaf stays bare instead of
  // turning into an And of one child.
  const Case cases[] = {
      {"role with accesses", L('r', false), A({L('r', false), L('x', false), L('y', false)})},
      {"role with empty access list", L('e', true), L('e', true)},
      {"absent from the index", L('q', true), L('q', true)},
      // x is itself a role with accesses, but access leaves are not looked up again.
      {"one level only, inside every node kind", K(2, {O({L('r')}), A({L('x', false)})}),
       K(2, {O({A({L('r'), L('x'), L('y')})}), A({A({L('x', false), L('z', false)})})})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.input.expand_roles(access), c.expected) << c.label;
}

TEST(ExpandRoles, DuplicateAccessesStayAndInputIsUnchanged) {
  const RoleAccess access{{id('r'), {id('x'), id('x')}}};
  const DependencyExpr input = A({L('r')});
  // Taken before the call, so the last check can tell whether expand_roles wrote to the tree it
  // was called on.
  const DependencyExpr copy = input;
  // The new And stays nested in the outer And: expansion does no splicing, which is left to
  // normalize.
  EXPECT_EQ(input.expand_roles(access), A({A({L('r'), L('x'), L('x')})}));
  EXPECT_EQ(input, copy);
}

// ---------------------------------------------------------------------------------------------
// normalize

TEST(Normalize, CanonicalShapes) {
  struct Case {
    const char* label;
    DependencyExpr input;
    DependencyExpr expected;
  };
  // Splicing comes before the single-child rule: And[a, And[]] first loses the empty And, then has
  // one child and becomes a. For KOfN, k of 0 or 1 means Or, and this is decided before k >= n
  // means And. With no children and k = 1 both would apply, and the result is the empty Or; k = 2
  // gives the empty And.
  const Case cases[] = {
      {"splice And, single-child Or replaced", A({L('a'), A({L('b'), L('c')}), O({L('d')})}),
       A({L('a'), L('b'), L('c'), L('d')})},
      {"empty And child contributes nothing", A({L('a'), A({})}), L('a')},
      {"empty And stays", A({}), A({})},
      {"empty Or stays", O({}), O({})},
      {"Or in Or with one child", O({O({L('a')})}), L('a')},
      {"Or under And is kept", A({O({L('a'), L('b')}), L('c')}), A({O({L('a'), L('b')}), L('c')})},
      {"And under Or is kept", O({A({L('a'), L('b')}), L('c')}), O({A({L('a'), L('b')}), L('c')})},
      {"KOfN 2 of 3 stays", K(2, {L('a'), L('b'), L('c')}), K(2, {L('a'), L('b'), L('c')})},
      {"KOfN 3 of 3 is And", K(3, {L('a'), L('b'), L('c')}), A({L('a'), L('b'), L('c')})},
      {"KOfN 7 of 3 is And", K(7, {L('a'), L('b'), L('c')}), A({L('a'), L('b'), L('c')})},
      {"KOfN 0 is Or", K(0, {L('a'), L('b'), L('c')}), O({L('a'), L('b'), L('c')})},
      {"KOfN 1 is Or", K(1, {L('a'), L('b'), L('c')}), O({L('a'), L('b'), L('c')})},
      {"KOfN 2 of 1 is the child", K(2, {L('a')}), L('a')},
      {"KOfN 2 of none is empty And", K(2, {}), A({})},
      {"KOfN 1 of none is empty Or", K(1, {}), O({})},
      {"KOfN keeps And children nested", K(2, {A({L('a'), L('b')}), L('c'), L('d')}),
       K(2, {A({L('a'), L('b')}), L('c'), L('d')})},
      {"KOfN turned And is spliced into its parent", A({K(3, {L('a'), L('b')}), L('c')}), A({L('a'), L('b'), L('c')})},
      {"KOfN turned Or splices its Or children", K(1, {O({L('a'), L('b')}), L('c')}), O({L('a'), L('b'), L('c')})},
      {"surviving KOfN is not spliced", A({K(2, {L('a'), L('b'), L('c')}), A({L('d')})}),
       A({K(2, {L('a'), L('b'), L('c')}), L('d')})},
      {"leaf flags kept", A({L('a', false), A({L('b', true)})}), A({L('a', false), L('b', true)})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.input.normalize(), c.expected) << c.label;
}

// Random trees over a few identifiers, with empty lists and every k from 0 to 5.
class TreeMaker {
 public:
  // A fixed seed makes a run repeatable with a given standard library. The engine's sequence is
  // standard, but the distribution's mapping to a range may differ between library
  // implementations.
  explicit TreeMaker(std::uint32_t seed) : rng_(seed) {}

  // The depth falls by one per level and 0 forces a leaf, which ends the recursion. Above that,
  // kinds 0 to 3 are equally likely, so a tree may stop early; with at most 4 children per node,
  // depth 5 yields up to 1024 leaves.
  DependencyExpr make(int depth) {
    const int kind = depth == 0 ? 0 : pick(0, 3);
    // Braces evaluate their items from left to right, so the letter is drawn before the flag. With
    // parentheses the order of the two draws would be unspecified and the trees could vary.
    if (kind == 0) return Leaf{id(static_cast<char>('a' + pick(0, 5))), pick(0, 1) == 1};
    std::vector<DependencyExpr> children;
    const int n = pick(0, 4);
    for (int i = 0; i < n; ++i) children.push_back(make(depth - 1));
    if (kind == 1) return And{std::move(children)};
    if (kind == 2) return Or{std::move(children)};
    // k is drawn without regard to the number of children. Values 0 and 1, values inside the range
    // and values at or above n therefore turn up, and with them each rewriting of KOfN.
    return KOfN{static_cast<std::uint32_t>(pick(0, 5)), std::move(children)};
  }
  // Both bounds are inclusive. Each call advances the shared engine, so an added or removed draw
  // changes the trees that follow it.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::mt19937 rng_;
};

// The canonical-shape invariants, checked at every node.
void expect_canonical(const DependencyExpr& e, const std::string& where) {
  if (const auto* n = std::get_if<And>(&e.node)) {
    // One child is the forbidden count; zero is allowed, because an empty And or Or has no simpler
    // form.
    EXPECT_NE(n->children.size(), 1u) << where;
    for (const auto& c : n->children) {
      EXPECT_FALSE(std::holds_alternative<And>(c.node)) << "And under And " << where;
      expect_canonical(c, where);
    }
  } else if (const auto* o = std::get_if<Or>(&e.node)) {
    EXPECT_NE(o->children.size(), 1u) << where;
    for (const auto& c : o->children) {
      EXPECT_FALSE(std::holds_alternative<Or>(c.node)) << "Or under Or " << where;
      expect_canonical(c, where);
    }
  } else if (const auto* k = std::get_if<KOfN>(&e.node)) {
    // A KOfN survives only with 2 <= k < n, hence with at least three children. Its children may
    // be of any kind, so nothing is asked of them here. Leaves match no branch and end the
    // recursion.
    EXPECT_GE(k->k, 2u) << where;
    EXPECT_LT(k->k, k->of.size()) << where;
    for (const auto& c : k->of) expect_canonical(c, where);
  }
}

// Appends leaves from left to right with their flags and keeps duplicates, so comparing two
// results also reveals reordered, merged or dropped leaves.
void all_leaves(const DependencyExpr& e, std::vector<Leaf>& out) {
  if (const auto* l = std::get_if<Leaf>(&e.node)) return out.push_back(*l);
  // Leaves have returned by now, so the last arm is reached by KOfN alone; std::get would throw on
  // another alternative.
  const auto& children = std::holds_alternative<And>(e.node)  ? std::get<And>(e.node).children
                         : std::holds_alternative<Or>(e.node) ? std::get<Or>(e.node).children
                                                              : std::get<KOfN>(e.node).of;
  for (const auto& c : children) all_leaves(c, out);
}

// The boolean reading of an expression, with k read as normalisation defines it.
bool holds(const DependencyExpr& e, const std::set<EntityId>& present) {
  // Presence decides a leaf's value; its required flag plays no part in the boolean reading.
  if (const auto* l = std::get_if<Leaf>(&e.node)) return present.contains(l->entity_id);
  auto count = [&](const std::vector<DependencyExpr>& cs) {
    std::size_t n = 0;
    for (const auto& c : cs) n += holds(c, present) ? 1 : 0;
    return n;
  };
  // With no children, And holds since 0 == 0, and Or fails since 0 > 0. Normalisation relies on
  // the same readings when it splices an empty And or Or into a parent of its own kind.
  if (const auto* a = std::get_if<And>(&e.node)) return count(a->children) == a->children.size();
  if (const auto* o = std::get_if<Or>(&e.node)) return count(o->children) > 0;
  const auto& k = std::get<KOfN>(e.node);
  // k is bent into range rather than taken literally: 0 of [a, b] still needs one child, and 7 of
  // 3 needs all three instead of being impossible. Testing k <= 1 first makes 1 of none false,
  // while 2 of none reaches the last line and is true.
  if (k.k <= 1) return count(k.of) > 0;
  if (k.k < k.of.size()) return count(k.of) >= k.k;
  return count(k.of) == k.of.size();
}

TEST(Normalize, PropertiesOnRandomTrees) {
  TreeMaker maker(20240611);
  for (int i = 0; i < 2000; ++i) {
    const DependencyExpr e = maker.make(maker.pick(0, 5));
    // The tree's JSON goes into the failure message, so a failing input can be rebuilt without
    // replaying the generator.
    const std::string where = fmt::format("tree {}: {}", i, json::write(e));
    const DependencyExpr n = e.normalize();
    expect_canonical(n, where);
    // Normalising a second time must change nothing, which would fail if a rewrite left behind a
    // shape that another rule still applies to.
    EXPECT_EQ(n.normalize(), n) << where;

    // Only shape changes: the leaves, their order and flags, and the meaning stay.
    std::vector<Leaf> before;
    std::vector<Leaf> after;
    all_leaves(e, before);
    all_leaves(n, after);
    EXPECT_EQ(before, after) << where;
    EXPECT_EQ(e.required_leaves(), n.required_leaves()) << where;
    // Steps of 7 sample 10 of the 64 subsets of the six letters the generator uses, both the empty
    // set (0) and the full one (63) included. Mask 14 is binary 001110 and makes b, c and d
    // present.
    for (int bits = 0; bits < 64; bits += 7) {
      std::set<EntityId> present;
      for (int b = 0; b < 6; ++b) {
        if (bits & (1 << b)) present.insert(id(static_cast<char>('a' + b)));
      }
      EXPECT_EQ(holds(e, present), holds(n, present)) << where << " present mask " << bits;
    }
    // The EXPECT checks do not end the test, so without this break one fault could be reported for
    // up to 2000 trees.
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------------------------
// required_leaves

TEST(RequiredLeaves, ThroughEveryNodeSortedUnique) {
  // b occurs twice but is listed once, c is left out for its flag, and a precedes b although the
  // walk meets b first.
  EXPECT_EQ(O({L('b'), A({L('a'), L('b'), L('c', false)})}).required_leaves(), (std::vector{id('a'), id('b')}));
  // The threshold has no influence: under 2 of 3, the required leaves of all three branches are
  // reported, not just two of them.
  EXPECT_EQ(K(2, {L('d'), O({L('c'), L('a', false)}), L('b')}).required_leaves(),
            (std::vector{id('b'), id('c'), id('d')}));
  EXPECT_TRUE(A({L('a', false), K(0, {})}).required_leaves().empty());

  // The walk itself keeps walk order and duplicates, and appends.
  std::vector<EntityId> out{id('z')};
  // z is there beforehand and must stay in front. The second c remains, so this function alone
  // does not give the sorted, duplicate-free list that required_leaves returns.
  tessel_core::expr::collect_required(A({L('c'), L('a'), L('c'), L('b', false)}), out);
  EXPECT_EQ(out, (std::vector{id('z'), id('c'), id('a'), id('c')}));
}

// ---------------------------------------------------------------------------------------------
// JSON form

TEST(ExprJson, GoldenTextsBothWays) {
  struct Case {
    DependencyExpr value;
    std::string text;
  };
  // Texts are compared character by character, so key order and the absence of spaces are part of
  // the contract. Braces are doubled only where fmt::format processes the string. 4294967295 is
  // the largest 32-bit k and must pass unchanged.
  const Case cases[] = {
      {L('a', false), fmt::format(R"({{"Leaf":{{"entity_id":"{}","required":false}}}})", uid('a'))},
      {A({}), R"({"And":[]})"},
      {O({L('a'), A({})}),
       fmt::format(R"({{"Or":[{{"Leaf":{{"entity_id":"{}","required":true}}}},{{"And":[]}}]}})", uid('a'))},
      {K(4294967295u, {L('b'), O({})}),
       fmt::format(
           R"({{"KOfN":{{"k":4294967295,"of":[{{"Leaf":{{"entity_id":"{}","required":true}}}},{{"Or":[]}}]}}}})",
           uid('b'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(c.value), c.text);
    auto back = json::read<DependencyExpr>(c.text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, c.value);
  }
}

TEST(ExprJson, OtherAcceptedForms) {
  const std::string a = uid('a');
  // J is the one letter in the text, the rest being digits, so replacing the prefix gives the
  // identifier wholly in lower case. It must read as the same entity.
  const std::string lower_a = "01j" + a.substr(3);
  // Reading accepts spaces, fields in either order, arrays in place of objects with values in
  // field order, and unknown fields, whose nested value is skipped. It does not normalise: 2 of
  // none stays a KOfN rather than becoming an empty And.
  const std::pair<std::string, DependencyExpr> cases[] = {
      {fmt::format(R"( {{ "KOfN" : {{ "of" : [ ] , "k" : 2 }} }} )"), K(2, {})},
      {fmt::format(R"({{"KOfN":[3,[{{"Leaf":["{}",false]}}]]}})", a), K(3, {L('a', false)})},
      {fmt::format(R"({{"Leaf":{{"required":true,"note":{{"x":[1,null]}},"entity_id":"{}"}}}})", lower_a), L('a')},
  };
  for (const auto& [text, expected] : cases) {
    auto back = json::read<DependencyExpr>(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, expected) << text;
  }
}

TEST(ExprJson, RandomTreesRoundTrip) {
  TreeMaker maker(7);
  for (int i = 0; i < 300; ++i) {
    // Four KOfN levels of three brackets each and a leaf of two give at most 14 levels, far from
    // the reader's depth limit, so each text must be readable.
    const DependencyExpr e = maker.make(4);
    const std::string text = json::write(e);
    auto back = json::read<DependencyExpr>(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, e) << text;
  }
}

TEST(ExprJson, ReadingFailures) {
  const std::string a = uid('a');
  const std::string tags = "one of `Leaf`, `And`, `Or`, `KOfN`";
  struct Case {
    std::string text;
    std::string message;
  };
  // The message names the first problem met. An empty Leaf object reports entity_id, and required
  // is reported once entity_id is there. A bare tag string fails by the tag's form: Leaf and KOfN
  // expect a struct variant, And and Or a newtype variant. For k, 4294967296 is one above the
  // 32-bit maximum and fails as a value, while 1.5 fails as a type.
  const Case cases[] = {
      {fmt::format(R"({{"leaf":{{"entity_id":"{}","required":true}}}})", a),
       "unknown variant `leaf`, expected " + tags},
      {R"({"KOFN":{"k":1,"of":[]}})", "unknown variant `KOFN`, expected " + tags},
      {R"("Leaf")", "invalid type: unit variant, expected struct variant"},
      {R"("KOfN")", "invalid type: unit variant, expected struct variant"},
      {R"("And")", "invalid type: unit variant, expected newtype variant"},
      {R"("Or")", "invalid type: unit variant, expected newtype variant"},
      {R"("Nope")", "unknown variant `Nope`, expected " + tags},
      {R"({"Or":[],"And":[]})", "expected value"},
      {R"({"Or":[])", "EOF while parsing an object"},
      {R"({})", "expected value"},
      {R"(null)", "expected value"},
      {R"([])", "expected value"},
      {"", "EOF while parsing a value"},
      {R"({"And":null})", "invalid type: null, expected a sequence"},
      {R"({"Or":{}})", "invalid type: map, expected a sequence"},
      {fmt::format(R"({{"Leaf":{{"entity_id":"{}"}}}})", a), "missing field `required`"},
      {R"({"Leaf":{}})", "missing field `entity_id`"},
      {fmt::format(R"({{"Leaf":{{"entity_id":"{}","required":true,"entity_id":"{}"}}}})", a, a),
       "duplicate field `entity_id`"},
      {fmt::format(R"({{"Leaf":["{}"]}})", a),
       "invalid length 1, expected struct variant DependencyExpr::Leaf with 2 elements"},
      {fmt::format(R"({{"Leaf":["{}",true,1]}})", a), "trailing characters"},
      {fmt::format(R"({{"Leaf":{{"entity_id":"{}","required":1}}}})", a),
       "invalid type: integer `1`, expected a boolean"},
      {R"({"Leaf":{"entity_id":"abc","required":true}})", "identifiant ULID invalide (26 caractères attendus) : abc"},
      {R"({"Or":[{"Leaf":"x"}]})", R"(invalid type: string "x", expected struct variant DependencyExpr::Leaf)"},
      {R"({"KOfN":{"of":[]}})", "missing field `k`"},
      {R"({"KOfN":{"k":2}})", "missing field `of`"},
      {R"({"KOfN":[2]})", "invalid length 1, expected struct variant DependencyExpr::KOfN with 2 elements"},
      {R"({"KOfN":{"k":4294967296,"of":[]}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"KOfN":{"k":-1,"of":[]}})", "invalid value: integer `-1`, expected u32"},
      {R"({"KOfN":{"k":1.5,"of":[]}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"KOfN":{"k":2,"of":null}})", "invalid type: null, expected a sequence"},
      {R"({"And":[]} {"And":[]})", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto result = json::read<DependencyExpr>(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(strip_position(result.error().message), c.message) << c.text;
    EXPECT_NE(result.error().message.find(" at line 1 column "), std::string::npos) << c.text;
  }
}

TEST(ExprJson, FailureInsideFailsTheCapability) {
  types::Capability cap;
  cap.dependency = A({L('a')});
  std::string text = cap.serialize();
  const auto at = text.find(R"("required":true)");
  // 15 is the length of "required":true with its quotes, so exactly the key and value are
  // exchanged. If the key were missing, at would be npos and replace would throw.
  text.replace(at, 15, R"("required":"yes")");
  auto result = types::Capability::deserialize(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(strip_position(result.error().message), R"(invalid type: string "yes", expected a boolean)");
}

// With count 2 and nothing inside, the result is {"And":[{"And":[]}]}, four levels of brackets.
std::string nested_ands(int count, std::string_view innermost) {
  std::string text;
  for (int i = 0; i < count; ++i) text += R"({"And":[)";
  text += innermost;
  for (int i = 0; i < count; ++i) text += "]}";
  return text;
}

TEST(ExprJson, DepthLimit) {
  // Each And is two levels: its object and its list.
  EXPECT_TRUE(json::read<DependencyExpr>(nested_ands(63, "")).has_value());  // 126 levels
  // Ands alone give even counts, so 126 and 128 lie on either side of the deepest accepted level,
  // 127. The 5000 case asks for the same ordinary error where unbounded recursion could exhaust
  // the stack.
  for (const auto& text : {nested_ands(64, ""),                              // 128 levels
                           nested_ands(63, R"({"Or":[]})"),                  // 128 levels
                           nested_ands(5000, "")}) {
    auto result = json::read<DependencyExpr>(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(strip_position(result.error().message), "recursion limit exceeded");
  }

  // Inside a capability the record is the first level: 63 Ands reach exactly 127.
  types::Capability cap;
  std::string text = cap.serialize();
  // 13 is the length of the key with quotes and colon, so begin is the first character of the
  // value. The end is found by the next key, which ties this test to the order in which a
  // capability writes its fields.
  const auto begin = text.find(R"("dependency":)") + 13;
  const auto end = text.find(R"(,"selected_for_dashboard")");
  auto deep = text;
  deep.replace(begin, end - begin, nested_ands(63, ""));
  EXPECT_TRUE(types::Capability::deserialize(deep).has_value());
  // The offsets were measured in the unmodified text, so the second replacement has to start from
  // it again. One more And gives 1 + 128 = 129 levels.
  deep = text;
  deep.replace(begin, end - begin, nested_ands(63, R"({"And":[]})"));
  auto result = types::Capability::deserialize(deep);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(strip_position(result.error().message), "recursion limit exceeded");
}

// Rewriting a KOfN into Or or And must not normalise its subtree a second time: with 60 nested
// levels that would be 2^60 walks.
TEST(Normalize, DeepKOfNChainStaysLinear) {
  DependencyExpr e = L('a');
  // Even steps use k = 1, which becomes Or, and odd steps k = 9, which becomes And. The kinds
  // alternate, so no level is spliced away and the full depth of 60 remains. No time is measured:
  // a doubling walk would show as a test that does not finish.
  for (int i = 0; i < 60; ++i) e = K(i % 2 == 0 ? 1 : 9, {e, L('b')});
  const DependencyExpr n = e.normalize();
  expect_canonical(n, "chain");
  EXPECT_EQ(n.normalize(), n);
}

}  // namespace
