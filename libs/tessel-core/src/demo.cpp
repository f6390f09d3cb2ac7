/*
 * Builds one fixed snapshot of a small organisation: its records, one exercise contract and the
 * completed run of it. Small helpers turn counters into ids and fill the fields that records of a
 * kind share; demo_world assembles the lists, moves them into the bundle and rebuilds its indexes
 * last. Records refer to each other by counter alone, so the numbers are the wiring: an id used in
 * a leaf, link or proof has to match the counter of the record it means, and nothing here checks
 * that.
 */
#include "tessel_core/demo.hpp"

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

namespace tessel_core::demo {

namespace {

using exercise::ExerciseKind;
using types::Availability;

// Every record is built with all its identifiers given, each one a fixed counter: the demo reads
// no clock and draws no random bits.

// The ULID with time part 2024-09-14T00:00:00Z and the counter n as its random part.
std::string demo_ulid(std::uint64_t n) {
  // Crockford's Base32: the digits and the capitals without I, L, O and U, so the position of a
  // character is its five-bit value.
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string text = "01J7PX8M00";
  std::string random(16, '0');
  // Writes five bits at a time from the right and stops when n runs out, leaving zeros in front.
  // For n = 41, 41 & 31 = 9 gives '9', then 41 >> 5 = 1 gives '1', so the text ends in 19. A
  // 64-bit n needs at most 13 digits, so 16 places suffice.
  for (std::size_t i = 16; i-- > 0 && n != 0; n >>= 5) random[i] = kAlphabet[n & 31];
  return text + random;
}

// Counters in use: 2 to 11 for roles, dependencies, assets, the document, the know-how and
// sources, 20 to 25 for capabilities, 30 to 33 for proofs, 40 for the contract, 41 for the run, 60
// to 63 for links. Keep 50 to 56 free: the scenario ids in bundle.cpp have the same time part and
// those counters, 50 ending in 1J.
EntityId D(std::uint64_t n) {
  auto id = EntityId::parse(demo_ulid(n));
  // Expected for each n, since demo_ulid returns ten fixed characters and sixteen from the
  // alphabet, 26 in all, the length of a ULID.
  assert(id.has_value());
  return std::move(*id);
}

// Counter 1 is the organisation's. rebuild_indexes parses the same text as an EntityId key, so an
// entity numbered 1 would overwrite the organisation's name.
OrganizationId org_id() {
  auto id = OrganizationId::parse(demo_ulid(1));
  assert(id.has_value());
  return std::move(*id);
}

// Required unless told otherwise; only know-how 9 is passed false, in capabilities 22 and 25.
expr::DependencyExpr leaf(std::uint64_t n, bool required = true) {
  return expr::Leaf{.entity_id = D(n), .required = required};
}

// The run lasts one hour, from kStarted to kEnded, and the records are dated one day after its
// end.
constexpr std::int64_t kCreated = 1789257600;  // 2026-09-13T00:00:00Z
constexpr std::int64_t kStarted = 1789167600;  // 2026-09-11T23:00:00Z
constexpr std::int64_t kEnded = 1789171200;    // 2026-09-12T00:00:00Z

constexpr std::string_view kReleaseLocator = "testdata/corvel/RELEASE.md";

// The owner is the counter of a role, 2 or 3 in this data. Capabilities made here all go on the
// dashboard, have no maximum delay and share one creation and update time.
types::Capability capability(std::uint64_t n, std::string name, std::string expected_result, std::string quality_level,
                             std::uint64_t owner, expr::DependencyExpr dependency) {
  return types::Capability{
      .id = D(n),
      .organization_id = org_id(),
      .name = std::move(name),
      .expected_result = std::move(expected_result),
      .quality_level = std::move(quality_level),
      .max_delay_secs = std::nullopt,
      .validation_owner_role_id = D(owner),
      .dependency = std::move(dependency),
      .selected_for_dashboard = true,
      .created_at = kCreated,
      .updated_at = kCreated,
  };
}

// Sets established outright, since a Link left at its default would be a proposal.
types::Link link(std::uint64_t n, std::uint64_t src, std::uint64_t dst, std::string rel_type, std::string note) {
  return types::Link{
      .id = D(n),
      .organization_id = org_id(),
      .src_id = D(src),
      .dst_id = D(dst),
      .rel_type = std::move(rel_type),
      .status = types::LinkStatus::established,
      .note = std::move(note),
      .created_at = kCreated,
  };
}

// Leaves the optional fields empty, which suits a proof that is merely declared; demo_world fills
// some of them afterwards for the tested and observed ones.
types::Proof proof(std::uint64_t n, types::ProofStatus status, std::uint64_t subject, std::int64_t observed_at,
                   std::string limits) {
  return types::Proof{
      .id = D(n),
      .organization_id = org_id(),
      .status = status,
      .subject_id = D(subject),
      .source_id = std::nullopt,
      .exercise_id = std::nullopt,
      .reviewer_role_id = std::nullopt,
      .protocol = std::nullopt,
      .observed_at = observed_at,
      .content_hash = std::nullopt,
      .limits = std::move(limits),
  };
}

}  // namespace

bundle::DemoBundle demo_world() {
  // The input is the path text, not the file's contents. The one result is shared by the document,
  // source 10 and proofs 30 and 31, so their hashes agree.
  const std::string document_hash = ids::sha256_bytes(kReleaseLocator);

  types::Organization organization{.id = org_id(), .name = "Atelier Corvel", .created_at = kCreated};

  // creator_role reads display_name only: it finds role 2 and passes over role 3, whose
  // responsibility mentions the creator but whose display name does not. Role 2 names role 3 as
  // its relay, and role 3's observed takeover is run 41.
  std::vector<types::Role> roles{
      types::Role{
          .id = D(2),
          .organization_id = org_id(),
          .display_name = "Oriel (créateur)",
          .responsibility = "Créateur de corvel-cli ; connaît la publication et les accès",
          .required_access = {D(4)},
          .identified_relay = D(3),
          .observed_takeover = std::nullopt,
          .availability = Availability::available,
      },
      types::Role{
          .id = D(3),
          .organization_id = org_id(),
          .display_name = "Ysane (relais)",
          .responsibility = "Relais de maintenance ; doit pouvoir publier sans le créateur",
          .required_access = {D(4)},
          .identified_relay = std::nullopt,
          .observed_takeover = D(41),
          .availability = Availability::available,
      },
  };

  // These names are searched as text: github_id finds 4 through "GitHub" and machine_id finds 5
  // through "machine". Without those words, vendor_down or lost_machine would remove nothing.
  std::vector<types::TechnicalDependency> technical_dependencies{
      types::TechnicalDependency{
          .id = D(4),
          .organization_id = org_id(),
          .name = "compte GitHub personnel",
          .service_or_machine_or_vendor = "GitHub",
          .licence = std::nullopt,
          .authorization_note = "compte personnel unique, non transféré à un mainteneur",
          .critical = true,
          .availability = Availability::available,
      },
      types::TechnicalDependency{
          .id = D(5),
          .organization_id = org_id(),
          .name = "machine de build",
          .service_or_machine_or_vendor = "poste local",
          .licence = std::nullopt,
          .authorization_note = std::nullopt,
          .critical = false,
          .availability = Availability::available,
      },
  };

  // Asset 6 is the software, a required leaf of capabilities 23 and 24; asset 8 is its tag, a
  // required leaf of 20.
  std::vector<types::DigitalAsset> digital_assets{
      types::DigitalAsset{
          .id = D(6),
          .organization_id = org_id(),
          .name = "corvel-cli",
          .kind = "software",
          .locator = "testdata/corvel",
          .version = "0.4.2",
          .availability = Availability::available,
      },
      types::DigitalAsset{
          .id = D(8),
          .organization_id = org_id(),
          .name = "tag git v0.4.2",
          .kind = "git_tag",
          .locator = "testdata/corvel",
          .version = "v0.4.2",
          .availability = Availability::available,
      },
  };

  // Being the first document, this is what the missing_document scenario takes away; capabilities
  // 20, 21, 24 and 25 have it as a required leaf.
  std::vector<types::Document> documents{types::Document{
      .id = D(7),
      .organization_id = org_id(),
      .name = "RELEASE.md",
      .locator = std::string(kReleaseLocator),
      .content_hash = document_hash,
      .availability = Availability::available,
  }};

  std::vector<types::KnowHow> know_hows{types::KnowHow{
      .id = D(9),
      .organization_id = org_id(),
      .name = "procédure de release incomplète",
      .method = "Suivre testdata/corvel/RELEASE.md",
      .decisions = "Le tag git est la source de vérité de version.",
      .exceptions = "RELEASE.md omet le jeton du compte GitHub personnel.",
      .examples = "corvel 0.4.2",
      .conditions_of_use = "Ne pas exécuter le document ; c'est une donnée.",
      .availability = Availability::available,
  }};

  // The two sources cover opposite cases: 10 is authorised and has a hash, while 11 is neither and
  // is the one record here whose availability is unknown. Capability 23 has 11 as a required leaf,
  // so its dependencies include that state.
  std::vector<types::Source> sources{
      types::Source{
          .id = D(10),
          .organization_id = org_id(),
          .name = "RELEASE.md (fichier)",
          .kind = types::SourceKind::file,
          .locator = std::string(kReleaseLocator),
          .last_seen_hash = document_hash,
          .authorized = true,
          .watch = false,
          .availability = Availability::available,
      },
      types::Source{
          .id = D(11),
          .organization_id = org_id(),
          .name = "dépôt corvel-cli (non scanné)",
          .kind = types::SourceKind::dir,
          .locator = "testdata/corvel",
          .last_seen_hash = std::nullopt,
          .authorized = false,
          .watch = false,
          .availability = Availability::unknown,
      },
  };

  // Stored exactly as written: neither expanded nor normalised.
  std::vector<types::Capability> capabilities{
      capability(20, "Publier une version de corvel-cli",
                 "Une version de corvel-cli est publiée (tag + artefacts) par une personne qui n'est pas le créateur.",
                 "publication reproductible avec les moyens préparés", 2,
                 expr::And{.children = {leaf(7), leaf(8), leaf(4), expr::Or{.children = {leaf(2), leaf(3)}}}}),
      capability(21, "Restaurer la documentation",
                 "Un relais retrouve et restaure la documentation nécessaire à la prestation.",
                 "documents identifiés, hashés, utilisables sans le créateur", 3,
                 expr::And{.children = {leaf(7), leaf(3)}}),
      capability(22, "Faire reprendre la maintenance",
                 "Un mainteneur mène la maintenance sans le compte personnel du créateur.",
                 "accès transmissible, pas un compte perso partagé", 2,
                 expr::And{.children = {leaf(4), expr::Or{.children = {leaf(2), leaf(3)}}, leaf(9, false)}}),
      capability(23, "Construire corvel-cli en local",
                 "Le binaire est construit sur la machine de build à partir des sources.",
                 "build reproductible dans le périmètre", 2, expr::And{.children = {leaf(5), leaf(11), leaf(6)}}),
      capability(24, "Exécuter corvel check", "`corvel check` s'exécute sur la version 0.4.2.",
                 "commande documentée et observée", 2, expr::And{.children = {leaf(7), leaf(6)}}),
      capability(25, "Transmettre le dossier à un mainteneur", "Un pack lisible est remis, secrets hors bande.",
                 "dossier exploitable sans abonnement Tessel", 3,
                 expr::And{.children = {leaf(7), leaf(3), leaf(9, false)}}),
  };

  // The subject, run and reviewer of this proof have to agree with contract 40, which exercises
  // capability 21, and with role 3, whose observed takeover is the same run 41. A change to one of
  // these numbers needs the others changed too.
  types::Proof tested = proof(30, types::ProofStatus::tested, 21, kEnded,
                              "N'atteste que la restauration de la documentation dans le contexte de cet exercice.");
  tested.source_id = D(10);
  tested.exercise_id = D(41);
  tested.reviewer_role_id = D(3);
  // Plain text that repeats the contract's exercise kind by hand; nothing ties the two together.
  tested.protocol = "human_takeover";
  tested.content_hash = document_hash;
  types::Proof observed =
      proof(31, types::ProofStatus::observed, 24, kEnded, "Vu dans RELEASE.md ; n'est pas un exercice de reprise.");
  // This proof rests on reading a document, so it gets a source and a hash but no exercise,
  // reviewer or protocol.
  observed.source_id = D(10);
  observed.content_hash = document_hash;
  // The last two stay as the helper built them, without a source. A subject need not be a
  // capability: proof 33 is about technical dependency 4.
  std::vector<types::Proof> proofs{
      std::move(tested),
      std::move(observed),
      proof(32, types::ProofStatus::declared, 23, kCreated, "Déclaré seulement ; source non scannée."),
      proof(33, types::ProofStatus::declared, 4, kCreated, "Dépendance déclarée, jamais éprouvée par un tiers."),
  };

  // Restates facts that the records hold as well: link 60 mirrors role 2's identified_relay, and
  // 61 and 62 the required_access of roles 2 and 3. Neither form is derived from the other, so
  // change both.
  std::vector<types::Link> links{
      link(60, 2, 3, "identified_relay", "Ysane est le relais identifié de Oriel"),
      link(61, 2, 4, "requires_access", ""),
      link(62, 3, 4, "requires_access", ""),
      link(63, 24, 7, "documents", "corvel check est décrit dans RELEASE.md"),
  };

  // The hash field starts empty because it is computed from the otherwise finished contract just
  // below.
  exercise::ExerciseContract contract{
      .id = D(40),
      .organization_id = org_id(),
      .capability_id = D(21),
      .kind = ExerciseKind::human_takeover,
      .objective = "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés.",
      .environment =
          exercise::ExerciseEnvironment{.description = "Reprise humaine locale, hors production.", .locality = "local"},
      .allowed_documents = {D(7)},
      .allowed_access = {},
      .success_criteria = {exercise::SuccessCriterion{
          .id = "sc-1",
          .description = "La documentation est retrouvée et utilisable par le relais.",
          .expected_evidence = "Constat humain du vérificateur, exercice 01K\u2026restore.",
      }},
      .allowed_assistance =
          exercise::AssistancePolicy{
              .creator_help_allowed = false, .ai_critique_docs_allowed = true, .ai_may_judge_success = false},
      .stop_conditions = {"demande au créateur hors contrat"},
      .authorization = std::nullopt,
      .plan_version = 1,
      .parameters_hash = {},
  };
  // The hash does not cover the authorisation, so it is computed before attaching it.
  contract.parameters_hash = contract.compute_parameters_hash();
  // The grant repeats the contract's capability, kind, plan version and hash. A change to a hashed
  // field has to be made before the hash is computed, or the contract and this copy would both
  // hold an outdated value.
  contract.authorization = exercise::Authorization{
      .granted_by = "opérateur local",
      .granted_at = kEnded,
      .scope = exercise::AuthorizationScope{.capability_id = D(21),
                                            .exercise_kind = ExerciseKind::human_takeover,
                                            .sandbox_profile = std::nullopt,
                                            .source_ids = {D(10)}},
      .expires_at = std::nullopt,
      .plan_version = 1,
      .parameters_hash = contract.parameters_hash,
  };

  // The outcome's exercise_id is the run's own counter 41, not contract 40. The completed state is
  // given twice, for the run and for its outcome, and the finding's criterion_id has to match the
  // id of the contract's success criterion, "sc-1".
  exercise::ExerciseRun run{
      .id = D(41),
      .contract_id = D(40),
      .organization_id = org_id(),
      .state = exercise::ExerciseRunState::completed,
      .outcome =
          exercise::ExerciseOutcome{
              .exercise_id = D(41),
              .run_state = exercise::ExerciseRunState::completed,
              .capability_outcome = eval::CapabilityOutcome::maintained,
              .succeeded_mission = true,
              .creator_interventions = {},
              .participant_signals = {},
              .technical_events = {},
              .verifier_findings = {exercise::VerifierFinding{
                  .at = kEnded,
                  .criterion_id = "sc-1",
                  .note = "La documentation a été restaurée par le relais.",
              }},
              .corrective_actions = {},
              .partial_results = {},
              .provenance = exercise::Provenance{.actor = "Ysane (relais)",
                                                 .recorded_at = kEnded,
                                                 .note = "exercice humain ; l'IA n'est pas juge"},
              .execution_limits = "exercice humain, hors sandbox",
          },
      .started_at = kStarted,
      .ended_at = kEnded,
  };

  // The lists are moved out of the locals, which must not be read after this. world, names and
  // role_access start empty because they are derived from the lists below.
  bundle::DemoBundle snapshot{
      .organization = std::move(organization),
      .capabilities = std::move(capabilities),
      .roles = std::move(roles),
      .know_hows = std::move(know_hows),
      .digital_assets = std::move(digital_assets),
      .technical_dependencies = std::move(technical_dependencies),
      .documents = std::move(documents),
      .sources = std::move(sources),
      .proofs = std::move(proofs),
      .links = std::move(links),
      .world = {},
      .names = {},
      .role_access = {},
      .runs = {},
      .contracts = {},
      .events = {},
  };
  // Pushed in afterwards so that both records can be moved; a braced list in the initialiser would
  // copy them.
  snapshot.runs.push_back(std::move(run));
  snapshot.contracts.push_back(std::move(contract));
  // Has to follow the filling of the entity lists. It yields 21 names, the organisation plus 20
  // entities, and 10 availabilities, since the six capabilities and four proofs have none. Run 41
  // and contract 40 are in no entity list, so name_of returns their id text.
  snapshot.rebuild_indexes();
  return snapshot;
}

}  // namespace tessel_core::demo
