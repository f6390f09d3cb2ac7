#pragma once

#include "tessel_core/sheet.hpp"
#include "tessel_storage/sqlite.hpp"

namespace tessel_storage {

// One row of the mission sheet queries, columns in this order: id, organization_id,
// capability_id, version, body_markdown, content_hash, created_at, title, exceptions_json,
// decisions_json. A list column that is not a JSON array of strings reads as the empty list;
// the fields without a column (document names, state label, succeeded) come back empty.
[[nodiscard]] sql::Result<tessel_core::sheet::MissionSheet> row_to_sheet(const sql::Row& row);

}  // namespace tessel_storage
