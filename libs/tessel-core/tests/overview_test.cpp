/*
 * Checks the dashboard overview computed from a bundle of capabilities, dependencies, roles,
 * proofs, contracts and runs. Some tests use the demo world as it stands; the others build a small
 * bundle with a helper class, which hands out ids from a counter and rebuilds the bundle's indexes
 * each time the bundle is fetched. Where the age of a proof is under test, a fixed time source is
 * set up before the overview is computed. Expected labels and details are compared as whole French
 * sentences, so a change of wording in the library shows up here.
 */
#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tessel_core/demo.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_test/sources.hpp"

namespace {

using namespace tessel_core;
using eval::CapabilityOutcome;
using exercise::ExerciseKind;
using exercise::ExerciseRunState;
using types::Availability;
using types::ProofStatus;

// Demo identifier of counter n: the fixed time part, then n in 16 base-32 digits.
EntityId demo_id(unsigned n) {
  static constexpr char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string text = "01J7PX8M00";
  std::string tail(16, '0');
  for (int i = 15; i >= 0 && n > 0; --i, n /= 32) tail[static_cast<std::size_t>(i)] = digits[n % 32];
  return *EntityId::parse(text + tail);
}

// A small dossier built field by field; ids are demo-style counters from 100 up.
class Dossier {
 public:
  // The organisation gets a name here; the lists start empty and each test adds just what it
  // needs.
  Dossier() { bundle_.organization.name = "Org"; }

  // Available unless told otherwise, so a test that says nothing about availability does not get a
  // block from it.
  EntityId dependency(std::string name, bool critical, Availability a = Availability::available) {
    types::TechnicalDependency d;
    d.id = next();
    d.name = std::move(name);
    d.critical = critical;
    d.availability = a;
    bundle_.technical_dependencies.push_back(d);
    return d.id;
  }
  // The access list holds ids of dependencies. A leaf that names the role reaches those
  // dependencies through it.
  EntityId role(std::string name, std::vector<EntityId> access) {
    types::Role r;
    r.id = next();
    r.display_name = std::move(name);
    r.required_access = std::move(access);
    bundle_.roles.push_back(r);
    return r.id;
  }
  // Capabilities are selected for the dashboard by default; the last argument makes one that the
  // overview must leave out.
  EntityId capability(std::string name, expr::DependencyExpr dependency, bool selected = true) {
    types::Capability c;
    c.id = next();
    c.name = std::move(name);
    c.dependency = std::move(dependency);
    c.selected_for_dashboard = selected;
    bundle_.capabilities.push_back(c);
    return c.id;
  }
  // The subject may be an id that nothing in the bundle carries, and the exercise id is not
  // checked against the runs. Several tests rely on both.
  EntityId proof(EntityId subject, ProofStatus status, std::optional<EntityId> exercise = std::nullopt,
                 std::int64_t observed_at = 0) {
    types::Proof p;
    p.id = next();
    p.subject_id = std::move(subject);
    p.status = status;
    p.exercise_id = std::move(exercise);
    p.observed_at = observed_at;
    bundle_.proofs.push_back(p);
    return p.id;
  }
  // Passing an id reuses it instead of drawing a new one, which is how a test gets two contracts
  // under the same id.
  EntityId contract(EntityId capability, ExerciseKind kind = ExerciseKind::human_takeover,
                    std::optional<EntityId> id = std::nullopt) {
    exercise::ExerciseContract c;
    c.id = id ? *id : next();
    c.capability_id = std::move(capability);
    c.kind = kind;
    bundle_.contracts.push_back(c);
    return c.id;
  }
  // A run of the contract; `outcome` none leaves the run without one.
  exercise::ExerciseRun& run(EntityId contract, ExerciseRunState state, std::optional<bool> succeeded = true) {
    exercise::ExerciseRun r;
    r.id = next();
    r.contract_id = std::move(contract);
    r.state = state;
    if (succeeded) {
      // The outcome repeats the state of the run. A test can then change one of the two to make
      // them disagree.
      r.outcome = exercise::ExerciseOutcome::blank(r.id);
      r.outcome->run_state = state;
      r.outcome->succeeded_mission = *succeeded;
    }
    bundle_.runs.push_back(r);
    return bundle_.runs.back();
  }
  // A capability whose takeover is proven: a tested proof and a completed, succeeded run.
  EntityId taken(std::string name, expr::DependencyExpr dependency) {
    auto c = capability(std::move(name), std::move(dependency));
    auto k = contract(c);
    // Adding the proof afterwards does not disturb this reference, since proofs live in another
    // vector.
    auto& r = run(k, ExerciseRunState::completed);
    proof(c, ProofStatus::tested, r.id, 0);
    return c;
  }

  // Also used directly by tests that need an id which refers to nothing in the bundle.
  EntityId next() { return demo_id(counter_++); }

  // Rebuilds the indexes on each call, so anything added since the last call is taken into
  // account. Call it again after changing the bundle through the returned reference, and pass its
  // result straight to the function under test.
  bundle::DemoBundle& get() {
    bundle_.rebuild_indexes();
    return bundle_;
  }

 private:
  bundle::DemoBundle bundle_;
  unsigned counter_ = 100;
};

expr::DependencyExpr leaf(const EntityId& id, bool required = true) { return expr::DependencyExpr::leaf(id, required); }

// ---------------------------------------------------------------------------------------------

TEST(Overview, UntouchedDemo) {
  // One day (86400 seconds) after the date of the demo's tested proof, so that proof is still
  // recent and nothing is due for renewal.
  tessel_test::TestSources clock(1789257600);
  const auto o = overview::compute_overview(demo::demo_world());

  EXPECT_EQ(o.organization_name, "Atelier Corvel");
  EXPECT_EQ(o.taken_over_n, 1u);
  EXPECT_EQ(o.taken_over_m, 6u);
  EXPECT_EQ(o.taken_over_label, "1 mission sur 6 reprise avec succès");

  struct Card {
    unsigned id;
    CapabilityOutcome outcome;
    std::optional<ProofStatus> best;
    std::string_view label;
    bool taken;
  };
  // Outcome and label are separate judgements: capability 22 is maintained, yet its label says
  // blocked, and it is the one entry in the open blocks below. Capability 21 is the single one
  // taken over, which gives the count of 1 out of 6.
  const Card expected[] = {
      {20, CapabilityOutcome::maintained, std::nullopt, "reprise non démontrée", false},
      {21, CapabilityOutcome::maintained, ProofStatus::tested, "exercice réussi, résultat encore actuel", true},
      {22, CapabilityOutcome::maintained, std::nullopt, "bloqué sur un accès", false},
      {23, CapabilityOutcome::indeterminate, ProofStatus::declared, "déclaré seulement, source non scannée", false},
      {24, CapabilityOutcome::maintained, ProofStatus::observed, "observé dans RELEASE.md, non éprouvé", false},
      {25, CapabilityOutcome::maintained, std::nullopt, "non testé", false},
  };
  // The sizes must match before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(o.capabilities.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto& card = o.capabilities[i];
    EXPECT_EQ(card.id, demo_id(expected[i].id));
    EXPECT_TRUE(card.selected);
    EXPECT_EQ(card.outcome, expected[i].outcome);
    EXPECT_EQ(card.best_proof, expected[i].best);
    EXPECT_EQ(card.reprise_label, expected[i].label);
    EXPECT_EQ(card.taken_over, expected[i].taken);
  }

  // Dependency 4 is also the account named in the false alternative below: one weak point is
  // reported from two angles.
  ASSERT_EQ(o.unverified_critical.size(), 1u);
  EXPECT_EQ(o.unverified_critical[0].entity_id, demo_id(4));
  EXPECT_EQ(o.unverified_critical[0].name, "compte GitHub personnel");
  EXPECT_EQ(o.unverified_critical[0].detail, "feuille requise encore au statut Declared seulement");

  ASSERT_EQ(o.open_blocks.size(), 1u);
  EXPECT_EQ(o.open_blocks[0].entity_id, demo_id(22));
  EXPECT_EQ(o.open_blocks[0].name, "Faire reprendre la maintenance");
  EXPECT_EQ(o.open_blocks[0].detail,
            "Fausse alternative : toutes les branches exigent « compte GitHub personnel » (deux rôles peuvent "
            "dépendre du même compte personnel).");

  EXPECT_TRUE(o.to_renew.empty());
  EXPECT_FALSE(o.in_progress.has_value());
  EXPECT_TRUE(o.corrective_actions.empty());

  const auto text = json::write(o);
  // Progress is shown as a count of missions, so no percent sign may appear anywhere in the
  // written overview.
  EXPECT_EQ(text.find("%"), std::string::npos);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("{\"organization_name\":\"Atelier Corvel\",\"taken_over_n\":1,\"taken_over_m\":6,", 0), 0u);
  // An absent run in progress is written as null and an empty list as [], so neither key
  // disappears from the text. The closing brace in the pattern shows that these two come last.
  EXPECT_NE(text.find("\"in_progress\":null,\"corrective_actions\":[]}"), std::string::npos);
  EXPECT_NE(text.find("{\"id\":\"01J7PX8M00000000000000000M\",\"name\":\"Publier une version de corvel-cli\","
                      "\"selected\":true,\"outcome\":\"maintained\",\"best_proof\":null,"
                      "\"reprise_label\":\"reprise non démontrée\",\"taken_over\":false}"),
            std::string::npos);
}

TEST(Overview, DemoTestedProofAgesOutAfterHalfAYear) {
  // The demo's tested proof is dated 1789171200.
  tessel_test::TestSources clock(1789171200 + 15'552'001);
  const auto o = overview::compute_overview(demo::demo_world());
  ASSERT_EQ(o.to_renew.size(), 1u);
  EXPECT_EQ(o.to_renew[0].entity_id, demo_id(21));
  EXPECT_EQ(o.to_renew[0].name, "Restaurer la documentation");
  EXPECT_EQ(o.to_renew[0].detail, "épreuve Tested trop ancienne pour qualifier la situation courante");
}

// A capability counts as taken over when it has a tested proof that carries an exercise id, and a
// completed run of one of its human takeover contracts whose outcome is also completed and
// succeeded. The first passing case has it all; the failing ones each lack or spoil something.
TEST(Overview, CapabilityTakenOverTable) {
  struct Case {
    std::string_view what;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // stay a simple array.
    void (*arrange)(Dossier&, const EntityId& cap);
    bool taken;
  };
  const Case cases[] = {
      {"nothing at all", [](Dossier&, const EntityId&) {}, false},
      {"proof and run",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed);
         // The exercise id is a fresh one that matches no run: its presence is enough, and it is
         // not compared with the run above.
         d.proof(c, ProofStatus::tested, d.next());
       },
       true},
      {"tested proof without exercise id",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed);
         d.proof(c, ProofStatus::tested);
       },
       false},
      {"observed proof with exercise id",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed);
         d.proof(c, ProofStatus::observed, d.next());
       },
       false},
      {"proof without any run", [](Dossier& d, const EntityId& c) { d.proof(c, ProofStatus::tested, d.next()); },
       false},
      {"outcome says interrupted",
       [](Dossier& d, const EntityId& c) {
         // The run itself still says completed. The state kept in the outcome has to agree, or the
         // run does not count.
         d.run(d.contract(c), ExerciseRunState::completed).outcome->run_state = ExerciseRunState::interrupted;
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"substitution contract",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c, ExerciseKind::substitution), ExerciseRunState::completed);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"technical reconstruction contract",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c, ExerciseKind::technical_reconstruction), ExerciseRunState::completed);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"not succeeded",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed, false);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"completed without outcome",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed, std::nullopt);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"still in progress",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::in_progress);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"run without contract",
       [](Dossier& d, const EntityId& c) {
         // The contract id refers to nothing, so the run cannot be tied to the capability.
         d.run(d.next(), ExerciseRunState::completed);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"proof about another capability",
       [](Dossier& d, const EntityId& c) {
         d.run(d.contract(c), ExerciseRunState::completed);
         d.proof(d.next(), ProofStatus::tested, d.next());
       },
       false},
      {"only the first contract of an id counts",
       [](Dossier& d, const EntityId& c) {
         // The run names an id shared by two contracts. It resolves to the one added first, which
         // belongs to another capability, so the second contract gains nothing from it.
         const auto shared = d.next();
         d.contract(d.next(), ExerciseKind::human_takeover, shared);
         d.contract(c, ExerciseKind::human_takeover, shared);
         d.run(shared, ExerciseRunState::completed);
         d.proof(c, ProofStatus::tested, d.next());
       },
       false},
      {"a later passing run still counts",
       [](Dossier& d, const EntityId& c) {
         // Neither a failed run nor a weaker proof placed first may end the search: one passing
         // run and one fitting proof anywhere in the lists are enough.
         d.run(d.contract(c), ExerciseRunState::completed, false);
         d.run(d.contract(c), ExerciseRunState::completed, true);
         d.proof(c, ProofStatus::declared, d.next());
         d.proof(c, ProofStatus::tested, d.next());
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    // A new bundle for each case, so that no proof or run leaks into the next one.
    Dossier d;
    const auto cap = d.capability("Mission", leaf(d.dependency("dep", false)));
    c.arrange(d, cap);
    const auto& bundle = d.get();
    EXPECT_EQ(overview::capability_taken_over(bundle, cap), c.taken);
    // The one-pass index used by the dashboard and the pack agrees with the direct test.
    EXPECT_EQ(overview::taken_over_capabilities(bundle).contains(cap.str()), c.taken);
  }
}

// The order of precedence is taken over, blocked, unknown dependency, tested, observed, reviewed,
// then a default that depends on the name. Each entry also satisfies a weaker rule where it can,
// to show which one wins.
TEST(Overview, RepriseLabelPrecedence) {
  // The proofs here are observed at 0 as well, so their age is zero.
  tessel_test::TestSources clock(0);
  Dossier d;
  const auto down = d.dependency("en panne", false, Availability::unavailable);
  const auto unknown = d.dependency("inconnue", false, Availability::unknown);
  const auto up = d.dependency("disponible", false);
  const auto account = d.dependency("compte partagé", false);
  const auto r1 = d.role("r1", {account});
  const auto r2 = d.role("r2", {account});
  // Two branches that look independent, but both roles need the same account. The account is
  // available, so whatever block results comes from the sharing and not from an outage.
  const expr::DependencyExpr shared = expr::Or{{leaf(r1), leaf(r2)}};

  struct Expect {
    EntityId id;
    std::string_view label;
  };
  std::vector<Expect> expected;
  auto add = [&](const EntityId& id, std::string_view label) { expected.push_back({id, label}); };

  // The dependency is down and the outcome is blocked, as checked further on, yet the successful
  // takeover decides the label.
  add(d.taken("pris et bloqué", leaf(down)), "exercice réussi, résultat encore actuel");
  {
    const auto c = d.capability("bloqué", leaf(down));
    // An observed proof does not soften the block.
    d.proof(c, ProofStatus::observed);
    add(c, "bloqué sur un accès");
  }
  // The false alternative is looked for under this exact name. The next entry has the same
  // expression and just a trailing space in its name, and falls through to the default label.
  add(d.capability("Faire reprendre la maintenance", shared), "bloqué sur un accès");
  add(d.capability("Faire reprendre la maintenance ", shared), "non testé");
  {
    // The unknown dependency prevails although its leaf is optional and the capability has an
    // observed proof.
    const auto c = d.capability("inconnu", leaf(unknown, false));
    d.proof(c, ProofStatus::observed);
    add(c, "déclaré seulement, source non scannée");
  }
  {
    const auto c = d.capability("observé et testé", leaf(up));
    d.proof(c, ProofStatus::observed);
    // The tested proof carries no exercise id and there is no run, so it cannot count as a
    // takeover. The label says just that.
    d.proof(c, ProofStatus::tested);
    add(c, "preuve Tested sans reprise humaine complète");
  }
  {
    const auto c = d.capability("déclaré, relu, observé", leaf(up));
    // The strongest proof is placed last here and first in the next block, so the result cannot
    // depend on the order of the list.
    d.proof(c, ProofStatus::declared);
    d.proof(c, ProofStatus::reviewed);
    d.proof(c, ProofStatus::observed);
    add(c, "observé dans RELEASE.md, non éprouvé");
  }
  {
    const auto c = d.capability("relu et déclaré", leaf(up));
    d.proof(c, ProofStatus::reviewed);
    d.proof(c, ProofStatus::declared);
    add(c, "relu, non éprouvé en reprise");
  }
  {
    const auto c = d.capability("Publier la note", leaf(up));
    // A merely declared proof does not earn a label of its own, so the default applies. For a name
    // that begins with "Publier" that is "reprise non démontrée".
    d.proof(c, ProofStatus::declared);
    add(c, "reprise non démontrée");
  }
  add(d.capability("Publier", leaf(up)), "reprise non démontrée");
  // The prefix is matched with its capital letter: in lower case the name gets the ordinary
  // default.
  add(d.capability("publier la note", leaf(up)), "non testé");
  add(d.capability("sans preuve", leaf(up)), "non testé");
  // Deliberately not added to the expected list: although its dependency is down, it must give no
  // card and no open block, and it must not enter the total.
  d.capability("non sélectionnée", leaf(down), false);

  const auto o = overview::compute_overview(d.get());
  // Cards follow the order in which the capabilities were added, so both lists can be compared by
  // index.
  ASSERT_EQ(o.capabilities.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(o.capabilities[i].name);
    EXPECT_EQ(o.capabilities[i].id, expected[i].id);
    EXPECT_EQ(o.capabilities[i].reprise_label, expected[i].label);
  }
  // The indexes below are places in the expected list: 0 is the blocked mission that was taken
  // over, 5 to 7 are the three with several proofs or with a reviewed one.
  EXPECT_EQ(o.capabilities[0].outcome, CapabilityOutcome::blocked);
  EXPECT_EQ(o.capabilities[5].best_proof, ProofStatus::tested);
  EXPECT_EQ(o.capabilities[6].best_proof, ProofStatus::observed);
  EXPECT_EQ(o.capabilities[7].best_proof, ProofStatus::reviewed);

  // Blocked and taken over gives no block; the plain block explains itself by its path, the
  // maintenance mission by its false alternative.
  ASSERT_EQ(o.open_blocks.size(), 2u);
  EXPECT_EQ(o.open_blocks[0].entity_id, expected[1].id);
  EXPECT_EQ(o.open_blocks[0].detail, "« en panne » est requis et indisponible");
  EXPECT_EQ(o.open_blocks[1].entity_id, expected[2].id);
  EXPECT_EQ(o.open_blocks[1].detail,
            "Fausse alternative : toutes les branches exigent « compte partagé » (deux rôles peuvent dépendre du même "
            "compte personnel).");
  EXPECT_EQ(o.taken_over_n, 1u);
  EXPECT_EQ(o.taken_over_m, expected.size());
}

// Both words agree with the number taken over and not with the total: 0 out of 6 stays singular, 2
// out of 6 is plural.
TEST(Overview, CountLabelIsSingularUpToOne) {
  struct Case {
    unsigned taken, others;
    std::string_view label;
  };
  const Case cases[] = {
      {0, 0, "0 mission sur 0 reprise avec succès"},   {0, 6, "0 mission sur 6 reprise avec succès"},
      {1, 5, "1 mission sur 6 reprise avec succès"},   {2, 4, "2 missions sur 6 reprises avec succès"},
      {3, 0, "3 missions sur 3 reprises avec succès"},
  };
  for (const auto& c : cases) {
    Dossier d;
    const auto dep = d.dependency("d", false);
    for (unsigned i = 0; i < c.taken; ++i) d.taken("pris", leaf(dep));
    for (unsigned i = 0; i < c.others; ++i) d.capability("autre", leaf(dep));
    // Taken over but about to be deselected, so it must raise neither of the two counts.
    d.taken("non sélectionnée", leaf(dep));
    // The capability just added is the last of the list. The change is made after a rebuild, and
    // the get() below rebuilds once more before the overview is computed.
    d.get().capabilities.back().selected_for_dashboard = false;
    const auto o = overview::compute_overview(d.get());
    EXPECT_EQ(o.taken_over_label, c.label);
    EXPECT_EQ(o.taken_over_n, c.taken);
    // With 2 taken and 4 others the total is 6, although the bundle holds 7 capabilities.
    EXPECT_EQ(o.taken_over_m, c.taken + c.others);
  }
}

// A proof is listed when its age exceeds 15,552,000 seconds, strictly: at exactly that age it is
// still current, one second more and it is due. A proof dated in the future is never due, and a
// status other than tested is not listed however old it is.
TEST(Overview, ProofAgeBoundaryWithFixedClock) {
  constexpr std::int64_t now = 2'000'000'000;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t observed_at;
    ProofStatus status;
    bool listed;
  };
  const Case cases[] = {
      {now - 15'552'000, ProofStatus::tested, false},
      {now - 15'552'001, ProofStatus::tested, true},
      {now, ProofStatus::tested, false},
      {now + 1, ProofStatus::tested, false},
      {max, ProofStatus::tested, false},
      {min, ProofStatus::tested, true},  // the age saturates instead of wrapping to a negative value
      {0, ProofStatus::declared, false},
      {0, ProofStatus::observed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.observed_at);
    // Declared inside the loop, so the time source is in place before the overview of each case is
    // computed.
    tessel_test::TestSources clock(now);
    Dossier d;
    // Since the subject has nothing to take a name from, the entry must fall back to the text of
    // the id.
    const auto unnamed = d.next();  // a subject without a display name
    d.proof(unnamed, c.status, std::nullopt, c.observed_at);
    const auto o = overview::compute_overview(d.get());
    ASSERT_EQ(o.to_renew.size(), c.listed ? 1u : 0u);
    if (c.listed) {
      EXPECT_EQ(o.to_renew[0].entity_id, unnamed);
      EXPECT_EQ(o.to_renew[0].name, unnamed.str());
    }
  }
}

// A critical dependency is listed when a selected capability reaches it through required leaves
// and no proof stronger than a declaration covers it. Each dependency below fails one of these
// conditions, except the two that are expected.
TEST(Overview, UnverifiedCriticalLeaves) {
  Dossier d;
  const auto twice = d.dependency("critique partagée", true);
  const auto observed = d.dependency("critique observée", true);
  const auto plain = d.dependency("non critique", false);
  const auto optional = d.dependency("critique optionnelle", true);
  // It has no proof at all, which counts the same as a declared one.
  const auto via_role = d.dependency("critique par rôle", true);
  const auto role = d.role("rôle", {via_role});
  const auto via_optional_role = d.dependency("critique par rôle optionnel", true);
  const auto optional_role = d.role("rôle optionnel", {via_optional_role});
  d.proof(twice, ProofStatus::declared);
  d.proof(observed, ProofStatus::declared);
  // The observed proof outweighs the declared one for the same subject and takes the dependency
  // off the list.
  d.proof(observed, ProofStatus::observed);
  d.capability("a", expr::And{{leaf(twice), leaf(observed), leaf(plain), leaf(optional, false)}});
  // Required leaves count inside a K-of-N expression too, even if the others could satisfy it. The
  // shared dependency appears here for the second time but must be listed once.
  d.capability("b", expr::KOfN{2, {leaf(twice), leaf(role), leaf(optional_role, false)}});
  const auto hidden = d.dependency("critique non sélectionnée", true);
  d.capability("c", leaf(hidden), false);

  const auto o = overview::compute_overview(d.get());
  // Entries come in the order in which the expressions reach them: the shared one from "a", then
  // the one behind the role from "b".
  ASSERT_EQ(o.unverified_critical.size(), 2u);
  EXPECT_EQ(o.unverified_critical[0].entity_id, twice);
  EXPECT_EQ(o.unverified_critical[0].name, "critique partagée");
  EXPECT_EQ(o.unverified_critical[1].entity_id, via_role);
}

// Two dependencies under one id: the first one's flag and name stand for the leaf.
TEST(Overview, UnverifiedCriticalLeafTakesTheFirstDependencyOfItsId) {
  struct Case {
    bool first_critical;
    bool second_critical;
    bool listed;
  };
  // The second row is the telling one: a critical flag on the second holder of the id must not
  // bring the leaf onto the list.
  for (const auto& c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true}}) {
    Dossier d;
    const auto shared = d.dependency("la première", c.first_critical);
    types::TechnicalDependency second;
    second.id = shared;
    second.name = "la seconde";
    second.critical = c.second_critical;
    // Added straight to the bundle because the helper would draw a new id. The indexes are rebuilt
    // by the later get().
    d.get().technical_dependencies.push_back(second);
    d.proof(shared, ProofStatus::declared);
    d.capability("a", leaf(shared));
    d.capability("b", leaf(shared));

    const auto o = overview::compute_overview(d.get());
    // Two capabilities use the same leaf, and still there is at most one entry.
    ASSERT_EQ(o.unverified_critical.size(), c.listed ? 1u : 0u) << c.first_critical << c.second_critical;
    if (c.listed) {
      EXPECT_EQ(o.unverified_critical[0].name, "la première");
    }
  }
}

TEST(Overview, InProgressNeedsTheFirstRunsContract) {
  {
    Dossier d;
    const auto c = d.capability("m", leaf(d.dependency("d", false)));
    // This run is in progress but its contract is unknown. The search stops at it, and the valid
    // run on the next line is not used in its place.
    d.run(d.next(), ExerciseRunState::in_progress);
    d.run(d.contract(c), ExerciseRunState::in_progress);
    EXPECT_FALSE(overview::compute_overview(d.get()).in_progress.has_value());
  }
  {
    Dossier d;
    const auto c = d.capability("m", leaf(d.dependency("d", false)));
    d.run(d.contract(c), ExerciseRunState::completed);
    // Completed runs are passed over, and a run in progress needs no outcome to be found. The id
    // is copied out, so it does not depend on the reference returned by run().
    const auto run_id = d.run(d.contract(c), ExerciseRunState::in_progress, std::nullopt).id;
    const auto o = overview::compute_overview(d.get());
    ASSERT_TRUE(o.in_progress.has_value());
    EXPECT_EQ(o.in_progress->run_id, run_id);
    EXPECT_EQ(o.in_progress->capability_id, c);
    EXPECT_EQ(o.in_progress->capability_name, "m");
  }
  {
    Dossier d;
    // The contract exists but its capability does not: the id is still reported, and the name
    // falls back to "Mission".
    const auto missing = d.next();
    d.run(d.contract(missing), ExerciseRunState::in_progress);
    const auto o = overview::compute_overview(d.get());
    ASSERT_TRUE(o.in_progress.has_value());
    EXPECT_EQ(o.in_progress->capability_id, missing);
    EXPECT_EQ(o.in_progress->capability_name, "Mission");
  }
}

// Actions are collected from the last run added back to the first, and keep their own order within
// a run. Hence a2, a3 and a4 come before a1.
TEST(Overview, CorrectiveActionsLatestRunFirst) {
  Dossier d;
  const auto c1 = d.capability("un", leaf(d.dependency("d", false)));
  // An id without a capability. The subject is taken from the contract, so these actions are still
  // listed under it.
  const auto c2 = d.next();
  auto action = [&](std::string description, std::string origin) {
    return exercise::CorrectiveAction{
        .id = d.next(), .description = std::move(description), .origin = std::move(origin)};
  };
  const auto a1 = action("vérifier", "verifier");
  const auto a2 = action("créateur", "creator");
  const auto a3 = action("participant", "participant");
  // Same word as the first origin but with a capital letter. The comparison is exact, so the
  // treatment is "unknown".
  const auto a4 = action("autre", "Verifier");
  d.run(d.contract(c1), ExerciseRunState::completed).outcome->corrective_actions = {a1};
  // The contract of this run does not exist, so there is no subject to give and the action must be
  // left out.
  d.run(d.next(), ExerciseRunState::completed).outcome->corrective_actions = {action("orphelin", "verifier")};
  // An interrupted run contributes its actions just as a completed one does.
  d.run(d.contract(c2), ExerciseRunState::interrupted).outcome->corrective_actions = {a2, a3, a4};
  // The latest run has no outcome, hence no actions, and must be passed over without trouble.
  d.run(d.contract(c1), ExerciseRunState::draft, std::nullopt);

  const auto o = overview::compute_overview(d.get());
  ASSERT_EQ(o.corrective_actions.size(), 4u);
  // Points at the actions above instead of copying them; they are locals of the same test and
  // outlive the table.
  const struct {
    const exercise::CorrectiveAction* action;
    std::string_view treatment;
    EntityId subject;
  } expected[] = {{&a2, "blockage", c2}, {&a3, "unknown", c2}, {&a4, "unknown", c2}, {&a1, "blockage", c1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& got = o.corrective_actions[i];
    EXPECT_EQ(got.id, expected[i].action->id.str());
    EXPECT_EQ(got.title, expected[i].action->description);
    // The origin is quoted as it was entered, whatever the treatment derived from it.
    EXPECT_EQ(got.body, "Né de l'exercice (" + expected[i].action->origin + ")");
    EXPECT_EQ(got.treatment, expected[i].treatment);
    EXPECT_EQ(got.subject_id, expected[i].subject);
  }
  // Fixes the written keys and their order on one entry, the one with the "unknown" treatment.
  EXPECT_EQ(json::write(o.corrective_actions[1]),
            "{\"id\":\"" + a3.id.str() +
                "\",\"title\":\"participant\",\"body\":\"Né de l'exercice (participant)\",\"treatment\":\"unknown\","
                "\"subject_id\":\"" +
                c2.str() + "\"}");
}

}  // namespace
