#pragma once

// What the crash writer tells the process that kills it, one line per write() so that a line
// is never cut in two: "begin <what> …" before a write starts and "done <what> …" once it has
// returned. A write whose "done" line is missing may or may not have reached the dossier.
//
//   begin seed                       the demo seed (creation and migration of the file first)
//   done seed
//   begin session <run> <digest> [<proof>]   a session save, with the proof stored beside it
//   done session
//   begin sheet <sheet> <digest>     a mission sheet save
//   done sheet
//   begin export                     a transmission pack export
//   done export <digest of the pack's text>
//   fail <text>                      a write failed; the writer stops

#include <algorithm>
#include <string>

#include "tessel_core/exercise.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/sheet.hpp"

namespace crash_report {

// A session as storage keeps it: contract, run and events. Events come back by time and then
// identifier, which puts two events of the same millisecond in the order of their random bits;
// the creator role is rebuilt from the capability when the session is read, so it is left out.
inline std::string session_digest(tessel_core::exercise::ExerciseSession session) {
  session.creator_role_id.reset();
  std::stable_sort(session.events.begin(), session.events.end(),
                   [](const auto& a, const auto& b) { return a.at != b.at ? a.at < b.at : a.id.str() < b.id.str(); });
  return tessel_core::ids::sha256_bytes(session.serialize());
}

// A sheet as storage keeps it: every field but those without a column.
inline std::string sheet_digest(const tessel_core::sheet::MissionSheet& sheet) {
  std::string text = sheet.id.str() + '\n' + sheet.organization_id.str() + '\n' + sheet.capability_id.str() + '\n' +
                     std::to_string(sheet.version) + '\n' + sheet.title + '\n' + sheet.markdown + '\n' +
                     sheet.content_hash + '\n' + std::to_string(sheet.created_at);
  for (const auto& e : sheet.exceptions) text += "\ne:" + e;
  for (const auto& d : sheet.decisions) text += "\nd:" + d;
  return tessel_core::ids::sha256_bytes(text);
}

}  // namespace crash_report
