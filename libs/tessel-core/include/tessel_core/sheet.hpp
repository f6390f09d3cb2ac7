#pragma once

// The mission sheet: the versioned Markdown document that every ended exercise leaves behind.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"

namespace tessel_core::exercise {
struct ExerciseSession;
}

namespace tessel_core::sheet {

// Made whole by one call and never changed; a new sheet of a capability is a new version.
// The Markdown holds no identifier and no date, so equal inputs give equal text and hash.
struct MissionSheet {
  EntityId id;
  OrganizationId organization_id;
  EntityId capability_id;
  std::uint32_t version = 0;
  std::string title;
  std::string markdown;
  std::vector<std::string> exceptions;
  std::vector<std::string> decisions;
  std::vector<std::string> document_names;
  std::string run_state_label;
  bool succeeded = false;
  std::string content_hash;  // always sha256_bytes(markdown)
  std::int64_t created_at = 0;

  // Reads the clock once and draws one fresh id; cannot fail.
  [[nodiscard]] static MissionSheet from_session_with_docs(const exercise::ExerciseSession& session,
                                                           std::string_view title, std::uint32_t version,
                                                           std::span<const std::string> document_names);

  friend bool operator==(const MissionSheet&, const MissionSheet&) = default;
};

}  // namespace tessel_core::sheet

// The JSON form of a sheet, compiled once in sheet_json.cpp.
TESSEL_JSON_FORM(tessel_core::sheet::MissionSheet);
