// Several application processes on one dossier, each with its own connection, as when the
// application is launched twice: every confirmed write is stored, none is contradicted, and
// every reply shows one state of the dossier. Each race ends in a state that the database shows
// exactly, whatever the order the processes ran in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_test/dossier_connection.hpp"

extern char** environ;

using nlohmann::json;

namespace {

const std::string kTransitionFromCompleted = "transition d'état interdite (terminé → action d'exercice)";
const std::string kLockTimeout = "sqlite : database is locked";
const std::string kAnotherInProgress =
    "un autre exercice de cette mission est déjà en cours ; constatez son résultat ou interrompez-le d'abord";

// One orvanti_tessel_dispatch child: requests go down a pipe to its standard input, replies
// come back one line each on another.
class DispatchProcess {
 public:
  DispatchProcess() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(TESSEL_DISPATCH_BIN), nullptr};
    const int rc = posix_spawn(&pid_, TESSEL_DISPATCH_BIN, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  DispatchProcess(const DispatchProcess&) = delete;
  DispatchProcess& operator=(const DispatchProcess&) = delete;
  ~DispatchProcess() {
    ::close(to_child_);  // end of input: the child leaves its loop
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_child_);
  }

  void send(const std::string& request) {
    const std::string line = request + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(to_child_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("write to child failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads what is available; false once the child has closed its output.
  bool read_some() {
    char buffer[65536];
    ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
      replies_.push_back(json::parse(pending_.substr(0, eol)));
      pending_.erase(0, eol + 1);
    }
    return true;
  }

  int output_fd() const { return from_child_; }
  std::vector<json>& replies() { return replies_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::vector<json> replies_;
};

using Processes = std::vector<std::unique_ptr<DispatchProcess>>;

Processes spawn(std::size_t n) {
  Processes out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::make_unique<DispatchProcess>());
  return out;
}

// Waits until process i has answered counts[i] requests in all, reading them side by side so
// that none stalls on a full pipe.
void await_replies(Processes& processes, const std::vector<std::size_t>& counts) {
  while (true) {
    std::vector<pollfd> fds;
    std::vector<DispatchProcess*> waiting;
    for (std::size_t i = 0; i < processes.size(); ++i) {
      if (processes[i]->replies().size() < counts[i]) {
        fds.push_back({processes[i]->output_fd(), POLLIN, 0});
        waiting.push_back(processes[i].get());
      }
    }
    if (waiting.empty()) return;
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (!waiting[i]->read_some()) throw std::runtime_error("a dispatch process ended early");
    }
  }
}

std::string request(std::string_view cmd, const json& args = json::object()) {
  return json({{"cmd", cmd}, {"args", args}}).dump();
}

std::string signal_request(const std::string& run_id, const std::string& note) {
  return request("exercise_signal", {{"run_id", run_id}, {"kind", "cannot_find_info"}, {"note", note}});
}

std::string complete_request(const std::string& run_id, bool succeeded) {
  return request("exercise_complete", {{"run_id", run_id}, {"succeeded", succeeded}, {"verifier_note", "vu"}});
}

std::string draft_request(const std::string& capability_id) {
  return request("exercise_draft_start", {{"capability_id", capability_id}});
}

std::string interrupt_request(const std::string& run_id) {
  return request("exercise_interrupt", {{"run_id", run_id}, {"reason", "pause"}});
}

std::string resume_request(const std::string& run_id) { return request("exercise_resume", {{"run_id", run_id}}); }

std::string retry_request(const std::string& run_id) {
  return request("exercise_retry", {{"run_id", run_id}, {"situation", "autre"}});
}

// A second way into the file, as a third process would have it.
class DossierView {
 public:
  explicit DossierView(const DataHome& home) : file_(home.demo_dir() / "dossier.sqlite") {}

  tessel_storage::Dossier open() const {
    auto dossier = tessel_storage::Dossier::open(file_.parent_path());
    if (!dossier) throw std::runtime_error(dossier.error().text());
    return std::move(*dossier);
  }

  std::int64_t count(const std::string& sql, const std::string& param = "") const {
    auto dossier = open();
    auto stmt = tessel_storage::DossierConnection::of(dossier).prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().text());
    if (!param.empty() && !stmt->bind(1, param)) throw std::runtime_error("bind failed");
    if (!stmt->step().value_or(false)) throw std::runtime_error("no row: " + sql);
    return stmt->row().integer(0).value();
  }

  // The runs of the capability in progress, by identifier.
  std::vector<std::string> running(const std::string& capability_id) const {
    auto dossier = open();
    const auto sessions = dossier.list_sessions();
    std::vector<std::string> out;
    for (const auto& s : sessions.value()) {
      if (s.contract.capability_id.str() == capability_id &&
          s.run.state == tessel_core::exercise::ExerciseRunState::in_progress) {
        out.push_back(s.run.id.str());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // A run of the capability in progress beside `earlier`'s, written as a version that did not
  // keep one exercise in progress per mission could leave it.
  std::string store_retry_in_progress(const std::string& earlier_run, const std::string& situation) const {
    namespace ex = tessel_core::exercise;
    auto dossier = open();
    const auto earlier = dossier.load_session(tessel_core::EntityId::parse(earlier_run).value()).value();
    auto session = ex::ExerciseSession::retry_from(earlier, situation).value();
    if (!session.authorize(ex::Authorization::grant_for(session.contract, "opérateur local")) || !session.start() ||
        !dossier.persist_session(session)) {
      throw std::runtime_error("the retry could not be stored");
    }
    return session.run.id.str();
  }

  tessel_core::exercise::ExerciseSession session(const std::string& run_id) const {
    auto dossier = open();
    auto session = dossier.load_session(tessel_core::EntityId::parse(run_id).value());
    if (!session) throw std::runtime_error(session.error().text());
    return std::move(*session);
  }

  std::vector<std::uint32_t> sheet_versions(const std::string& capability_id) const {
    auto dossier = open();
    std::vector<std::uint32_t> out;
    const auto sheets = dossier.list_sheets().value();
    for (const auto& s : sheets) {
      if (s.capability_id.str() == capability_id) out.push_back(s.version);
    }
    return out;
  }

  // The write lock, held until release(): processes that start meanwhile all queue behind it,
  // so that their commands overlap as much as they can.
  void hold_write_lock() {
    auto conn = tessel_storage::open_connection(file_);
    if (!conn) throw std::runtime_error(conn.error().text());
    lock_conn_.emplace(std::move(*conn));
    if (!lock_conn_->execute("BEGIN IMMEDIATE")) throw std::runtime_error("BEGIN IMMEDIATE failed");
  }
  void release_write_lock() {
    if (!lock_conn_->execute("COMMIT")) throw std::runtime_error("COMMIT failed");
    lock_conn_.reset();
  }

 private:
  std::filesystem::path file_;
  std::optional<tessel_storage::sql::Connection> lock_conn_;
};

// A dossier seeded by one process, and `n` processes that have each opened it.
class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = std::make_unique<DispatchProcess>();
    ask(request("demo_open"));
    const json listed = ask(request("capability_list"));
    for (const auto& c : listed["ok"]) capabilities_.push_back(c["id"]);
    ASSERT_GE(capabilities_.size(), 3u);
  }

  json ask(const std::string& line) {
    setup_->send(line);
    const std::size_t before = setup_->replies().size();
    while (setup_->replies().size() == before) {
      if (!setup_->read_some()) throw std::runtime_error("the setup process ended early");
    }
    return setup_->replies().back();
  }

  std::string start_run(const std::string& capability_id) {
    json started = ask(draft_request(capability_id));
    EXPECT_TRUE(started.contains("ok")) << started.dump();
    return started["ok"]["run"]["id"];
  }

  // Opens the dossier in `scripts.size()` new processes, then sends each its script while the
  // write lock is held, and returns every process's replies to its script.
  std::vector<std::vector<json>> race(const std::vector<std::vector<std::string>>& scripts) {
    Processes processes = spawn(scripts.size());
    for (auto& p : processes) p->send(request("demo_open"));
    await_replies(processes, std::vector<std::size_t>(processes.size(), 1));
    for (auto& p : processes) EXPECT_TRUE(p->replies()[0].contains("ok")) << p->replies()[0].dump().substr(0, 200);
    view_.hold_write_lock();
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      for (const auto& line : scripts[i]) processes[i]->send(line);
      counts.push_back(scripts[i].size() + 1);
    }
    view_.release_write_lock();
    await_replies(processes, counts);
    std::vector<std::vector<json>> out;
    for (auto& p : processes) out.emplace_back(p->replies().begin() + 1, p->replies().end());
    return out;
  }

  DataHome home_;
  DossierView view_{home_};
  std::unique_ptr<DispatchProcess> setup_;
  std::vector<std::string> capabilities_;
};

std::vector<std::string> participant_notes(const tessel_core::exercise::ExerciseSession& s) {
  std::vector<std::string> notes;
  for (const auto& e : s.events) {
    if (e.lane == tessel_core::exercise::EventLane::participant) notes.push_back(e.payload.value()["note"]);
  }
  return notes;
}

// Every signal that a process was told is stored is stored once, in that process's order. A
// signal that could not have the write lock within the busy timeout (on a machine too busy to
// serve every process in time) was told so and left nothing behind.
TEST_F(Race, EveryConfirmedSignalIsStoredInEachProcesssOrder) {
  constexpr std::size_t kProcesses = 4;
  constexpr std::size_t kSignals = 25;
  const std::string run = start_run(capabilities_[0]);
  std::vector<std::vector<std::string>> scripts(kProcesses);
  for (std::size_t p = 0; p < kProcesses; ++p) {
    for (std::size_t j = 0; j < kSignals; ++j) scripts[p].push_back(signal_request(run, fmt::format("{}:{:02}", p, j)));
  }
  auto replies = race(scripts);
  std::vector<std::string> confirmed;
  std::size_t refused = 0;
  for (std::size_t p = 0; p < kProcesses; ++p) {
    for (std::size_t j = 0; j < kSignals; ++j) {
      const json& r = replies[p][j];
      if (r.contains("ok")) {
        confirmed.push_back(fmt::format("{}:{:02}", p, j));
      } else {
        EXPECT_EQ(r, json({{"err", kLockTimeout}}));
        ++refused;
      }
    }
  }
  RecordProperty("refused", static_cast<int>(refused));
  EXPECT_FALSE(confirmed.empty());

  const auto notes = participant_notes(view_.session(run));
  std::vector<std::string> stored = notes;
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, confirmed);  // none lost, none twice, none of the refused
  for (std::size_t p = 0; p < kProcesses; ++p) {
    std::vector<std::string> own;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(own),
                 [&](const std::string& n) { return n.starts_with(fmt::format("{}:", p)); });
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end())) << "process " << p;
  }
}

// Completing a run while another process signals on it, the signal sent first or second: the
// run ends completed with its finding and its proof; a signal that came too late is refused and
// leaves no trace, one that came in time is in the journal before the finding.
TEST_F(Race, ACompletionIsNeverUndoneByASignal) {
  for (bool signal_first : {true, false}) {
    SCOPED_TRACE(signal_first ? "signal sent first" : "completion sent first");
    const std::string capability = capabilities_[signal_first ? 0 : 1];
    const std::string run = start_run(capability);
    const std::vector<std::string> signal = {signal_request(run, "tard")};
    const std::vector<std::string> complete = {complete_request(run, true)};
    auto replies = race(signal_first ? std::vector{signal, complete} : std::vector{complete, signal});
    const json& signalled = replies[signal_first ? 0 : 1][0];
    const json& completed = replies[signal_first ? 1 : 0][0];

    ASSERT_TRUE(completed.contains("ok")) << completed.dump();
    const auto session = view_.session(run);
    EXPECT_EQ(session.run.state, tessel_core::exercise::ExerciseRunState::completed);
    ASSERT_TRUE(session.run.outcome.has_value());
    EXPECT_EQ(session.run.outcome->verifier_findings.size(), 1u);
    ASSERT_FALSE(session.events.empty());
    EXPECT_EQ(session.events.back().lane, tessel_core::exercise::EventLane::verifier);
    if (signalled.contains("ok")) {
      EXPECT_EQ(participant_notes(session), std::vector<std::string>{"tard"});
    } else {
      EXPECT_EQ(signalled, json({{"err", kTransitionFromCompleted}}));
      EXPECT_TRUE(participant_notes(session).empty());
    }
    EXPECT_EQ(view_.count("SELECT COUNT(*) FROM proofs WHERE exercise_id = ?1", run), 1);
    EXPECT_EQ(view_.sheet_versions(capability), std::vector<std::uint32_t>{1});
  }
}

// Two verifiers completing one run with opposite verdicts: one is confirmed, the other refused;
// the stored verdict, the proof and the one sheet agree with the confirmed one.
TEST_F(Race, OneOfTwoCompletionsOfARunIsConfirmed) {
  const std::string capability = capabilities_[0];
  const std::string run = start_run(capability);
  auto replies = race({{complete_request(run, true)}, {complete_request(run, false)}});
  const bool success_won = replies[0][0].contains("ok");
  const json& winner = replies[success_won ? 0 : 1][0];
  const json& loser = replies[success_won ? 1 : 0][0];
  ASSERT_TRUE(winner.contains("ok")) << winner.dump();
  EXPECT_EQ(loser, json({{"err", kTransitionFromCompleted}}));
  EXPECT_EQ(winner["ok"]["succeeded_mission"], success_won);
  const auto session = view_.session(run);
  ASSERT_TRUE(session.run.outcome.has_value());
  EXPECT_EQ(session.run.outcome->succeeded_mission, success_won);
  EXPECT_EQ(view_.count("SELECT COUNT(*) FROM proofs WHERE exercise_id = ?1", run), success_won ? 1 : 0);
  EXPECT_EQ(view_.sheet_versions(capability), std::vector<std::uint32_t>{1});
}

TEST_F(Race, ConcurrentDraftsOfACapabilityShareOneRun) {
  constexpr std::size_t kProcesses = 4;
  const std::string capability = capabilities_[2];
  auto replies = race(std::vector<std::vector<std::string>>(kProcesses, {draft_request(capability)}));
  std::vector<std::string> run_ids;
  for (const auto& r : replies) {
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    run_ids.push_back(r[0]["ok"]["run"]["id"]);
  }
  EXPECT_EQ(std::count(run_ids.begin(), run_ids.end(), run_ids[0]), static_cast<long>(kProcesses));
  EXPECT_EQ(view_.count("SELECT COUNT(*) FROM exercise_runs r JOIN exercise_contracts c ON c.id = r.contract_id "
                        "WHERE c.capability_id = ?1 AND r.state = 'in_progress'",
                        capability),
            1);
}

// Two processes each bringing back an exercise of one mission, or one bringing back an exercise
// while the other starts the mission's exercise or retries another one: whatever the order, the
// mission ends with one exercise in progress, the one confirmed first; the other process is
// refused, or given that very exercise when it asked to start one.
TEST_F(Race, AMissionKeepsOneExerciseInProgressWhenTwoProcessesBringOneBack) {
  enum class Second { resume, start, retry };
  struct Case {
    const char* name;
    Second second;
  };
  const std::vector<Case> cases = {{"two resumptions", Second::resume},
                                   {"a resumption and a start", Second::start},
                                   {"a resumption and a retry", Second::retry}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string capability = capabilities_[i];
    const std::string a = start_run(capability);
    ASSERT_TRUE(ask(interrupt_request(a)).contains("ok"));
    const std::string b = start_run(capability);
    ASSERT_TRUE(ask(interrupt_request(b)).contains("ok"));
    const std::string second = c.second == Second::resume  ? resume_request(b)
                               : c.second == Second::start ? draft_request(capability)
                                                           : retry_request(b);
    auto replies = race({{resume_request(a)}, {second}});
    const json& resumed = replies[0][0];
    const json& other = replies[1][0];

    const auto running = view_.running(capability);
    ASSERT_EQ(running.size(), 1u);
    if (resumed.contains("ok")) {
      EXPECT_EQ(running[0], a);
      if (c.second == Second::start) {
        EXPECT_EQ(other["ok"]["run"]["id"], a) << other.dump().substr(0, 200);  // the running one, taken up
      } else {
        EXPECT_EQ(other, json({{"err", kAnotherInProgress}}));
      }
    } else {
      EXPECT_EQ(resumed, json({{"err", kAnotherInProgress}}));
      ASSERT_TRUE(other.contains("ok")) << other.dump().substr(0, 200);
      EXPECT_EQ(running[0], other["ok"]["run"]["id"]);
      EXPECT_EQ(view_.session(a).run.state, tessel_core::exercise::ExerciseRunState::interrupted);
    }
  }
}

// Runs of one capability completed and interrupted at the same time in several processes: one
// sheet version each, numbered on from the highest, none missing.
TEST_F(Race, SheetsOfConcurrentCompletionsTakeConsecutiveVersions) {
  constexpr std::size_t kRuns = 4;
  const std::string capability = capabilities_[0];
  const std::string first = start_run(capability);
  ASSERT_TRUE(ask(complete_request(first, true)).contains("ok"));
  std::vector<std::vector<std::string>> scripts;
  for (std::size_t i = 0; i < kRuns; ++i) {
    // The commands keep one run in progress per capability; an older dossier may hold several.
    const std::string run = view_.store_retry_in_progress(first, fmt::format("essai {}", i));
    scripts.push_back({i % 2 == 0 ? complete_request(run, i == 0)
                                  : request("exercise_interrupt", {{"run_id", run}, {"reason", "pause"}})});
  }
  auto replies = race(scripts);
  for (const auto& r : replies) ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
  EXPECT_EQ(view_.sheet_versions(capability), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

// While another connection holds the write lock (a window in the middle of a long write, or a
// frozen one), what only reads answers at once and truly: the status sees the exercise in
// progress and the seeded dossier opens. A write waits for the busy timeout, is refused and
// changes nothing; once the lock is released, it goes through.
TEST_F(Race, AHeldWriteLockStopsOnlyTheWrites) {
  using Clock = std::chrono::steady_clock;
  // Far under the 5 s busy timeout that a write waits, yet loose enough for a loaded sanitizer run.
  constexpr auto kUnblocked = std::chrono::milliseconds(2500);
  const std::string run = start_run(capabilities_[0]);
  Processes late = spawn(1);
  view_.hold_write_lock();
  auto timed = [&](const std::string& line) {
    const auto start = Clock::now();
    late[0]->send(line);
    await_replies(late, {late[0]->replies().size() + 1});
    return std::pair(late[0]->replies().back(), Clock::now() - start);
  };
  const auto [status, status_time] = timed(request("dossier_status"));
  EXPECT_EQ(status["ok"]["in_progress"], true) << status.dump();
  EXPECT_LT(status_time, kUnblocked);
  const auto [opened, open_time] = timed(request("demo_open"));
  EXPECT_EQ(opened["ok"]["organization"]["name"], "Atelier Corvel") << opened.dump().substr(0, 200);
  EXPECT_LT(open_time, kUnblocked);

  const auto [refused, refusal_time] = timed(signal_request(run, "bloqué"));
  EXPECT_EQ(refused, json({{"err", kLockTimeout}}));
  EXPECT_GE(refusal_time, std::chrono::milliseconds(4500));  // the busy timeout, 5 s
  view_.release_write_lock();
  EXPECT_TRUE(participant_notes(view_.session(run)).empty());

  const json signalled = timed(signal_request(run, "débloqué")).first;
  EXPECT_TRUE(signalled.contains("ok")) << signalled.dump().substr(0, 200);
  EXPECT_EQ(participant_notes(view_.session(run)), std::vector<std::string>{"débloqué"});
}

// Processes that each send their next request when the last one is answered: `next` is given
// that reply (null before the first request) and gives the next request, or nothing once the
// process is done.
struct Actor {
  std::unique_ptr<DispatchProcess> process;
  std::function<std::optional<std::string>(const json* reply)> next;
  bool done = false;
};

void play(std::vector<Actor>& actors) {
  auto advance = [](Actor& a, const json* reply) {
    auto line = a.next(reply);
    if (line) {
      a.process->send(*line);
    } else {
      a.done = true;
    }
  };
  for (auto& a : actors) advance(a, nullptr);
  while (true) {
    std::vector<pollfd> fds;
    std::vector<Actor*> waiting;
    for (auto& a : actors) {
      if (a.done) continue;
      fds.push_back({a.process->output_fd(), POLLIN, 0});
      waiting.push_back(&a);
    }
    if (waiting.empty()) return;
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Actor& a = *waiting[i];
      const std::size_t before = a.process->replies().size();
      if (!a.process->read_some()) throw std::runtime_error("a dispatch process ended early");
      for (std::size_t r = before; r < a.process->replies().size() && !a.done; ++r) {
        advance(a, &a.process->replies()[r]);
      }
    }
  }
}

// The texts of a note's claims that start with `prefix`, the prefix and the final stop removed.
std::set<std::string> claims_after(const json& note, std::string_view prefix) {
  std::set<std::string> out;
  for (const auto& claim : note["claims"]) {
    const std::string text = claim["text"];
    if (text.starts_with(prefix) && text.ends_with("."))
      out.insert(text.substr(prefix.size(), text.size() - prefix.size() - 1));
  }
  return out;
}

std::set<std::string> sheet_exceptions(const json& note) {
  std::set<std::string> out;
  for (const auto& claim : note["claims"]) {
    const std::string text = claim["text"];
    const auto at = text.find(" consigne l'exception : ");
    if (text.starts_with("La fiche v") && at != std::string::npos) {
      out.insert(text.substr(at + 24, text.size() - at - 25));
    }
  }
  return out;
}

std::size_t lines_starting(const json& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const json& l) { return l.get<std::string>().starts_with(prefix); }));
}

// Sheet lines and lines of ended runs of one capability in a transmission pack preview.
struct PackCounts {
  std::size_t sheets;
  std::size_t ended_runs;
};

PackCounts pack_counts(const json& pack, const std::string& name) {
  const json& lines = pack["included"];
  return {lines_starting(lines, fmt::format("Fiche de mission « {} » v", name)),
          lines_starting(lines, fmt::format("Exercice {} (abouti)", name)) +
              static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const json& l) {
                const std::string t = l;
                return t.starts_with(fmt::format("Exercice {} (", name)) &&
                       t.find("L'exercice a été interrompu.") != std::string::npos;
              }))};
}

// Writers start, signal, then complete or interrupt runs of their own capability without pause,
// while readers ask the reading commands. Each reply must be one state of the dossier: a note
// never shows a run in progress beside the sheet written when that run ended, a pack holds one
// sheet per ended run, a capability never has two runs in progress.
TEST_F(Race, ReadersSeeOneStateWhileWritersEndRuns) {
  constexpr std::size_t kWriters = 2;
  constexpr std::size_t kReaders = 3;
  constexpr std::size_t kRequestsPerReader = 900;

  std::vector<std::string> names(kWriters);
  {
    const json listed = ask(request("capability_list"));
    for (std::size_t w = 0; w < kWriters; ++w) {
      for (const auto& c : listed["ok"]) {
        if (c["id"] == capabilities_[w]) names[w] = c["name"];
      }
    }
  }
  const json pack_before = ask(request("transmission_preview"))["ok"];
  std::vector<PackCounts> before;
  for (const auto& name : names) before.push_back(pack_counts(pack_before, name));

  std::vector<std::string> reads;
  for (std::size_t w = 0; w < kWriters; ++w) {
    reads.push_back(request("velisse_explain", {{"subject_id", capabilities_[w]}}));
    reads.push_back(request("velisse_explain", {{"subject_id", capabilities_[w]}}));
  }
  reads.push_back(request("overview"));
  reads.push_back(request("exercise_list"));
  reads.push_back(request("eval_capability", {{"id", capabilities_[0]}, {"scenario", "current"}}));
  reads.push_back(request("mission_sheet", {{"capability_id", capabilities_[1]}}));
  reads.push_back(request("transmission_preview"));

  std::vector<std::string> faults;
  std::size_t fault_count = 0;
  auto fault = [&](std::string text) {
    if (fault_count++ < 10) faults.push_back(std::move(text));
  };
  std::size_t notes_checked = 0;

  // The faults that one reply of `cmd` shows on its own.
  auto check = [&](const std::string& cmd, const json& reply) {
    if (!reply.contains("ok")) return fault(fmt::format("{}: {}", cmd, reply.dump().substr(0, 300)));
    const json& ok = reply["ok"];
    if (cmd == "velisse_explain") {
      ++notes_checked;
      const auto signalled = claims_after(ok, "Le repreneur a signalé : ");
      for (const auto& exception : sheet_exceptions(ok)) {
        for (const auto& s : signalled) {
          if (s.ends_with(" — " + exception))
            fault(fmt::format("note: run of « {} » in progress beside its sheet", exception));
        }
      }
    } else if (cmd == "transmission_preview") {
      for (std::size_t w = 0; w < kWriters; ++w) {
        const PackCounts now = pack_counts(ok, names[w]);
        if (now.sheets - before[w].sheets != now.ended_runs - before[w].ended_runs) {
          fault(fmt::format("pack: {} sheets for {} ended runs", now.sheets, now.ended_runs));
        }
      }
    } else if (cmd == "exercise_list") {
      std::map<std::string, int> running;
      for (const auto& s : ok) {
        if (s["run"]["state"] == "in_progress") ++running[s["contract"]["capability_id"]];
      }
      for (const auto& [capability, n] : running) {
        if (n > 1) fault(fmt::format("list: {} runs in progress for one capability", n));
      }
    }
  };

  std::size_t readers_left = kReaders;
  std::vector<Actor> actors;
  for (std::size_t w = 0; w < kWriters; ++w) {
    struct Writer {
      int step = -1;  // -1 opening; then in each cycle 0 start, 1 signal, 2 complete or interrupt
      int cycle = 0;
      std::string run;
      std::string last;
    };
    auto s = std::make_shared<Writer>();
    const std::string capability = capabilities_[w];
    auto next = [&, s, capability, w](const json* reply) -> std::optional<std::string> {
      if (reply == nullptr) return s->last = request("demo_open");
      if (reply->contains("err")) {
        // A lock that could not be had in time on a busy machine: the same step again.
        if ((*reply)["err"] == kLockTimeout) return s->last;
        fault(fmt::format("writer {}: {}", w, reply->dump().substr(0, 300)));
        return std::nullopt;
      }
      if (s->step == 0) s->run = (*reply)["ok"]["run"]["id"];
      if (readers_left == 0 && (s->step == -1 || s->step == 2)) return std::nullopt;
      s->step = s->step == 2 ? 0 : s->step + 1;
      if (s->step == 0) {
        ++s->cycle;
        s->last = draft_request(capability);
      } else if (s->step == 1) {
        s->last = signal_request(s->run, fmt::format("w{}-{}", w, s->cycle));
      } else if (s->cycle % 2 == 0) {
        s->last = complete_request(s->run, true);
      } else {
        s->last = request("exercise_interrupt", {{"run_id", s->run}, {"reason", "pause"}});
      }
      return s->last;
    };
    actors.push_back({std::make_unique<DispatchProcess>(), next});
  }
  for (std::size_t r = 0; r < kReaders; ++r) {
    auto sent = std::make_shared<std::size_t>(0);  // reads sent so far
    auto next = [&, sent, r](const json* reply) -> std::optional<std::string> {
      if (reply == nullptr) return request("demo_open");
      const auto read = [&](std::size_t i) { return reads[(i + r * 3) % reads.size()]; };
      if (*sent == 0) {
        if (!reply->contains("ok")) fault("demo_open: " + reply->dump().substr(0, 300));
      } else {
        check(json::parse(read(*sent - 1))["cmd"].get<std::string>(), *reply);
      }
      if (*sent == kRequestsPerReader) {
        --readers_left;
        return std::nullopt;
      }
      return read((*sent)++);
    };
    actors.push_back({std::make_unique<DispatchProcess>(), next});
  }
  play(actors);

  // The pack's count is not idle: every writer ended runs, each with its sheet.
  const json pack_after = ask(request("transmission_preview"))["ok"];
  for (std::size_t w = 0; w < kWriters; ++w) {
    const PackCounts after = pack_counts(pack_after, names[w]);
    EXPECT_GT(after.ended_runs, before[w].ended_runs);
    EXPECT_EQ(after.sheets - before[w].sheets, after.ended_runs - before[w].ended_runs);
  }
  RecordProperty("notes_checked", static_cast<int>(notes_checked));
  EXPECT_GE(notes_checked, kReaders * kRequestsPerReader / 3);
  EXPECT_EQ(fault_count, 0u) << fmt::format("{}", fmt::join(faults, "\n"));
}

TEST(FirstOpening, ProcessesOpeningAFreshFolderTogetherSetItUpOnce) {
  constexpr std::size_t kProcesses = 4;
  DataHome home;
  Processes processes = spawn(kProcesses);
  for (auto& p : processes) p->send(request("demo_open"));
  await_replies(processes, std::vector<std::size_t>(kProcesses, 1));
  for (auto& p : processes) {
    const json& reply = p->replies()[0];
    ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 300);
    EXPECT_EQ(reply["ok"]["organization"]["name"], "Atelier Corvel");
  }
  DossierView view(home);
  EXPECT_EQ(view.count("SELECT MAX(version) FROM schema_migrations"), 2);
  EXPECT_EQ(view.count("SELECT COUNT(*) FROM schema_migrations"), 2);
  EXPECT_EQ(view.count("SELECT COUNT(*) FROM organizations"), 1);
  EXPECT_EQ(view.count("SELECT COUNT(*) FROM audit_events WHERE action = 'seed_atelier_corvel'"), 1);
}

}  // namespace
