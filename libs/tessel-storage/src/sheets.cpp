/*
 * Stores versioned mission sheets in the mission_sheets table and reads them back. Both sheet
 * queries select the same ten columns in the same order and pass each row through one converter,
 * while the two lists travel as JSON text in their own columns. A caller adding a sheet first asks
 * for the capability's next version, puts it in the sheet and then saves it; saving stores the
 * version it is given. No state is kept here between calls beyond the dossier's connection.
 */
#include "sheets.hpp"

#include "dossier_ops.hpp"
#include "record_rows.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_storage {

using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::sheet::MissionSheet;

namespace {

// The stored lists are read leniently: anything but a JSON array of strings is an empty list.
// Only the column's storage class can fail the read.
sql::Result<std::vector<std::string>> read_list(const sql::Row& row, int col) {
  const std::optional<std::string> text = TESSEL_TRY(row.optional_text(col));
  if (!text) return std::vector<std::string>();
  auto list = tessel_core::json::read<std::vector<std::string>>(*text);
  if (!list) return std::vector<std::string>();
  return std::move(*list);
}

std::expected<std::string, StorageError> list_json(const std::vector<std::string>& list) {
  return detail::json_text([&] { return tessel_core::json::write(list); });
}

// A text that T::parse refuses becomes an SQL-layer error through map_id, so a malformed
// identifier fails the whole row just as an unreadable column does.
template <class T>
sql::Result<T> id_column(const sql::Row& row, int col) {
  std::string text = TESSEL_TRY(row.text(col));
  return TESSEL_TRY_MAP(T::parse(std::move(text)), map_id);
}

}  // namespace

// Columns are read by position, so a change to either SELECT list below must be matched here.
sql::Result<MissionSheet> row_to_sheet(const sql::Row& row) {
  // Columns 7 to 9 are read before the identifiers, which decides the error reported when several
  // columns are bad: an unreadable title hides a malformed id.
  std::optional<std::string> title = TESSEL_TRY(row.optional_text(7));
  std::vector<std::string> exceptions = TESSEL_TRY(read_list(row, 8));
  std::vector<std::string> decisions = TESSEL_TRY(read_list(row, 9));
  EntityId id = TESSEL_TRY(id_column<EntityId>(row, 0));
  OrganizationId organization_id = TESSEL_TRY(id_column<OrganizationId>(row, 1));
  EntityId capability_id = TESSEL_TRY(id_column<EntityId>(row, 2));
  const std::int64_t version = TESSEL_TRY(row.integer(3));
  std::string markdown = TESSEL_TRY(row.text(4));
  std::string content_hash = TESSEL_TRY(row.text(5));
  const std::int64_t created_at = TESSEL_TRY(row.integer(6));
  return MissionSheet{
      .id = std::move(id),
      .organization_id = std::move(organization_id),
      .capability_id = std::move(capability_id),
      .version = static_cast<std::uint32_t>(version),  // the low 32 bits
      .title = std::move(title).value_or(std::string()),
      .markdown = std::move(markdown),
      .exceptions = std::move(exceptions),
      .decisions = std::move(decisions),
      .document_names = {},
      .run_state_label = {},
      .succeeded = false,
      .content_hash = std::move(content_hash),
      .created_at = created_at,
  };
}

// Ascending versions put a capability's highest one at the end of its group. The first row that
// cannot be converted ends the call with its error, and the sheets already read are dropped.
std::expected<std::vector<MissionSheet>, StorageError> Dossier::list_sheets() {
  auto stmt = TESSEL_TRY(conn_.prepare(
      "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, created_at, title, "
      "exceptions_json, decisions_json FROM mission_sheets ORDER BY capability_id, version"));
  std::vector<MissionSheet> sheets;
  while (TESSEL_TRY(stmt.step())) {
    MissionSheet sheet = TESSEL_TRY(row_to_sheet(stmt.row()));
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

std::expected<std::optional<MissionSheet>, StorageError> Dossier::latest_sheet(const EntityId& capability_id) {
  auto stmt = TESSEL_TRY(conn_.prepare(
      "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, created_at, title, "
      "exceptions_json, decisions_json FROM mission_sheets WHERE capability_id = ?1 ORDER BY version DESC LIMIT 1"));
  TESSEL_TRY(stmt.bind(1, capability_id.view()));
  // No sheet for this capability is a success holding an empty optional, distinct from an error.
  if (!TESSEL_TRY(stmt.step())) return std::optional<MissionSheet>();
  MissionSheet sheet = TESSEL_TRY(row_to_sheet(stmt.row()));
  return std::optional<MissionSheet>(std::move(sheet));
}

std::expected<std::uint32_t, StorageError> Dossier::next_sheet_version(const EntityId& capability_id) {
  // MAX without GROUP BY yields one row even when no sheet matches, and its value is then NULL.
  // That case gives version 1 below, while stored versions 1, 2 and 5 give 6: gaps are not filled.
  auto stmt = TESSEL_TRY(conn_.prepare("SELECT MAX(version) FROM mission_sheets WHERE capability_id = ?1"));
  TESSEL_TRY(stmt.bind(1, capability_id.view()));
  if (!TESSEL_TRY(stmt.step())) {
    return std::unexpected(StorageError::sqlite(sql::Error::other("aucune ligne renvoyée par la requête")));
  }
  const std::optional<std::int64_t> max = TESSEL_TRY(stmt.row().optional_integer(0));
  if (!max) return std::uint32_t{1};
  // Unsigned arithmetic on the low 32 bits: the highest version wraps rather than overflows.
  return static_cast<std::uint32_t>(static_cast<std::uint32_t>(*max) + 1U);
}

// A plain INSERT, so a sheet that breaks a uniqueness constraint of the table is an error and
// never replaces the stored row. The document names, run state label and success flag have no
// column and are not kept.
std::expected<void, StorageError> Dossier::save_mission_sheet(const MissionSheet& sheet) {
  // Both lists are encoded before the statement is prepared, so an encoding failure returns with
  // nothing written.
  const std::string exceptions_json = TESSEL_TRY(list_json(sheet.exceptions));
  const std::string decisions_json = TESSEL_TRY(list_json(sheet.decisions));
  auto stmt = TESSEL_TRY(conn_.prepare(
      "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
      "created_at, title, exceptions_json, decisions_json) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"));
  // The arguments follow the order of ?1 to ?10. Widening the unsigned version to 64 bits keeps it
  // positive, so 4294967295 is stored as such and sorts above the lower versions.
  TESSEL_TRY(stmt.bind_all(sheet.id.view(), sheet.organization_id.view(), sheet.capability_id.view(),
                           static_cast<std::int64_t>(sheet.version), sheet.markdown, sheet.content_hash,
                           sheet.created_at, sheet.title, exceptions_json, decisions_json));
  TESSEL_TRY(stmt.run());
  return {};
}

}  // namespace tessel_storage
