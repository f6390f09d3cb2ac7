#include "tessel_core/eval.hpp"

#include "eval_internal.hpp"
#include "tessel_core/overloaded.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>

namespace tessel_core::types {

std::expected<ScenarioKind, CoreError> parse_scenario_kind_cli(std::string_view text) {
  struct Spelling {
    std::string_view text;
    ScenarioKind kind;
  };
  static constexpr std::array<Spelling, 13> kSpellings{{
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
  }};
  for (const auto& s : kSpellings) {
    if (s.text == text) return s.kind;
  }
  return std::unexpected(CoreError::msg(fmt::format("scénario inconnu : {}", text)));
}

}  // namespace tessel_core::types

namespace tessel_core::eval {

using types::Availability;

namespace {

// Leaf notes, indexed by LazyStep::note.
enum Note : std::uint8_t { kAvailable, kMissingRequired, kMissingOptional, kUnknownRequired, kUnknownOptional };

std::string note_text(std::uint8_t note, std::string_view n) {
  switch (note) {
    case kAvailable:
      return fmt::format("« {} » est disponible", n);
    case kMissingRequired:
      return fmt::format("« {} » est requis et indisponible", n);
    case kMissingOptional:
      return fmt::format("« {} » manque (non requis) : qualité dégradée, pas un blocage", n);
    case kUnknownRequired:
      return fmt::format("« {} » est requis mais inconnu (import partiel, ne pas masquer)", n);
    default:
      return fmt::format("« {} » n'est pas requis et son état est inconnu", n);
  }
}

std::string false_alternative_message(std::string_view n) {
  return fmt::format(
      "Fausse alternative : toutes les branches exigent « {} » (deux rôles peuvent dépendre du même compte "
      "personnel).",
      n);
}

// ---------------------------------------------------------------------------------------------
// Combination rules, shared by the evaluation and `combine_or`: from the children's outcomes,
// the node's outcome and which children's paths make up its path.

enum class Keep { all, not_maintained, first_maintained, degraded, not_blocked, indeterminate };

struct Tally {
  std::size_t n = 0;
  std::array<std::size_t, 4> count{};  // by CapabilityOutcome
  std::size_t first_maintained = 0;

  void add(CapabilityOutcome o) {
    if (o == CapabilityOutcome::maintained && count[0] == 0) first_maintained = n;
    ++count[static_cast<std::size_t>(o)];
    ++n;
  }
  std::size_t of(CapabilityOutcome o) const { return count[static_cast<std::size_t>(o)]; }
};

struct Rule {
  CapabilityOutcome outcome;
  Keep keep;
};

Rule rule_and(const Tally& t) {
  using O = CapabilityOutcome;
  O worst = O::maintained;
  if (t.of(O::blocked)) {
    worst = O::blocked;
  } else if (t.of(O::indeterminate)) {
    worst = O::indeterminate;
  } else if (t.of(O::degraded)) {
    worst = O::degraded;
  }
  return {worst, Keep::not_maintained};
}

Rule rule_or(const Tally& t) {
  using O = CapabilityOutcome;
  if (t.n == 0) return {O::blocked, Keep::all};
  if (t.of(O::maintained)) return {O::maintained, Keep::first_maintained};
  if (t.of(O::degraded)) return {O::degraded, Keep::degraded};
  if (t.of(O::indeterminate)) return {O::indeterminate, Keep::not_blocked};
  return {O::blocked, Keep::all};
}

Rule rule_kofn(const Tally& t, std::uint32_t k) {
  using O = CapabilityOutcome;
  const std::size_t ok = t.of(O::maintained) + t.of(O::degraded);
  const std::size_t unsure = t.of(O::indeterminate);
  if (ok >= k) return {t.of(O::degraded) ? O::degraded : O::maintained, Keep::not_maintained};
  if (ok + unsure >= k) return {O::indeterminate, Keep::indeterminate};
  return {O::blocked, Keep::all};
}

bool kept(const Rule& r, const Tally& t, std::size_t index, CapabilityOutcome o) {
  using O = CapabilityOutcome;
  switch (r.keep) {
    case Keep::all:
      return true;
    case Keep::not_maintained:
      return o != O::maintained;
    case Keep::first_maintained:
      return index == t.first_maintained;
    case Keep::degraded:
      return o == O::degraded;
    case Keep::not_blocked:
      return o != O::blocked;
    case Keep::indeterminate:
      return o == O::indeterminate;
  }
  return false;
}

std::uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// EvalContext

EvalContext::EvalContext(const World& world, std::span<const EntityId> removed, const Names& names)
    : world_(&world), names_(&names) {
  // Room for a capability of ordinary size without regrowing.
  entries_.reserve(64);
  steps_.reserve(64);
  removed_.reserve(removed.size());
  for (const auto& id : removed) removed_.push_back(&id);
  std::sort(removed_.begin(), removed_.end(), [](const EntityId* a, const EntityId* b) { return *a < *b; });
}

bool EvalContext::removed(const EntityId& id) const {
  auto r = std::lower_bound(removed_.begin(), removed_.end(), &id,
                            [](const EntityId* a, const EntityId* b) { return *a < *b; });
  return r != removed_.end() && **r == id;
}

Availability EvalContext::availability(const EntityId& id) const {
  if (removed(id)) return Availability::unavailable;
  auto it = world_->status.find(id);
  return it == world_->status.end() ? Availability::unknown : it->second;
}

std::vector<EntityId> EvalContext::unknown_leaves() const {
  std::vector<const EntityId*> found;
  for (const auto& e : entries_) {
    if (e.unknown) found.push_back(e.id);
  }
  std::sort(found.begin(), found.end(), [](const EntityId* a, const EntityId* b) { return *a < *b; });
  std::vector<EntityId> out;
  out.reserve(found.size());
  for (const auto* id : found) out.push_back(*id);
  return out;
}

// The identifiers of one evaluation are interned once, so that repeated leaves cost one look-up
// in the world and the false-alternative search can count over small integers.
std::uint32_t EvalContext::intern(const EntityId& id) {
  if (entries_.size() * 2 >= slots_.size()) {
    std::vector<Slot> grown(std::max<std::size_t>(64, slots_.size() * 2));
    const std::size_t mask = grown.size() - 1;
    for (const Slot& old : slots_) {
      if (old.index == 0) continue;
      std::size_t h = old.hash & mask;
      while (grown[h].index != 0) h = (h + 1) & mask;
      grown[h] = old;
    }
    slots_ = std::move(grown);
  }
  const auto hash = static_cast<std::uint32_t>(hash_text(id.view()));
  const std::size_t mask = slots_.size() - 1;
  std::size_t h = hash & mask;
  while (slots_[h].index != 0) {
    const Slot& slot = slots_[h];
    if (slot.hash == hash && *entries_[slot.index - 1].id == id) return slot.index - 1;
    h = (h + 1) & mask;
  }
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(Entry{.id = borrow_ids_ ? &id : &owned_ids_.emplace_front(id)});
  slots_[h] = Slot{hash, index + 1};
  return index;
}

EvalContext::Entry& EvalContext::resolved(std::uint32_t index) {
  Entry& e = entries_[index];
  if (!e.state_known) {
    e.state = availability(*e.id);
    e.state_known = true;
  }
  return e;
}

std::string_view EvalContext::display_name(std::uint32_t index) {
  Entry& e = entries_[index];
  if (!e.name_known) {
    auto it = names_->find(*e.id);
    e.name = it == names_->end() ? nullptr : &it->second;
    e.name_known = true;
  }
  return e.name ? std::string_view(*e.name) : e.id->view();
}

PathStep EvalContext::materialize(const LazyStep& s) {
  const std::string_view n = display_name(s.entry);
  return PathStep{*entries_[s.entry].id, std::string(n), s.outcome, note_text(s.note, n)};
}

PathStep step(const EntityId& entity_id, CapabilityOutcome outcome, std::string_view name, std::string_view note) {
  return PathStep{entity_id, std::string(name), outcome, std::string(note)};
}

Evaluated combine_or(std::vector<Evaluated> children) {
  Tally tally;
  for (const auto& c : children) tally.add(c.first);
  const Rule rule = rule_or(tally);
  std::vector<PathStep> path;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!kept(rule, tally, i, children[i].first)) continue;
    for (auto& s : children[i].second) path.push_back(std::move(s));
  }
  return {rule.outcome, std::move(path)};
}

// ---------------------------------------------------------------------------------------------
// The tree as evaluated.
//
// `evaluate` works on `normalize` of `expand_roles` of the expression. Building that tree copies
// every leaf twice, which costs more than the evaluation itself, so the walk reads the
// normalised, expanded shape off the original tree instead: one pass over the original records,
// for every node, what it becomes (a role leaf becomes an And of the role and its accesses; an
// And or Or child of the same kind is spliced into its parent; an And or Or left with one child
// is that child; a KOfN acts as an Or when k <= 1 and as an And when k >= n). The plain view,
// used by `eval_expr` and `detect_false_alts`, takes every node as written.

enum class Shape : std::uint8_t { leaf, role_and, and_, or_, kofn };

class View {
 public:
  // A node of the view: an original node (by pre-order index) or a leaf made by role expansion.
  struct Ref {
    std::uint32_t index = 0;
    const EntityId* access = nullptr;  // an expanded leaf: the role's own id or one access
    bool required = true;
  };

  // `role_access` null: the plain view. Interns the leaves of the original tree in `ctx`.
  View(const expr::DependencyExpr& root, const expr::RoleAccess* role_access, EvalContext& ctx)
      : role_access_(role_access), ctx_(ctx) {
    nodes_.reserve(64);
    info_.reserve(64);
    build(root);
  }

  Ref root() const { return {info_[0].resolved}; }

  Shape shape(const Ref& r) const { return r.access ? Shape::leaf : info_[r.index].shape; }

  // The interned entity and the flag of a leaf of the view.
  std::pair<std::uint32_t, bool> leaf(const Ref& r) const {
    if (r.access) return {ctx_.intern(*r.access), r.required};
    return {info_[r.index].entry, std::get<expr::Leaf>(nodes_[r.index]->node).required};
  }

  std::uint32_t k(const Ref& r) const { return std::get<expr::KOfN>(nodes_[r.index]->node).k; }

  // Calls f(Ref) for each child of a combinator of the view, in order.
  template <class F>
  void for_each_child(const Ref& r, F&& f) const {
    const Info& self = info_[r.index];
    if (self.shape == Shape::role_and) {
      const auto& l = std::get<expr::Leaf>(nodes_[r.index]->node);
      f(Ref{r.index, &l.entity_id, l.required});
      for (const auto& access : *self.accesses) f(Ref{r.index, &access, l.required});
      return;
    }
    std::uint32_t child = r.index + 1;
    for (std::uint32_t i = 0; i < self.children; ++i) {
      const std::uint32_t target = info_[child].resolved;
      if (splices(self.shape, info_[target].shape)) {
        for_each_child(Ref{target}, f);
      } else {
        f(Ref{target});
      }
      child += info_[child].size;
    }
  }

 private:
  struct Info {
    std::uint32_t size = 1;      // original nodes in the subtree, itself included
    std::uint32_t resolved = 0;  // the node that stands for this one: itself, or its only child
    std::uint32_t items = 0;     // children in the view, splices counted
    std::uint32_t children = 0;  // original children
    Shape shape = Shape::leaf;   // what the node is in the view, when it stands for itself
    std::uint32_t entry = 0;     // a leaf's interned identifier
    const std::vector<EntityId>* accesses = nullptr;
  };

  bool splices(Shape parent, Shape child) const {
    if (!role_access_) return false;
    if (parent == Shape::and_) return child == Shape::and_ || child == Shape::role_and;
    return parent == Shape::or_ && child == Shape::or_;
  }

  void build(const expr::DependencyExpr& e) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(&e);
    info_.push_back(Info{.resolved = index});
    std::visit(Overloaded{
                   [&](const expr::Leaf& l) {
                     const std::uint32_t entry = ctx_.intern(l.entity_id);
                     info_[index].entry = entry;
                     if (!role_access_) return;
                     // Looked up once per distinct identifier.
                     auto& e = ctx_.entries_[entry];
                     if (!e.accesses_known) {
                       auto it = role_access_->find(l.entity_id);
                       if (it != role_access_->end() && !it->second.empty()) e.accesses = &it->second;
                       e.accesses_known = true;
                     }
                     if (!e.accesses) return;
                     info_[index].shape = Shape::role_and;
                     info_[index].accesses = e.accesses;
                     info_[index].items = static_cast<std::uint32_t>(e.accesses->size() + 1);
                   },
                   [&](const expr::And& n) { combinator(index, n.children, Shape::and_); },
                   [&](const expr::Or& n) { combinator(index, n.children, Shape::or_); },
                   [&](const expr::KOfN& n) {
                     Shape acts = Shape::kofn;
                     if (role_access_) {
                       acts = n.k <= 1 ? Shape::or_ : n.k < n.of.size() ? Shape::kofn : Shape::and_;
                     }
                     combinator(index, n.of, acts);
                   },
               },
               e.node);
  }

  void combinator(std::uint32_t index, const std::vector<expr::DependencyExpr>& children, Shape acts) {
    std::uint32_t items = 0;
    std::uint32_t only = index;
    for (const auto& c : children) {
      const auto child = static_cast<std::uint32_t>(nodes_.size());
      build(c);
      const std::uint32_t target = info_[child].resolved;
      if (splices(acts, info_[target].shape)) {
        items += info_[target].items;
      } else {
        items += 1;
        only = target;
      }
    }
    Info& self = info_[index];
    self.size = static_cast<std::uint32_t>(nodes_.size()) - index;
    self.children = static_cast<std::uint32_t>(children.size());
    self.items = items;
    self.shape = acts;
    // A spliced child contributes none or two or more, so one item is one unspliced child.
    if (role_access_ && acts != Shape::kofn && items == 1) self.resolved = only;
  }

  const expr::RoleAccess* role_access_;
  EvalContext& ctx_;
  std::vector<const expr::DependencyExpr*> nodes_;  // by pre-order index
  std::vector<Info> info_;
};

// ---------------------------------------------------------------------------------------------
// One walk over the view does both jobs that `evaluate` needs.
//
// Evaluation: steps are kept in one buffer of the context, each node's path being a contiguous
// run of it; a combinator compacts its children's runs in place. Texts are only made for the
// steps of the path finally read out.
//
// False alternatives: the walk lays the leaves out in pre-order, so that every node covers a
// contiguous run of them. The shared leaves of an `Or` are then found by scanning each branch's
// run once, counting per interned identifier how many consecutive branches required it, rather
// than sorting each branch's required leaves at every `Or`. Each `Or` is settled once its
// branches are walked; its alternatives are put back in pre-order at the end.

struct Walker {
  struct LeafRef {
    std::uint32_t entry;
    bool required;
  };
  struct Span {
    std::uint32_t leaf_begin;
    std::uint32_t leaf_end;
  };
  struct Found {
    std::uint32_t or_rank;  // pre-order rank of the Or
    std::string or_node_path;
    std::uint32_t entry;  // the shared leaf
  };

  EvalContext& ctx;
  const View& view;
  bool detect = false;  // search false alternatives along the way
  std::string path{};   // path text of the node being visited

  std::vector<LeafRef> leaves{};
  std::vector<Span> spans{};              // stack: the branches of the open Or nodes
  std::vector<std::uint32_t> stamps{};    // by entry: the Or that last counted it
  std::vector<std::uint32_t> branches{};  // by entry: consecutive branches requiring it
  std::vector<std::uint32_t> candidates{};
  std::vector<Found> found{};
  std::uint32_t or_count = 0;

  // Walks the view from its root at `depth`; then `finish` reads the results out.
  CapabilityOutcome walk(std::uint32_t depth) {
    // The view has interned the leaves of the tree; their look-ups are independent, so the
    // cache misses of one pass over them overlap.
    for (std::uint32_t i = 0; i < ctx.entries_.size(); ++i) (void)ctx.resolved(i);
    return node(view.root(), depth, true);
  }

  // The path of the walk, and the false alternatives appended to `alternatives` in pre-order of
  // their Or nodes (each Or's own in ascending identifier order).
  std::vector<PathStep> finish(std::vector<FalseAlternative>* alternatives) {
    // Names first, in one pass, for the same reason as the states.
    for (const auto& s : ctx.steps_) (void)ctx.display_name(s.entry);
    for (const auto& f : found) (void)ctx.display_name(f.entry);
    std::vector<PathStep> out;
    out.reserve(ctx.steps_.size());
    for (const auto& s : ctx.steps_) out.push_back(ctx.materialize(s));
    ctx.steps_.clear();
    if (alternatives) {
      std::stable_sort(found.begin(), found.end(),
                       [](const Found& a, const Found& b) { return a.or_rank < b.or_rank; });
      alternatives->reserve(alternatives->size() + found.size());
      for (auto& f : found) {
        alternatives->push_back(FalseAlternative{std::move(f.or_node_path), *ctx.entries_[f.entry].id,
                                                 false_alternative_message(ctx.display_name(f.entry))});
      }
    }
    found.clear();
    return out;
  }

  // `examine` false: the node lies under a node beyond the depth limit and is only walked for
  // false alternatives. Returns the node's outcome when examined.
  CapabilityOutcome node(const View::Ref& r, std::uint32_t depth, bool examine) {
    if (examine && depth > kMaxDepth) {
      ctx.limit_hit_ = true;
      examine = false;
    }
    if (!examine && !detect) return CapabilityOutcome::indeterminate;
    switch (view.shape(r)) {
      case Shape::leaf: {
        const auto [entry, required] = view.leaf(r);
        return leaf(entry, required, examine);
      }
      case Shape::role_and:
      case Shape::and_:
        return combine(r, depth, examine, "/and[", rule_and);
      case Shape::or_:
        return combine(r, depth, examine, "[", rule_or);
      case Shape::kofn:
        return combine(r, depth, examine, "/kofn[", [k = view.k(r)](const Tally& t) { return rule_kofn(t, k); });
    }
    return CapabilityOutcome::indeterminate;
  }

  CapabilityOutcome leaf(std::uint32_t index, bool required, bool examine) {
    if (detect) leaves.push_back({index, required});
    if (!examine) return CapabilityOutcome::indeterminate;
    auto& e = ctx.resolved(index);
    CapabilityOutcome outcome = CapabilityOutcome::maintained;
    std::uint8_t note = kAvailable;
    switch (e.state) {
      case Availability::available:
        break;
      case Availability::unavailable:
        outcome = required ? CapabilityOutcome::blocked : CapabilityOutcome::degraded;
        note = required ? kMissingRequired : kMissingOptional;
        break;
      case Availability::unknown:
        outcome = required ? CapabilityOutcome::indeterminate : CapabilityOutcome::degraded;
        note = required ? kUnknownRequired : kUnknownOptional;
        e.unknown = true;
        break;
    }
    ctx.steps_.push_back({index, outcome, note});
    return outcome;
  }

  // Every child is evaluated, in order, before combining: no short-cut.
  template <class RuleOf>
  CapabilityOutcome combine(const View::Ref& r, std::uint32_t depth, bool examine, std::string_view open,
                            RuleOf rule_of) {
    const bool is_or = view.shape(r) == Shape::or_;
    const std::size_t span_base = spans.size();
    const std::size_t mark_base = ctx.marks_.size();
    const std::size_t node_start = ctx.steps_.size();
    const std::size_t path_keep = path.size();
    const std::uint32_t or_rank = detect && is_or ? or_count++ : 0;
    Tally tally;
    std::size_t i = 0;
    view.for_each_child(r, [&](const View::Ref& child) {
      if (detect) {
        path += open;
        std::array<char, 24> digits{};
        path.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr);
        path += ']';
      }
      const auto leaf_begin = static_cast<std::uint32_t>(leaves.size());
      const std::size_t start = ctx.steps_.size();
      const CapabilityOutcome o = node(child, depth + 1, examine);
      if (detect) {
        path.resize(path_keep);
        if (is_or) spans.push_back({leaf_begin, static_cast<std::uint32_t>(leaves.size())});
      }
      if (examine) {
        ctx.marks_.push_back({start, o});
        tally.add(o);
      }
      ++i;
    });
    if (detect && is_or) {
      if (spans.size() - span_base >= 2) report_shared(or_rank, std::span(spans).subspan(span_base));
      spans.resize(span_base);
    }
    if (!examine) return CapabilityOutcome::indeterminate;

    const Rule rule = rule_of(tally);
    auto& steps = ctx.steps_;
    const std::size_t count = ctx.marks_.size() - mark_base;
    std::size_t write = node_start;
    for (std::size_t c = 0; c < count; ++c) {
      const auto& mark = ctx.marks_[mark_base + c];
      const std::size_t end = c + 1 < count ? ctx.marks_[mark_base + c + 1].start : steps.size();
      if (!kept(rule, tally, c, mark.outcome)) continue;
      if (write != mark.start) {
        std::copy(steps.begin() + static_cast<std::ptrdiff_t>(mark.start),
                  steps.begin() + static_cast<std::ptrdiff_t>(end), steps.begin() + static_cast<std::ptrdiff_t>(write));
      }
      write += end - mark.start;
    }
    steps.resize(write);
    ctx.marks_.resize(mark_base);
    return rule.outcome;
  }

  void report_shared(std::uint32_t or_rank, std::span<const Span> branch_spans) {
    if (stamps.size() < ctx.entries_.size()) {
      const std::size_t size = std::max(ctx.entries_.size(), stamps.size() * 2);
      stamps.resize(size, 0);
      branches.resize(size, 0);
    }
    const std::uint32_t token = or_rank + 1;
    candidates.clear();
    for (std::size_t b = 0; b < branch_spans.size(); ++b) {
      std::size_t alive = 0;
      for (std::uint32_t i = branch_spans[b].leaf_begin; i < branch_spans[b].leaf_end; ++i) {
        const LeafRef& leaf = leaves[i];
        if (!leaf.required) continue;
        if (b == 0) {
          if (stamps[leaf.entry] == token) continue;
          stamps[leaf.entry] = token;
          branches[leaf.entry] = 1;
          candidates.push_back(leaf.entry);
          ++alive;
        } else if (stamps[leaf.entry] == token && branches[leaf.entry] == b) {
          branches[leaf.entry] = static_cast<std::uint32_t>(b + 1);
          ++alive;
        }
      }
      if (alive == 0) return;  // nothing is required by every branch
    }
    std::erase_if(candidates, [&](std::uint32_t c) { return branches[c] != branch_spans.size(); });
    std::sort(candidates.begin(), candidates.end(),
              [&](std::uint32_t a, std::uint32_t b) { return *ctx.entries_[a].id < *ctx.entries_[b].id; });
    for (const auto c : candidates) found.push_back({or_rank, path, c});
  }
};

Evaluated eval_expr(const expr::DependencyExpr& node, std::uint32_t depth, EvalContext& ctx) {
  const View view(node, nullptr, ctx);
  Walker walker{.ctx = ctx, .view = view};
  const CapabilityOutcome outcome = walker.walk(depth);
  return {outcome, walker.finish(nullptr)};
}

void detect_false_alts(const expr::DependencyExpr& node, std::string_view path, const Names& names,
                       std::vector<FalseAlternative>& out) {
  static const World kNoWorld;
  EvalContext ctx(kNoWorld, {}, names);
  ctx.borrow_ids_ = true;
  const View view(node, nullptr, ctx);
  Walker walker{.ctx = ctx, .view = view, .detect = true, .path = std::string(path)};
  (void)walker.node(view.root(), 0, false);
  (void)walker.finish(&out);
}

// The same as evaluating `input.expr.expand_roles(input.role_access).normalize()`, read through
// the normalising view.
Evaluation evaluate(EvalInput input) {
  EvalContext ctx(input.world, input.scenario.removed, input.names);
  ctx.borrow_ids_ = true;
  const View view(input.expr, &input.role_access, ctx);
  Walker walker{.ctx = ctx, .view = view, .detect = true, .path = "or"};
  const CapabilityOutcome outcome = walker.walk(0);
  auto path = walker.finish(&ctx.false_alternatives_);
  return Evaluation{
      .capability_id = std::move(input.capability_id),
      .scenario_id = input.scenario.id,
      .outcome = outcome,
      .explaining_path = std::move(path),
      .false_alternatives = std::move(ctx.false_alternatives_),
      .unknown_leaves = ctx.unknown_leaves(),
      .exploration_limit_hit = ctx.exploration_limit_hit(),
  };
}

}  // namespace tessel_core::eval
