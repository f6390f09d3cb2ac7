/*
 * Runs commands through the dispatcher against a temporary demo dossier that can be put back to
 * its starting state. The constructor fixes the clock and the random bytes, opens the demo and
 * keeps a copy of its database in memory. reset writes that copy back, and run_line turns one line
 * of text into a command. run_line does not reset, so changes carry over to the next line until
 * the caller does.
 */
#include "dispatch_harness.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tessel_core/unicode.hpp"
#include "tessel_core/json.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_fuzz {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void setup_failed(std::string_view what) {
  std::fprintf(stderr, "fuzz harness: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Copies the whole database `from` into `to` (both "main"), page by page.
void copy_database(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) setup_failed(sqlite3_errmsg(to));
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  // The backup is finished before either result is judged, so its handle is released; any step
  // result but SQLITE_DONE means an incomplete copy.
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) setup_failed(sqlite3_errmsg(to));
}

// splitmix64: spreads a counter into well-mixed bytes, the same ones on every run.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

DispatchHarness::DispatchHarness() {
  // Every command's commit syncs the database to disk; in memory that costs nothing, and the
  // runs go several times faster.
  const fs::path temp = access("/dev/shm", W_OK | X_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (temp / "tessel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) setup_failed("mkdtemp");
  data_home_ = pattern;
  // Must precede demo_open and default_demo_dir, which place the demo under this directory.
  setenv("XDG_DATA_HOME", data_home_.c_str(), 1);

  sources_.emplace(tessel_core::ids::Sources{
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1740819600)); },  // 2025-03-01 09:00 UTC
      [this](std::span<std::uint8_t> out) {
        // Each byte uses up one counter value, so the same sequence of requests gets the same
        // bytes.
        for (auto& byte : out) byte = static_cast<std::uint8_t>(mix(draws_++));
      }});

  const nlohmann::json no_arguments = nlohmann::json::object();
  auto opened = orvanti_tessel_lib::dispatch({"demo_open", &no_arguments});
  if (!opened || !opened->ok) setup_failed("demo_open: " + (opened ? opened->json : std::string("unhandled")));

  const fs::path file = tessel_storage::default_demo_dir() / tessel_storage::Dossier::database_file_name;
  if (sqlite3_open_v2(file.c_str(), &restorer_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    setup_failed("open the dossier a second time");
  }
  // A restore waits up to 5 s for a lock another connection holds; after that the copy fails and
  // the process aborts.
  sqlite3_busy_timeout(restorer_, 5000);
  if (sqlite3_open(":memory:", &pristine_) != SQLITE_OK) setup_failed("open memory");
  copy_database(restorer_, pristine_);
  // Opening the demo may have advanced the draw counter; this starts the first run like later
  // ones.
  reset();
}

DispatchHarness::~DispatchHarness() {
  sources_.reset();
  sqlite3_close(pristine_);
  sqlite3_close(restorer_);
  std::error_code ec;
  fs::remove_all(data_home_, ec);
}

void DispatchHarness::reset() {
  // The content is overwritten through SQLite rather than by replacing the file, so other
  // connections stay on the same database.
  copy_database(pristine_, restorer_);
  std::error_code ec;
  fs::remove(tessel_storage::default_demo_dir() / "transmission-pack.md", ec);  // what transmission_export writes
  draws_ = 0;
}

std::optional<DispatchHarness::Line> DispatchHarness::run_line(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view name = line.substr(0, blank);
  if (!tessel_core::unicode::valid_utf8(name)) return std::nullopt;
  const std::string_view text = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);

  // A name alone, or one followed by a single blank, is sent with an empty object.
  nlohmann::json args = nlohmann::json::object();
  const nlohmann::json* payload = &args;
  if (!text.empty()) {
    // A NUL byte would end nlohmann's reading early; such a text stays raw bytes.
    if (text.find('\0') == std::string_view::npos) args = nlohmann::json::parse(text, nullptr, false);
    // Unparsable text, such as "{", still reaches the dispatcher, with a null payload.
    if (text.find('\0') != std::string_view::npos || args.is_discarded()) payload = nullptr;
  }
  return Line{name, orvanti_tessel_lib::dispatch({name, payload})};
}

}  // namespace tessel_fuzz
