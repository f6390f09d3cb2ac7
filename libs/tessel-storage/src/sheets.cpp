#include "tessel_storage/sheets.hpp"

#include <exception>

#include "tessel_core/json.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_storage {

using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::sheet::MissionSheet;

namespace {

// The stored lists are read leniently: anything but a JSON array of strings is an empty list.
// Only the column's storage class can fail the read.
sql::Result<std::vector<std::string>> read_list(const sql::Row& row, int col) {
  auto text = row.optional_text(col);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::vector<std::string>();
  auto list = tessel_core::json::read<std::vector<std::string>>(**text);
  if (!list) return std::vector<std::string>();
  return std::move(*list);
}

std::expected<std::string, StorageError> list_json(const std::vector<std::string>& list) {
  try {
    return tessel_core::json::write(list);
  } catch (const std::exception& e) {
    return std::unexpected(StorageError::json(e.what()));
  }
}

template <class T>
sql::Result<T> id_column(const sql::Row& row, int col) {
  auto text = row.text(col);
  if (!text) return std::unexpected(std::move(text.error()));
  auto id = T::parse(std::move(*text));
  if (!id) return std::unexpected(map_id(std::move(id.error())));
  return std::move(*id);
}

}  // namespace

sql::Result<MissionSheet> row_to_sheet(const sql::Row& row) {
  auto title = row.optional_text(7);
  if (!title) return std::unexpected(std::move(title.error()));
  auto exceptions = read_list(row, 8);
  if (!exceptions) return std::unexpected(std::move(exceptions.error()));
  auto decisions = read_list(row, 9);
  if (!decisions) return std::unexpected(std::move(decisions.error()));
  auto id = id_column<EntityId>(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto organization_id = id_column<OrganizationId>(row, 1);
  if (!organization_id) return std::unexpected(std::move(organization_id.error()));
  auto capability_id = id_column<EntityId>(row, 2);
  if (!capability_id) return std::unexpected(std::move(capability_id.error()));
  auto version = row.integer(3);
  if (!version) return std::unexpected(std::move(version.error()));
  auto markdown = row.text(4);
  if (!markdown) return std::unexpected(std::move(markdown.error()));
  auto content_hash = row.text(5);
  if (!content_hash) return std::unexpected(std::move(content_hash.error()));
  auto created_at = row.integer(6);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  return MissionSheet{
      .id = std::move(*id),
      .organization_id = std::move(*organization_id),
      .capability_id = std::move(*capability_id),
      .version = static_cast<std::uint32_t>(*version),  // the low 32 bits
      .title = title->value_or(std::string()),
      .markdown = std::move(*markdown),
      .exceptions = std::move(*exceptions),
      .decisions = std::move(*decisions),
      .document_names = {},
      .run_state_label = {},
      .succeeded = false,
      .content_hash = std::move(*content_hash),
      .created_at = *created_at,
  };
}

std::expected<std::vector<MissionSheet>, StorageError> Dossier::list_sheets() {
  auto stmt = conn_.prepare(
      "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, created_at, title, "
      "exceptions_json, decisions_json FROM mission_sheets ORDER BY capability_id, version");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<MissionSheet> sheets;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto sheet = row_to_sheet(stmt->row());
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    sheets.push_back(std::move(*sheet));
  }
  return sheets;
}

std::expected<std::optional<MissionSheet>, StorageError> Dossier::latest_sheet(const EntityId& capability_id) {
  auto stmt = conn_.prepare(
      "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, created_at, title, "
      "exceptions_json, decisions_json FROM mission_sheets WHERE capability_id = ?1 ORDER BY version DESC LIMIT 1");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, capability_id.view()); !bound) return std::unexpected(std::move(bound.error()));
  auto found = stmt->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<MissionSheet>();
  auto sheet = row_to_sheet(stmt->row());
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  return std::optional<MissionSheet>(std::move(*sheet));
}

std::expected<std::uint32_t, StorageError> Dossier::next_sheet_version(const EntityId& capability_id) {
  auto stmt = conn_.prepare("SELECT MAX(version) FROM mission_sheets WHERE capability_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, capability_id.view()); !bound) return std::unexpected(std::move(bound.error()));
  auto found = stmt->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(StorageError::sqlite(sql::Error::other("aucune ligne renvoyée par la requête")));
  auto max = stmt->row().optional_integer(0);
  if (!max) return std::unexpected(std::move(max.error()));
  if (!*max) return std::uint32_t{1};
  // Unsigned arithmetic on the low 32 bits: the highest version wraps rather than overflows.
  return static_cast<std::uint32_t>(static_cast<std::uint32_t>(**max) + 1U);
}

std::expected<void, StorageError> Dossier::save_mission_sheet(const MissionSheet& sheet) {
  auto exceptions_json = list_json(sheet.exceptions);
  if (!exceptions_json) return std::unexpected(std::move(exceptions_json.error()));
  auto decisions_json = list_json(sheet.decisions);
  if (!decisions_json) return std::unexpected(std::move(decisions_json.error()));
  auto stmt = conn_.prepare(
      "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
      "created_at, title, exceptions_json, decisions_json) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto bound = stmt->bind_all(sheet.id.view(), sheet.organization_id.view(), sheet.capability_id.view(),
                              static_cast<std::int64_t>(sheet.version), sheet.markdown, sheet.content_hash,
                              sheet.created_at, sheet.title, *exceptions_json, *decisions_json);
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = stmt->run(); !ran) return std::unexpected(std::move(ran.error()));
  return {};
}

}  // namespace tessel_storage
