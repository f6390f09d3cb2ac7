#pragma once

// The dispatcher against the demo dossier in a private data home, with the clock and the random
// source fixed: reset() puts the dossier and the identifier draws back to where they started, so
// one input always gives the same replies. Shared by the dispatcher fuzzer and the seed generator.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sqlite3.h>

#include "orvanti_tessel_lib/dispatcher.hpp"
#include "tessel_core/ids.hpp"

namespace tessel_fuzz {

class DispatchHarness {
 public:
  // Points XDG_DATA_HOME at a fresh folder and opens the demo there through the dispatcher.
  DispatchHarness();
  ~DispatchHarness();
  DispatchHarness(const DispatchHarness&) = delete;
  DispatchHarness& operator=(const DispatchHarness&) = delete;

  // The dossier as demo_open left it, the transmission pack gone, the draws started over.
  void reset();

  // One input line: a command name, then optionally a blank and the argument text. The text is
  // the argument object when it reads as JSON, else the raw payload that the window may pass.
  // Nothing for a line whose name is not valid UTF-8: the window only passes JSON strings.
  struct Line {
    std::string_view name;
    std::optional<orvanti_tessel_lib::Reply> reply;  // none: a name the dispatcher leaves alone
  };
  [[nodiscard]] std::optional<Line> run_line(std::string_view line);

  const std::filesystem::path& data_home() const { return data_home_; }

 private:
  std::filesystem::path data_home_;
  std::uint64_t draws_ = 0;
  std::optional<tessel_core::ids::ScopedSources> sources_;
  sqlite3* restorer_ = nullptr;  // a second connection to the dossier, idle between inputs
  sqlite3* pristine_ = nullptr;  // in memory: the dossier just after demo_open
};

}  // namespace tessel_fuzz
