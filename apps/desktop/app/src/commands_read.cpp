// The eight commands that read the open dossier.
#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

using tessel_storage::Dossier;

namespace {

constexpr std::uint32_t kGraphNodeLimit = 64;
// Evaluations, graphs and notes never look at the exercise journal.
constexpr auto kWithoutEvents = tessel_storage::JournalEvents::checked_only;

// An empty optional compares unequal to each literal, so an absent act needs no test of its own
// and falls through to explain. Unrecognised text ends there too, and the comparison is
// case-sensitive: "compare" gives compare, "Compare" gives explain.
tessel_core::velisse::VelisseAct act_of(const std::optional<std::string>& act) {
  using tessel_core::velisse::VelisseAct;
  if (act == "compare") return VelisseAct::compare;
  if (act == "interview") return VelisseAct::interview;
  if (act == "propose") return VelisseAct::propose;
  return VelisseAct::explain;
}

}  // namespace

CommandResult<tessel_core::EntityId> parse_id(const std::string& text) { return tessel_core::EntityId::parse(text); }

CommandResult<tessel_core::overview::Overview> overview() {
  return DossierSlot::instance().with_dossier_reading(
      [](Dossier& d) -> CommandResult<tessel_core::overview::Overview> { return d.load_overview(); });
}

CommandResult<std::vector<tessel_core::types::Capability>> capability_list() {
  return DossierSlot::instance().with_dossier_reading(
      [](Dossier& d) -> CommandResult<std::vector<tessel_core::types::Capability>> { return d.list_capabilities(); });
}

// Both arguments are parsed before the slot is asked for, so a bad one is refused without touching
// the dossier. The id goes first: when both are bad, its error is the one returned.
CommandResult<tessel_core::eval::Evaluation> eval_capability(const std::string& id, const std::string& scenario) {
  const auto capability_id = TESSEL_TRY(parse_id(id));
  const auto kind = TESSEL_TRY(tessel_core::types::parse_scenario_kind_cli(scenario));
  return DossierSlot::instance().with_dossier_reading([&](Dossier& d) -> CommandResult<tessel_core::eval::Evaluation> {
    const auto bundle = TESSEL_TRY(d.load_bundle(kWithoutEvents));
    auto evaluation = bundle.evaluate_id(capability_id, kind);
    // An empty result here is not a storage error, so it is turned into the fixed not-found text.
    if (!evaluation) return std::unexpected(TesselError{kCapabilityNotFoundText});
    return std::move(*evaluation);
  });
}

CommandResult<tessel_core::graph::CapabilityGraph> graph_for_capability(const std::string& id) {
  const auto capability_id = TESSEL_TRY(parse_id(id));
  return DossierSlot::instance().with_dossier_reading(
      [&](Dossier& d) -> CommandResult<tessel_core::graph::CapabilityGraph> {
        const auto bundle = TESSEL_TRY(d.load_bundle(kWithoutEvents));
        // The full qualification selects the core function instead of the command of the same name
        // being defined here.
        auto graph = tessel_core::graph::graph_for_capability(bundle, capability_id, kGraphNodeLimit);
        if (!graph) return std::unexpected(TesselError{kCapabilityNotFoundText});
        return std::move(*graph);
      });
}

CommandResult<tessel_core::velisse::VelisseNote> velisse_explain(const std::string& subject_id,
                                                                 const std::optional<std::string>& act) {
  const auto subject = TESSEL_TRY(parse_id(subject_id));
  // The snapshot and the sheet in one read: a note never shows a run in progress beside the
  // sheet that its end wrote.
  return DossierSlot::instance().with_dossier_reading(
      [&](Dossier& d) -> CommandResult<tessel_core::velisse::VelisseNote> {
        const auto bundle = TESSEL_TRY(d.load_bundle(kWithoutEvents));
        // A sheet that cannot be read is as good as no sheet: the note is still given.
        std::optional<tessel_core::sheet::MissionSheet> sheet;
        // Two kinds of absence end the same way: a failed read skips the assignment, and a
        // successful read without a sheet moves in an empty optional.
        if (auto latest = d.latest_sheet(subject)) sheet = std::move(*latest);
        // The note takes the sheet by pointer, null when there is none. The optional is declared
        // outside the if so that the pointer stays valid during this call.
        return tessel_core::velisse::velisse_note(bundle, subject, act_of(act), sheet ? &*sheet : nullptr);
      });
}

// Unlike velisse_explain, this command reports a sheet that cannot be read as an error. A
// successful read that finds no sheet is a success holding an empty optional, so callers can tell
// the two apart.
CommandResult<std::optional<tessel_core::sheet::MissionSheet>> mission_sheet(const std::string& capability_id) {
  const auto id = TESSEL_TRY(parse_id(capability_id));
  return DossierSlot::instance().with_dossier_reading(
      [&](Dossier& d) -> CommandResult<std::optional<tessel_core::sheet::MissionSheet>> { return d.latest_sheet(id); });
}

CommandResult<tessel_core::pack::TransmissionPack> transmission_preview() {
  return DossierSlot::instance().with_dossier_reading(
      [](Dossier& d) -> CommandResult<tessel_core::pack::TransmissionPack> { return d.transmission_preview(); });
}

CommandResult<ExportResult> transmission_export() {
  // The export goes through the reading access like the other commands here, although it produces
  // a file, because it writes no row.
  return DossierSlot::instance().with_dossier_reading([](Dossier& d) -> CommandResult<ExportResult> {
    auto exported = TESSEL_TRY(d.export_transmission_pack());
    return ExportResult{tessel_storage::display_path(exported.path), std::move(exported.markdown)};
  });
}

}  // namespace orvanti_tessel_lib
