// The streaming writer against the tree writer: random dossiers, and everything derived from
// them, must give the same bytes both ways (and the same bytes as nlohmann's own dump()).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_test/sources_for_program.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/bundle_json.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/eval_json.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/exercise_json.hpp"
#include "tessel_core/graph.hpp"
#include "tessel_core/graph_json.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/overview_json.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_core/pack_json.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_core/sheet_json.hpp"
#include "tessel_core/types_json.hpp"
#include "tessel_core/velisse.hpp"
#include "tessel_core/velisse_json.hpp"

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
namespace expr = tessel_core::expr;
using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;

namespace {

// All draws come from one seeded engine, so a seed gives the same dossier again with the same
// standard library. Adding, removing or moving a draw changes everything drawn after it.
class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1: for 0 the subtraction wraps round to the highest
  // size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // below(100) gives 0 to 99, so chance(70) holds for 0 to 69, chance(0) never holds and
  // chance(100) always does.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  // Pieces that exercise every escape and every UTF-8 length.
  std::string text() {
    static constexpr std::string_view pieces[] = {
        "a",      "Z9 ",  "\"",     "\\", "/", "\n", "\t", "\r", "\b", "\f",
        "\x01",   "\x1f", "\x7f",   "é",  "’", "—",  "·",  "😀",  "ǅ",  "plain ascii run of text",
        "l'état", " ",    "{}[]:,",
    };
    std::string out;
    // Between 0 and 11 pieces are joined, so empty texts come up as well.
    const std::size_t n = below(12);
    for (std::size_t i = 0; i < n; ++i) out += pieces[below(std::size(pieces))];
    return out;
  }

  std::optional<std::string> maybe_text() { return chance(50) ? std::optional(text()) : std::nullopt; }

  std::int64_t number() {
    // Both ends of the 64-bit range are in the list, as a uniform draw over the whole range would
    // almost never hit them.
    static constexpr std::int64_t values[] = {0, 1, -1, 1789257600, INT64_MAX, INT64_MIN, 42};
    return values[below(std::size(values))];
  }

  EntityId id() {
    static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string text(26, '0');
    // 26 characters of 5 bits make 130 bits, but a ULID has 128, so the first character may only
    // be 0 to 7. A first character of 8 or above would be refused by the parser, and the result is
    // dereferenced unchecked.
    text[0] = kCrockford[below(8)];
    for (std::size_t i = 1; i < text.size(); ++i) text[i] = kCrockford[below(32)];
    return *EntityId::parse(std::move(text));
  }

  // Any JSON value, with the numbers of every class.
  json::Value value(int depth = 0) {
    // Cases 5 and 6 are the ones that nest. Below depth 2 the draw stops at case 4, so containers
    // occur at depths 0 to 2, depth 3 holds scalars and the recursion ends.
    switch (depth > 2 ? below(5) : below(7)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        return number();
      case 3:
        // These three values lie above INT64_MAX, so they can only be held as unsigned numbers.
        return static_cast<std::uint64_t>(UINT64_MAX - below(3));
      case 4: {
        static constexpr double floats[] = {0.5, -0.0, 1e300, 3.141592653589793, 1e-7, 100.0};
        return chance(70) ? json::Value(floats[below(std::size(floats))]) : json::Value(text());
      }
      case 5: {
        json::Value arr = json::Value::array();
        // The count is drawn once, in the initializer, and counted down. Drawn in the loop
        // condition it would change on every pass.
        for (std::size_t i = below(4); i > 0; --i) arr.push_back(value(depth + 1));
        return arr;
      }
      default: {
        json::Value obj = json::Value::object();
        // Keys are random texts and may repeat, the empty one above all. A repeated key overwrites
        // the earlier value, so the object can end up with fewer members than were drawn.
        for (std::size_t i = below(4); i > 0; --i) obj[text()] = value(depth + 1);
        return obj;
      }
    }
  }

  template <class T>
  const T& pick(const std::vector<T>& items) {
    // The list must not be empty, as below() needs at least 1. The reference points into the list
    // and lasts until the list is changed.
    return items[below(items.size())];
  }

 private:
  std::mt19937 rng_;
};

expr::DependencyExpr random_expr(Random& r, const std::vector<EntityId>& ids, int depth) {
  // Depth 3 always gives a leaf, which bounds the tree; above that, 40 draws in 100 stop early.
  if (depth > 2 || r.chance(40)) return expr::DependencyExpr::leaf(r.pick(ids), r.chance(70));
  std::vector<expr::DependencyExpr> children;
  // One to three children are drawn, so no And, Or or KOfN is empty.
  for (std::size_t i = 1 + r.below(3); i > 0; --i) children.push_back(random_expr(r, ids, depth + 1));
  switch (r.below(3)) {
    case 0:
      return expr::And{std::move(children)};
    case 1:
      return expr::Or{std::move(children)};
    default: {
      // The threshold runs from 0 to the number of children inclusive: two children give below(3),
      // so 0, 1 or 2. It is worked out before the children are moved away, as it needs their
      // count.
      const auto k = static_cast<std::uint32_t>(r.below(children.size() + 1));
      return expr::KOfN{k, std::move(children)};
    }
  }
}

types::Availability availability(Random& r) { return static_cast<types::Availability>(r.below(3)); }

// The demo's records with random texts, flags and options, and random events.
DemoBundle random_bundle(Random& r) {
  // Starting from the demo keeps the records' ids and the references between them; the loops below
  // replace texts, flags and options around those.
  DemoBundle b = tessel_core::demo::demo_world();
  b.organization.name = r.text();
  std::vector<EntityId> ids;
  for (const auto& role : b.roles) ids.push_back(role.id);
  for (const auto& k : b.know_hows) ids.push_back(k.id);
  for (const auto& d : b.documents) ids.push_back(d.id);
  ids.push_back(r.id());  // unknown to the dossier

  for (auto& c : b.capabilities) {
    c.name = r.text();
    c.expected_result = r.text();
    c.max_delay_secs = r.chance(50) ? std::optional(r.number()) : std::nullopt;
    if (r.chance(30)) c.validation_owner_role_id.reset();
    c.dependency = random_expr(r, ids, 0);
    c.selected_for_dashboard = r.chance(70);
  }
  for (auto& role : b.roles) {
    role.display_name = r.text();
    // Zero to three picks replace the demo's list, and the same id can be picked twice.
    role.required_access.clear();
    for (std::size_t i = r.below(4); i > 0; --i) role.required_access.push_back(r.pick(ids));
    role.identified_relay = r.chance(50) ? std::optional(r.pick(ids)) : std::nullopt;
    role.availability = availability(r);
  }
  for (auto& k : b.know_hows) {
    k.method = r.text();
    k.availability = availability(r);
  }
  for (auto& t : b.technical_dependencies) {
    t.licence = r.maybe_text();
    t.critical = r.chance(50);
    t.availability = availability(r);
  }
  for (auto& d : b.documents) d.content_hash = r.maybe_text();
  for (auto& s : b.sources) s.last_seen_hash = r.maybe_text();
  for (auto& p : b.proofs) {
    p.status = static_cast<types::ProofStatus>(r.below(4));
    p.protocol = r.maybe_text();
    p.limits = r.text();
  }
  for (auto& l : b.links) l.note = r.text();
  for (auto& c : b.contracts) {
    c.objective = r.text();
    c.stop_conditions = {r.text(), r.text()};
    if (r.chance(50)) c.authorization.reset();
  }
  for (auto& run : b.runs) {
    run.state = static_cast<ex::ExerciseRunState>(r.below(6));
    run.started_at = r.chance(50) ? std::optional(r.number()) : std::nullopt;
    if (r.chance(30)) {
      run.outcome.reset();
    } else {
      // Both branches refer to the outcome stored in the run, the existing one or a blank one just
      // put there, so the entries pushed below land in the bundle and not in a copy.
      auto& o = run.outcome ? *run.outcome : run.outcome.emplace(ex::ExerciseOutcome::blank(run.id));
      o.participant_signals.push_back({r.number(), ex::ParticipantSignalKind::must_ask_creator, r.text()});
      o.verifier_findings.push_back({r.number(), r.maybe_text(), r.text()});
      o.execution_limits = r.text();
    }
    // Each new event carries the id of its run, which is what the test below uses to share the
    // events out among the sessions.
    for (std::size_t i = r.below(4); i > 0; --i) {
      b.events.push_back(
          {r.id(), run.id, static_cast<ex::EventLane>(r.below(3)), r.number(), json::CompactText(r.value())});
    }
  }
  // This comes last because the loops above edit the record lists directly; indexes built earlier
  // would not cover those changes.
  b.rebuild_indexes();
  return b;
}

template <class T>
void expect_same_bytes(const T& v, const char* what) {
  // Three outputs are compared: the streamed text, the project's own dump of the tree and
  // nlohmann's dump of the same tree. If only the last check fails, the project's two writers
  // agree with each other but not with the library.
  const json::OrderedValue tree = json::to_value(v);
  const std::string streamed = json::write(v);
  EXPECT_EQ(streamed, json::detail::dump(tree)) << what;
  EXPECT_EQ(streamed, tree.dump()) << what;
}

}  // namespace

TEST(StreamingWriter, GivesTheTreeWritersBytesOnRandomDossiers) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // The trace adds the seed to each failure message, so a failing dossier can be built again
    // from that number alone.
    SCOPED_TRACE(seed);
    Random r(seed);
    const DemoBundle b = random_bundle(r);
    expect_same_bytes(b, "bundle");
    expect_same_bytes(b.capabilities, "capabilities");
    expect_same_bytes(tessel_core::overview::compute_overview(b), "overview");

    std::vector<ex::ExerciseSession> sessions;
    for (std::size_t i = 0; i < b.runs.size(); ++i) {
      std::vector<ex::ExerciseEvent> events;
      for (const auto& e : b.events) {
        if (e.run_id == b.runs[i].id) events.push_back(e);
      }
      // Contracts are taken by position and reused in turn: with two of them, runs 0, 1 and 2 get
      // contracts 0, 1 and 0. The contract id held by the run isn't consulted, as only the written
      // form matters here.
      sessions.push_back({b.contracts.at(i % b.contracts.size()), b.runs[i], std::move(events),
                          r.chance(50) ? std::optional(r.id()) : std::nullopt});
    }
    expect_same_bytes(sessions, "sessions");

    std::vector<tessel_core::sheet::MissionSheet> sheets;
    for (const auto& s : sessions) {
      sheets.push_back(tessel_core::sheet::MissionSheet::from_session_with_docs(s, r.text(), 1, {}));
    }
    expect_same_bytes(sheets, "sheets");
    expect_same_bytes(tessel_core::pack::preview_pack(b, sheets), "pack");

    const auto& subject = r.pick(b.capabilities).id;
    // The same seven scenario kinds as in the golden test, here evaluated on a randomly picked
    // capability whose dependency tree is random too.
    for (int kind = 0; kind < 7; ++kind) {
      expect_same_bytes(*b.evaluate_id(subject, static_cast<types::ScenarioKind>(kind)), "evaluation");
    }
    expect_same_bytes(*tessel_core::graph::graph_for_capability(b, subject, 64), "graph");
    // With no runs there are no sheets, and front() on an empty list is undefined, so the note
    // then gets a null pointer.
    expect_same_bytes(tessel_core::velisse::velisse_note(b, subject, tessel_core::velisse::VelisseAct::explain,
                                                         sheets.empty() ? nullptr : &sheets.front()),
                      "note");
  }
}

// Invalid UTF-8 never reaches a writer from outside; should it come from inside, both writers
// throw the same exception.
TEST(StreamingWriter, FailsOnInvalidUtf8LikeTheTreeWriter) {
  types::Document d;
  d.name = "ok";
  // The byte after 0xC3 should be a continuation byte, from 0x80 to 0xBF, and 0x28 isn't one. The
  // name before it is valid, so the locator is what makes both writers fail.
  d.locator = std::string("bad \xC3\x28 byte");
  std::string tree_error;
  std::string stream_error;
  try {
    (void)json::detail::dump(json::to_value(d));
  } catch (const std::exception& e) {
    tree_error = e.what();
  }
  try {
    (void)json::write(d);
  } catch (const std::exception& e) {
    stream_error = e.what();
  }
  // Without this check, two writers that both accepted the bytes would leave two empty messages,
  // and the comparison would pass.
  EXPECT_FALSE(tree_error.empty());
  EXPECT_EQ(stream_error, tree_error);
}
