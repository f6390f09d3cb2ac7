// A process that writes through the storage layer is killed at random moments. After each kill
// the dossier must pass SQLite's integrity check and hold exactly what the writer had been told
// was stored, plus at most the one write it was making when it died, whole or not at all; the
// transmission pack must be the previous export's text or the one being written.
//
// TESSEL_CRASH_TRIALS sets the number of kills (200 by default) and TESSEL_CRASH_SEED the seed
// that draws the kill moments and the writer's choices; a failure names both, and keeps the
// dossier it found for inspection.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crash_report.hpp"
#include "tessel_test/temp_dir.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_storage/dossier.hpp"
#include "dossier_ops.hpp"

namespace {

constexpr const char* kPackFile = "transmission-pack.md";

namespace fs = std::filesystem;
namespace ex = tessel_core::exercise;
using tessel_core::bundle::DemoBundle;
using tessel_storage::Dossier;
using tessel_test::TempDir;

constexpr std::uint64_t kDefaultSeed = 20261216;
constexpr int kDefaultTrials = 200;
constexpr int kLongestOpeningMicros = 40'000;
constexpr int kLongestWriteMicros = 3'000;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// One write the writer announced; `done` once it said the write had returned.
struct Write {
  std::vector<std::string> begin;  // the words after "begin"
  std::vector<std::string> done;   // the words after "done"
  bool finished = false;
};

struct Report {
  std::vector<Write> writes;
  std::string failure;  // the writer's own "fail" line
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

Report parse(const std::string& text) {
  Report report;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("fail ")) {
      report.failure = line.substr(5);
      continue;
    }
    auto w = words(line);
    if (w.size() < 2) {
      ADD_FAILURE() << "unreadable report line: " << line;
      continue;
    }
    const std::string verb = w.front();
    w.erase(w.begin());
    if (verb == "begin") {
      if (!report.writes.empty() && !report.writes.back().finished) ADD_FAILURE() << "two writes at once: " << line;
      report.writes.push_back({std::move(w), {}, false});
    } else if (verb == "done" && !report.writes.empty() && report.writes.back().begin.front() == w.front()) {
      report.writes.back().done = std::move(w);
      report.writes.back().finished = true;
    } else {
      ADD_FAILURE() << "report line out of order: " << line;
    }
  }
  return report;
}

// When the writer is killed: `micros` after it has announced `writes` writes (0: after its
// start), so that the kills land among the writes however fast the machine is.
struct KillPoint {
  std::size_t writes;
  int micros;
};

std::size_t announced(const std::string& text) {
  std::size_t n = text.starts_with("begin ") ? 1 : 0;
  for (std::size_t at = 0; (at = text.find("\nbegin ", at)) != std::string::npos; ++at) ++n;
  return n;
}

// Starts the writer, kills it at `kill` and collects everything it reported.
Report run_and_kill(const fs::path& dir, std::uint64_t seed, KillPoint kill) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const std::string seed_text = std::to_string(seed);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The report descriptor is 3 in the writer; dup2 clears close-on-exec.
    if (fds[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(fds[1], 3);
    }
    ::execl(TESSEL_CRASH_WRITER_BIN, TESSEL_CRASH_WRITER_BIN, dir.c_str(), seed_text.c_str(), "3", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);

  std::string text;
  bool open = true;
  // Waits up to `ms` for the writer's next lines; the pipe is drained all along, so that the
  // writer never waits on a full pipe.
  auto read_for = [&](int ms) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buffer[65536];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) open = false;
  };
  while (open && announced(text) < kill.writes) read_for(1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kill.micros);
  while (open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    read_for(static_cast<int>(left.count()));
  }
  ::kill(pid, SIGKILL);
  while (open) read_for(-1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  Report report = parse(text);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    ADD_FAILURE() << "the writer ended by itself (status " << status << "): " << report.failure;
  }
  return report;
}

// What the dossier holds, by identifier.
struct Stored {
  bool seeded = false;
  std::map<std::string, std::string> sessions;  // run → digest
  std::set<std::string> proofs;
  std::map<std::string, std::string> sheets;  // sheet → digest
  std::optional<std::string> pack;            // digest of the pack file's text
};

// The demo seed's own sessions and proofs, as storing it must leave them.
Stored demo_stored() {
  const DemoBundle demo = tessel_core::demo::demo_world();
  Stored s;
  s.seeded = true;
  for (const auto& run : demo.runs) {
    ex::ExerciseSession session{{}, run, {}, std::nullopt};
    for (const auto& c : demo.contracts) {
      if (c.id == run.contract_id) {
        session.contract = c;
        break;
      }
    }
    for (const auto& e : demo.events) {
      if (e.run_id == run.id) session.events.push_back(e);
    }
    s.sessions[run.id.str()] = crash_report::session_digest(session);
  }
  for (const auto& p : demo.proofs) s.proofs.insert(p.id.str());
  return s;
}

// The writes that returned, applied to what the dossier held before the writer started.
Stored confirmed(Stored before, const Report& report) {
  for (const Write& w : report.writes) {
    if (!w.finished) continue;
    const std::string& what = w.begin.front();
    if (what == "seed" && !before.seeded) {
      before = demo_stored();
    } else if (what == "session") {
      before.sessions[w.begin.at(1)] = w.begin.at(2);
      if (w.begin.size() > 3) before.proofs.insert(w.begin.at(3));
    } else if (what == "sheet") {
      before.sheets[w.begin.at(1)] = w.begin.at(2);
    } else if (what == "export") {
      before.pack = w.done.at(1);
    }
  }
  return before;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string integrity(const fs::path& file) {
  auto conn = tessel_storage::open_connection(file);
  if (!conn) return conn.error().text();
  auto stmt = conn->prepare("PRAGMA integrity_check");
  if (!stmt) return stmt.error().text();
  std::string out;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.error().text();
    if (!*row) return out;
    auto text = stmt->row().text(0);
    out += text ? *text : text.error().text();
  }
}

// Every entry of `actual` is the confirmed one, or the one in flight; nothing confirmed is
// missing.
void expect_entries(std::string_view what, const std::map<std::string, std::string>& actual,
                    const std::map<std::string, std::string>& expected, const std::vector<std::string>* in_flight) {
  for (const auto& [id, digest] : expected) {
    auto found = actual.find(id);
    if (found == actual.end()) {
      ADD_FAILURE() << what << " " << id << " was confirmed and is lost";
    } else if (found->second != digest && !(in_flight && in_flight->at(1) == id && in_flight->at(2) == found->second)) {
      ADD_FAILURE() << what << " " << id << " is neither as confirmed nor as being written";
    }
  }
  for (const auto& [id, digest] : actual) {
    if (expected.contains(id)) continue;
    if (!(in_flight && in_flight->at(1) == id && in_flight->at(2) == digest)) {
      ADD_FAILURE() << what << " " << id << " is stored but was never written whole";
    }
  }
}

// Checks the dossier against the confirmed writes and the one in flight; gives what it holds.
Stored check_dossier(const fs::path& dir, const Stored& expected, const Write* in_flight) {
  auto flying = [&](std::string_view what) -> const std::vector<std::string>* {
    return in_flight != nullptr && in_flight->begin.front() == what ? &in_flight->begin : nullptr;
  };
  const fs::path file = dir / Dossier::database_file_name;
  if (!fs::exists(file)) {
    EXPECT_FALSE(expected.seeded) << "the seeded dossier file is gone";
    return expected;
  }
  EXPECT_EQ(integrity(file), "ok");
  auto dossier = Dossier::open(dir);
  if (!dossier) {
    ADD_FAILURE() << "the dossier no longer opens: " << dossier.error().text();
    return expected;
  }

  Stored actual;
  auto bundle = dossier->load_bundle();
  if (!bundle) {
    EXPECT_EQ(bundle.error().text(), "aucune organisation dans le dossier");
    EXPECT_FALSE(expected.seeded) << "the seed was confirmed and is lost";
    EXPECT_FALSE(fs::exists(dir / kPackFile));
    return actual;
  }
  actual.seeded = true;
  const DemoBundle demo = tessel_core::demo::demo_world();
  EXPECT_EQ(bundle->organization, demo.organization);
  EXPECT_EQ(bundle->capabilities, demo.capabilities);
  EXPECT_EQ(bundle->roles, demo.roles);
  EXPECT_EQ(bundle->know_hows, demo.know_hows);
  EXPECT_EQ(bundle->digital_assets, demo.digital_assets);
  EXPECT_EQ(bundle->technical_dependencies, demo.technical_dependencies);
  EXPECT_EQ(bundle->documents, demo.documents);
  EXPECT_EQ(bundle->sources, demo.sources);
  EXPECT_EQ(bundle->links, demo.links);
  if (!expected.seeded) {
    EXPECT_TRUE(flying("seed")) << "the demo seed is stored but was never written";
  }
  const Stored reference = expected.seeded ? expected : demo_stored();

  auto sessions = dossier->list_sessions();
  if (!sessions) {
    ADD_FAILURE() << "the sessions no longer load: " << sessions.error().text();
    return expected;
  }
  for (const auto& s : *sessions) actual.sessions[s.run.id.str()] = crash_report::session_digest(s);
  expect_entries("session", actual.sessions, reference.sessions, flying("session"));

  for (const auto& p : bundle->proofs) actual.proofs.insert(p.id.str());
  std::set<std::string> proofs = reference.proofs;
  if (const auto* w = flying("session"); w != nullptr && w->size() > 3) {
    // The proof of the session being written lands with it or not at all.
    auto stored = actual.sessions.find(w->at(1));
    if (stored != actual.sessions.end() && stored->second == w->at(2)) proofs.insert(w->at(3));
  }
  EXPECT_EQ(actual.proofs, proofs);

  auto sheets = dossier->list_sheets();
  if (!sheets) {
    ADD_FAILURE() << "the sheets no longer load: " << sheets.error().text();
    return expected;
  }
  for (const auto& s : *sheets) actual.sheets[s.id.str()] = crash_report::sheet_digest(s);
  expect_entries("sheet", actual.sheets, reference.sheets, flying("sheet"));

  const fs::path pack = dir / kPackFile;
  if (fs::exists(pack)) {
    actual.pack = tessel_core::ids::sha256_bytes(read_file(pack));
    std::set<std::string> allowed;
    if (reference.pack) allowed.insert(*reference.pack);
    if (flying("export")) {
      // Nothing else was being written: the dossier is what the export read.
      const auto preview = tessel_core::pack::preview_pack(*bundle, *sheets);
      allowed.insert(tessel_core::ids::sha256_bytes(tessel_core::pack::pack_markdown(*bundle, preview, *sheets)));
    }
    EXPECT_TRUE(allowed.contains(*actual.pack)) << "the pack file is neither the previous export nor the new one";
  } else {
    EXPECT_FALSE(reference.pack) << "the exported pack file is gone";
  }
  return actual;
}

TEST(CrashTest, AKilledWriterLeavesEveryConfirmedWriteAndAtMostTheOneInFlight) {
  const std::uint64_t seed = env_number("TESSEL_CRASH_SEED", kDefaultSeed);
  const auto trials = static_cast<int>(env_number("TESSEL_CRASH_TRIALS", kDefaultTrials));
  std::mt19937_64 rng(seed);
  TempDir tmp;
  fs::path dir;
  Stored stored;
  int generation = 0;
  std::size_t writes = 0;
  std::map<std::string, int> killed_during;
  for (int trial = 0; trial < trials; ++trial) {
    // Now and then a new dossier, so that creation, migration and the seed are killed too.
    if (trial == 0 || rng() % 8 == 0) {
      dir = tmp.path() / fmt::format("dossier-{}", ++generation);
      stored = Stored{};
    }
    const std::uint64_t writer_seed = rng();
    // One kill in five during the opening and the seed, the others after a few writes.
    const std::size_t after = rng() % 5 == 0 ? 0 : 1 + rng() % 12;
    const KillPoint kill{after, static_cast<int>(rng() % (after == 0 ? kLongestOpeningMicros : kLongestWriteMicros))};
    SCOPED_TRACE(
        fmt::format("trial {} (run again with TESSEL_CRASH_SEED={} TESSEL_CRASH_TRIALS={})", trial, seed, trial + 1));
    const Report report = run_and_kill(dir, writer_seed, kill);
    for (const Write& w : report.writes) writes += w.finished && w.begin.front() != "seed" ? 1 : 0;
    const Write* in_flight = !report.writes.empty() && !report.writes.back().finished ? &report.writes.back() : nullptr;
    ++killed_during[in_flight != nullptr ? in_flight->begin.front() : "nothing"];
    stored = check_dossier(dir, confirmed(stored, report), in_flight);
    if (::testing::Test::HasFailure()) {
      const fs::path kept = fs::temp_directory_path() / fmt::format("tessel-crash-{}-{}", seed, trial);
      std::error_code ec;
      fs::copy(dir, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      ADD_FAILURE() << "the dossier is kept in " << kept.string();
      break;
    }
  }
  std::string summary;
  for (const auto& [what, n] : killed_during) summary += fmt::format(" {} {}", what, n);
  std::cout << "killed during:" << summary << "\n";
  // The writer did get going: most kills land among its writes, not before the first one.
  if (!::testing::Test::HasFailure()) {
    EXPECT_GT(writes, static_cast<std::size_t>(trials));
  }
}

}  // namespace
