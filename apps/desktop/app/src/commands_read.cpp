// The eight commands that read the open dossier.
#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

using tessel_storage::Dossier;

namespace {

constexpr std::uint32_t kGraphNodeLimit = 64;

template <class T, class E>
CommandResult<T> passed_on(std::expected<T, E> result) {
  if (!result) return std::unexpected(TesselError::from(result.error()));
  return std::move(*result);
}

tessel_core::velisse::VelisseAct act_of(const std::optional<std::string>& act) {
  using tessel_core::velisse::VelisseAct;
  if (act == "compare") return VelisseAct::compare;
  if (act == "interview") return VelisseAct::interview;
  if (act == "propose") return VelisseAct::propose;
  return VelisseAct::explain;
}

}  // namespace

CommandResult<tessel_core::EntityId> parse_id(const std::string& text) {
  auto id = tessel_core::EntityId::parse(text);
  if (!id) return std::unexpected(TesselError::from(id.error()));
  return std::move(*id);
}

CommandResult<tessel_core::overview::Overview> overview() {
  return DossierSlot::instance().with_dossier([](Dossier& d) { return passed_on(d.load_overview()); });
}

CommandResult<std::vector<tessel_core::types::Capability>> capability_list() {
  return DossierSlot::instance().with_dossier([](Dossier& d) { return passed_on(d.list_capabilities()); });
}

CommandResult<tessel_core::eval::Evaluation> eval_capability(const std::string& id, const std::string& scenario) {
  auto capability_id = parse_id(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  auto kind = tessel_core::types::parse_scenario_kind_cli(scenario);
  if (!kind) return std::unexpected(TesselError::from(kind.error()));
  return DossierSlot::instance().with_dossier([&](Dossier& d) -> CommandResult<tessel_core::eval::Evaluation> {
    auto bundle = d.load_bundle();
    if (!bundle) return std::unexpected(TesselError::from(bundle.error()));
    auto evaluation = bundle->evaluate_id(*capability_id, *kind);
    if (!evaluation) return std::unexpected(TesselError{kCapabilityNotFoundText});
    return std::move(*evaluation);
  });
}

CommandResult<tessel_core::graph::CapabilityGraph> graph_for_capability(const std::string& id) {
  auto capability_id = parse_id(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return DossierSlot::instance().with_dossier([&](Dossier& d) -> CommandResult<tessel_core::graph::CapabilityGraph> {
    auto bundle = d.load_bundle();
    if (!bundle) return std::unexpected(TesselError::from(bundle.error()));
    auto graph = tessel_core::graph::graph_for_capability(*bundle, *capability_id, kGraphNodeLimit);
    if (!graph) return std::unexpected(TesselError{kCapabilityNotFoundText});
    return std::move(*graph);
  });
}

CommandResult<tessel_core::velisse::VelisseNote> velisse_explain(const std::string& subject_id,
                                                                 const std::optional<std::string>& act) {
  auto subject = parse_id(subject_id);
  if (!subject) return std::unexpected(subject.error());
  return DossierSlot::instance().with_dossier([&](Dossier& d) -> CommandResult<tessel_core::velisse::VelisseNote> {
    auto bundle = d.load_bundle();
    if (!bundle) return std::unexpected(TesselError::from(bundle.error()));
    // A sheet that cannot be read is as good as no sheet: the note is still given.
    std::optional<tessel_core::sheet::MissionSheet> sheet;
    if (auto latest = d.latest_sheet(*subject)) sheet = std::move(*latest);
    return tessel_core::velisse::velisse_note(*bundle, *subject, act_of(act), sheet ? &*sheet : nullptr);
  });
}

CommandResult<std::optional<tessel_core::sheet::MissionSheet>> mission_sheet(const std::string& capability_id) {
  auto id = parse_id(capability_id);
  if (!id) return std::unexpected(id.error());
  return DossierSlot::instance().with_dossier([&](Dossier& d) { return passed_on(d.latest_sheet(*id)); });
}

CommandResult<tessel_core::pack::TransmissionPack> transmission_preview() {
  return DossierSlot::instance().with_dossier([](Dossier& d) { return passed_on(d.transmission_preview()); });
}

CommandResult<ExportResult> transmission_export() {
  return DossierSlot::instance().with_dossier([](Dossier& d) -> CommandResult<ExportResult> {
    auto exported = d.export_transmission_pack();
    if (!exported) return std::unexpected(TesselError::from(exported.error()));
    return ExportResult{tessel_storage::display_path(exported->path), std::move(exported->markdown)};
  });
}

}  // namespace orvanti_tessel_lib
