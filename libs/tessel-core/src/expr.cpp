#include "tessel_core/expr.hpp"
#include "tessel_core/expr_json.hpp"
#include "tessel_core/overloaded.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

namespace tessel_core::expr {

namespace {

std::vector<DependencyExpr> expand_all(const std::vector<DependencyExpr>& children, const RoleAccess& role_access) {
  std::vector<DependencyExpr> out;
  out.reserve(children.size());
  for (const auto& child : children) out.push_back(child.expand_roles(role_access));
  return out;
}

std::vector<DependencyExpr> normalize_all(const std::vector<DependencyExpr>& children) {
  std::vector<DependencyExpr> out;
  out.reserve(children.size());
  for (const auto& child : children) out.push_back(child.normalize());
  return out;
}

// Builds an And (or an Or) from children that are already normalised: only children of the
// same kind are spliced, and a single remaining child stands for the node. The children are
// never normalised twice, so nested KOfN rewrites stay linear.
template <class Node>
DependencyExpr splice(std::vector<DependencyExpr> normalized) {
  std::vector<DependencyExpr> collected;
  collected.reserve(normalized.size());
  for (auto& n : normalized) {
    if (auto* same = std::get_if<Node>(&n.node)) {
      for (auto& grandchild : same->children) collected.push_back(std::move(grandchild));
    } else {
      collected.push_back(std::move(n));
    }
  }
  if (collected.size() == 1) return std::move(collected.front());
  return Node{std::move(collected)};
}

}  // namespace

DependencyExpr DependencyExpr::expand_roles(const RoleAccess& role_access) const {
  return std::visit(Overloaded{
                        [&](const Leaf& leaf) -> DependencyExpr {
                          auto it = role_access.find(leaf.entity_id);
                          if (it == role_access.end() || it->second.empty()) return leaf;
                          And expanded;
                          expanded.children.reserve(it->second.size() + 1);
                          expanded.children.emplace_back(leaf);
                          // Access leaves are not looked up again: one level of expansion only.
                          for (const auto& access : it->second)
                            expanded.children.emplace_back(Leaf{access, leaf.required});
                          return expanded;
                        },
                        [&](const And& n) -> DependencyExpr { return And{expand_all(n.children, role_access)}; },
                        [&](const Or& n) -> DependencyExpr { return Or{expand_all(n.children, role_access)}; },
                        [&](const KOfN& n) -> DependencyExpr {
                          return KOfN{n.k, expand_all(n.of, role_access)};
                        },
                    },
                    node);
}

DependencyExpr DependencyExpr::normalize() const {
  return std::visit(Overloaded{
                        [](const Leaf& leaf) -> DependencyExpr { return leaf; },
                        [](const And& n) -> DependencyExpr { return splice<And>(normalize_all(n.children)); },
                        [](const Or& n) -> DependencyExpr { return splice<Or>(normalize_all(n.children)); },
                        [](const KOfN& n) -> DependencyExpr {
                          std::vector<DependencyExpr> children = normalize_all(n.of);
                          // k = 0 means the same as 1; k beyond the children means all of them.
                          if (n.k <= 1) return splice<Or>(std::move(children));
                          if (n.k < children.size()) return KOfN{n.k, std::move(children)};
                          return splice<And>(std::move(children));
                        },
                    },
                    node);
}

void collect_required(const DependencyExpr& e, std::vector<EntityId>& out) {
  std::visit(Overloaded{
                 [&](const Leaf& leaf) {
                   if (leaf.required) out.push_back(leaf.entity_id);
                 },
                 [&](const And& n) {
                   for (const auto& c : n.children) collect_required(c, out);
                 },
                 [&](const Or& n) {
                   for (const auto& c : n.children) collect_required(c, out);
                 },
                 [&](const KOfN& n) {
                   for (const auto& c : n.of) collect_required(c, out);
                 },
             },
             e.node);
}

std::vector<EntityId> DependencyExpr::required_leaves() const {
  std::vector<EntityId> out;
  collect_required(*this, out);
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tessel_core::expr

namespace tessel_core::json {

namespace {

constexpr std::array<std::string_view, 4> kTags{"Leaf", "And", "Or", "KOfN"};
enum Tag : std::size_t { kLeaf, kAnd, kOr, kKOfN, kNone };

std::size_t find_tag(std::string_view text) {
  std::size_t i = 0;
  while (i < kTags.size() && kTags[i] != text) ++i;
  return i;
}

std::string unknown_tag(std::string_view text) {
  return "unknown variant `" + std::string(text) + "`, expected " + detail::format_names(kTags);
}

}  // namespace

bool Json<expr::DependencyExpr>::read(Reader& r, expr::DependencyExpr& out) {
  if (r.failed()) return false;
  int c = r.peek();
  if (c == '"') {
    // A bare tag: every case carries data, so even a known one fails.
    std::string tag;
    if (!r.read_string(tag)) return false;
    switch (find_tag(tag)) {
      case kLeaf:
      case kKOfN:
        return r.fail("invalid type: unit variant, expected struct variant");
      case kAnd:
      case kOr:
        return r.fail("invalid type: unit variant, expected newtype variant");
      default:
        return r.fail(unknown_tag(tag));
    }
  }
  if (c == -1) return r.fail("EOF while parsing a value");
  if (c != '{') return r.fail("expected value");

  if (!r.enter()) return false;
  r.bump();
  if (r.peek() != '"') return r.invalid_type("variant identifier");
  std::string tag;
  if (!r.read_string(tag)) return false;
  const std::size_t which = find_tag(tag);
  if (which == kNone) return r.fail(unknown_tag(tag));
  int colon = r.peek();
  if (colon != ':') return r.fail(colon == -1 ? "EOF while parsing an object" : "expected `:`");
  r.bump();

  switch (which) {
    case kLeaf: {
      expr::Leaf leaf;
      if (!Json<expr::Leaf>::read(r, leaf)) return false;
      out.node = std::move(leaf);
      break;
    }
    case kAnd: {
      expr::And node;
      if (!Json<std::vector<expr::DependencyExpr>>::read(r, node.children)) return false;
      out.node = std::move(node);
      break;
    }
    case kOr: {
      expr::Or node;
      if (!Json<std::vector<expr::DependencyExpr>>::read(r, node.children)) return false;
      out.node = std::move(node);
      break;
    }
    default: {
      expr::KOfN node;
      if (!Json<expr::KOfN>::read(r, node)) return false;
      out.node = std::move(node);
      break;
    }
  }

  // Exactly one key: only the closing brace may follow the tag's value.
  return r.end_single_key_object();
}

void Json<expr::DependencyExpr>::stream(Writer& w, const expr::DependencyExpr& v) {
  w.begin_object();
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, expr::Leaf>) {
          w.key("Leaf");
          stream_record(w, n);
        } else if constexpr (std::is_same_v<N, expr::And>) {
          w.key("And");
          stream_list(w, n.children);
        } else if constexpr (std::is_same_v<N, expr::Or>) {
          w.key("Or");
          stream_list(w, n.children);
        } else {
          w.key("KOfN");
          stream_record(w, n);
        }
      },
      v.node);
  w.end_object();
}

}  // namespace tessel_core::json
