/*
 * Runs the application's commands by name through `call`, once through `dispatch` directly, and
 * checks the JSON replies against a demo dossier opened afresh for each fixture test. The exercise
 * tests carry the run id from a draft's reply into the signal, interrupt, resume, complete and
 * retry commands, then read the outcome back through the list, sheet and overview commands. Where
 * a reply alone would not prove what was stored, a test opens the dossier's SQLite file on a
 * connection of its own. Order matters within a test, because the state left by one command
 * decides whether the next is accepted.
 */
#include "orvanti_tessel_lib/commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "app_test_support.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "storage_fixture.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_storage/sqlite.hpp"

using nlohmann::json;

namespace {

// Google Test builds a new fixture object per test, so `home_` exists before `SetUp` sends
// `demo_open`, and runs started in one test do not show up in another.
class OpenDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = call("demo_open");
    // A fatal failure in `SetUp` makes Google Test skip the test body, so the tests can index
    // `bundle_` without checking it again.
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    bundle_ = opened.value;
  }

  // A selected capability that no exercise has taken over yet.
  std::string fresh_capability() {
    auto overview = call("overview").value;
    for (const auto& c : overview["capabilities"]) {
      if (c["selected"] == true && c["taken_over"] == false) return c["id"];
    }
    // `ADD_FAILURE` records the failure without leaving the function, which the fatal macros could
    // not do here because they need a void return. The caller goes on with an empty id.
    ADD_FAILURE() << "no capability left to take over";
    return "";
  }

  // Gives the reply's value without its ok flag. The value is null when the id has no sheet, which
  // the tests use to show that nothing was written.
  json sheet_of(const std::string& capability_id) {
    return call("mission_sheet", {{"capability_id", capability_id}}).value;
  }

  DataHome home_;
  // The reply to the first `demo_open`, which later writes do not change. It serves as a baseline,
  // so a test that needs current proofs calls `demo_open` again.
  json bundle_;
};

// Google Test runs suites whose names end in `DeathTest` before the others.
TEST(DossierStatusDeathTest, FreshHomeCreatesNothing) {
  in_fresh_process([] {
    DataHome home;
    auto status = call("dossier_status");
    ASSERT_TRUE(status.ok);
    // Comparing the dumped text covers the whole reply, so an extra or missing field fails as well
    // as a wrong value.
    EXPECT_EQ(
        status.value.dump(),
        json(
            {{"demo_exists", false}, {"in_progress", false}, {"path", home.demo_dir().string()}, {"platform", "linux"}})
            .dump());
    EXPECT_EQ(status.value.begin().key(), "demo_exists");
    // Asking for the status must not create the application's folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "orvanti-tessel"));
  });
}

TEST_F(OpenDemo, SecondOpenSeedsNothingAndReadsTheFileBack) {
  auto again = call("demo_open");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value["organization"], bundle_["organization"]);
  EXPECT_EQ(again.value["capabilities"], bundle_["capabilities"]);
  EXPECT_EQ(call("capability_list").value.size(), 6u);
  auto conn = tessel_storage::sql::Connection::open((home_.demo_dir() / "dossier.sqlite").string(), 2 /* read-write */);
  ASSERT_TRUE(conn);
  auto count = conn->prepare("SELECT count(*) FROM organizations");
  // Two results are unwrapped here: `count` tells whether the statement was prepared, and the
  // dereferenced `step()` tells whether a row came back. The row may be read only after both hold.
  ASSERT_TRUE(count && *count->step());
  EXPECT_EQ(*count->row().integer(0), 1);
  auto status = call("dossier_status").value;
  EXPECT_EQ(status["demo_exists"], true);
  EXPECT_EQ(status["in_progress"], false);
}

TEST_F(OpenDemo, ReadingCommandsAnswerTheDemo) {
  const std::string capability = bundle_["capabilities"][0]["id"];
  const std::string role = bundle_["roles"][0]["id"];
  std::string lower = capability;
  // The lambda takes an `unsigned char` because `std::tolower` is undefined for negative values.
  // The lower-case id must still find the capability in the two calls below.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });

  auto evaluation = call("eval_capability", {{"id", lower}, {"scenario", "projected"}});
  ASSERT_TRUE(evaluation.ok) << evaluation.value.dump();
  EXPECT_TRUE(call("graph_for_capability", {{"id", lower}}).ok);

  // The role's id exists in the dossier but belongs to another kind of record, so the capability
  // commands must answer that nothing was found. The arguments have a name because `dispatch` is
  // given a pointer to them.
  const json role_args = {{"id", role}, {"scenario", "current"}};
  auto not_found = orvanti_tessel_lib::dispatch({"eval_capability", &role_args});
  ASSERT_TRUE(not_found);
  // Going past `call` shows the raw reply: an error is a bare JSON string, with its accented
  // letter left unescaped.
  EXPECT_EQ(not_found->json, "\"capacité introuvable\"");
  EXPECT_EQ(error_of(call("graph_for_capability", {{"id", role}})), "capacité introuvable");

  // An act that is null, empty or in the wrong case falls back to `explain` and is not an error.
  // Matching is case-sensitive: `Compare` falls back, while `compare` below is honoured.
  for (json act : {json(nullptr), json("Compare"), json(""), json("explain")}) {
    auto note = call("velisse_explain", {{"subject_id", capability}, {"act", act}});
    ASSERT_TRUE(note.ok);
    EXPECT_EQ(note.value["act"], "explain") << act.dump();
  }
  EXPECT_EQ(call("velisse_explain", {{"subject_id", capability}, {"act", "compare"}}).value["act"], "compare");
  EXPECT_TRUE(call("velisse_explain", {{"subject_id", "01HZX3K6Q8W9ABCDEFGHJKMNPQ"}}).ok);
  EXPECT_TRUE(sheet_of(role).is_null());

  auto first = call("transmission_export");
  auto second = call("transmission_export");
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(first.value["path"], second.value["path"]);
  EXPECT_EQ(second.value["path"], (home_.demo_dir() / "transmission-pack.md").string());
  std::ifstream file(home_.demo_dir() / "transmission-pack.md", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. The file must equal the second export's text, so a repeated export replaces the
  // pack and does not append to it.
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, second.value["markdown"].get<std::string>());
}

// Takes one run from in progress to interrupted, back to in progress and on to completed, trying
// forbidden moves along the way, then retries it as a new run.
TEST_F(OpenDemo, FullExerciseLifecycle) {
  // Taken before the exercise so that the later check is relative and does not depend on how many
  // capabilities the demo already counts as taken over.
  const auto taken_before = call("overview").value["taken_over_n"].get<int>();
  const std::string capability = fresh_capability();

  auto draft = call("exercise_draft_start", {{"capability_id", capability}});
  ASSERT_TRUE(draft.ok) << draft.value.dump();
  const std::string run_id = draft.value["run"]["id"];
  EXPECT_EQ(draft.value["run"]["state"], "in_progress");
  ASSERT_EQ(draft.value["events"].size(), 1u);
  EXPECT_EQ(draft.value["events"][0]["payload"], json({{"message", "exercice démarré"}}));
  EXPECT_EQ(draft.value["contract"]["authorization"]["granted_by"], "opérateur local");
  EXPECT_EQ(draft.value["contract"]["allowed_documents"].size(), bundle_["documents"].size());
  EXPECT_EQ(call("dossier_status").value["in_progress"], true);

  // A second draft while one is running answers the same session and writes nothing.
  EXPECT_EQ(call("exercise_draft_start", {{"capability_id", capability}}).value, draft.value);

  // The kind is spelled with hyphens here and with underscores in the other signals; both
  // spellings are accepted.
  auto signalled = call("exercise_signal", {{"run_id", run_id}, {"kind", "must-ask-creator"}, {"note", "la clé ?"}});
  ASSERT_TRUE(signalled.ok) << signalled.value.dump();
  EXPECT_EQ(signalled.value["events"].size(), 2u);

  auto interrupted = call("exercise_interrupt", {{"run_id", run_id}, {"reason", "pause"}});
  ASSERT_TRUE(interrupted.ok) << interrupted.value.dump();
  EXPECT_EQ(interrupted.value["run_state"], "interrupted");
  // An interruption writes a mission sheet too. This one is version 1, so the completion further
  // down produces version 2.
  EXPECT_EQ(sheet_of(capability)["version"], 1);

  EXPECT_EQ(error_of(call("exercise_signal", {{"run_id", run_id}, {"kind", "cannot_find_info"}, {"note", ""}})),
            "transition d'état interdite (interrompu \u2192 action d'exercice)");
  // This resume has to succeed first, because the two refusals that follow both name the state `en
  // cours`.
  ASSERT_TRUE(call("exercise_resume", {{"run_id", run_id}}).ok);
  EXPECT_EQ(error_of(call("exercise_resume", {{"run_id", run_id}})),
            "transition d'état interdite (en cours \u2192 en cours)");
  EXPECT_EQ(error_of(call("exercise_retry", {{"run_id", run_id}, {"situation", ""}})),
            "transition d'état interdite (en cours \u2192 nouvelle tentative)");

  auto completed =
      call("exercise_complete", {{"run_id", run_id}, {"succeeded", true}, {"verifier_note", "repris seul"}});
  ASSERT_TRUE(completed.ok) << completed.value.dump();
  EXPECT_EQ(completed.value.begin().key(), "capability_id");
  EXPECT_EQ(completed.value["capability_id"], capability);
  EXPECT_TRUE(completed.value["summary"].is_string());
  EXPECT_EQ(completed.value["succeeded_mission"], true);
  EXPECT_EQ(sheet_of(capability)["version"], 2);
  EXPECT_EQ(call("overview").value["taken_over_n"].get<int>(), taken_before + 1);

  // Read afresh because `bundle_` predates the completion. Exactly one proof must carry this run's
  // id.
  auto proofs = call("demo_open").value["proofs"];
  auto tested = std::count_if(proofs.begin(), proofs.end(), [&](const json& p) { return p["exercise_id"] == run_id; });
  EXPECT_EQ(tested, 1);

  EXPECT_EQ(error_of(call("exercise_complete", {{"run_id", run_id}, {"succeeded", true}, {"verifier_note", ""}})),
            "transition d'état interdite (terminé \u2192 action d'exercice)");

  auto retry = call("exercise_retry", {{"run_id", run_id}, {"situation", "sans le classeur"}});
  ASSERT_TRUE(retry.ok) << retry.value.dump();
  // A retry leaves the completed run as it was and opens another one with its own id, under a
  // contract whose plan version is one higher.
  EXPECT_NE(retry.value["run"]["id"], run_id);
  EXPECT_EQ(retry.value["run"]["state"], "in_progress");
  EXPECT_EQ(retry.value["contract"]["plan_version"], draft.value["contract"]["plan_version"].get<int>() + 1);
  auto sessions = call("exercise_list").value;
  auto earlier =
      std::find_if(sessions.begin(), sessions.end(), [&](const json& s) { return s["run"]["id"] == run_id; });
  ASSERT_NE(earlier, sessions.end());
  EXPECT_EQ((*earlier)["run"]["state"], "completed");

  EXPECT_EQ(error_of(call("exercise_resume", {{"run_id", "01HZX3K6Q8W9ABCDEFGHJKMNPQ"}})), "exercice introuvable");
}

// The stored sessions of one capability as [run id, state], newest first.
std::vector<std::pair<std::string, std::string>> runs_of(const std::string& capability_id) {
  std::vector<std::pair<std::string, std::string>> out;
  // Keeps the order of `exercise_list`, so comparing two results reveals an added run as well as a
  // changed state.
  for (const auto& s : call("exercise_list").value) {
    if (s["contract"]["capability_id"] == capability_id) out.emplace_back(s["run"]["id"], s["run"]["state"]);
  }
  return out;
}

// A mission never has two exercises in progress: resuming or retrying an exercise while another
// one of its mission is in progress is refused and writes nothing; beside an exercise of another
// mission, or once the other one has ended, it goes through.
TEST_F(OpenDemo, NoExerciseIsResumedOrRetriedBesideAnotherOfItsMissionInProgress) {
  const std::string refusal =
      "un autre exercice de cette mission est déjà en cours ; constatez son résultat ou interrompez-le d'abord";
  const auto capabilities = call("capability_list").value;
  const std::string mission = capabilities[0]["id"];
  const std::string elsewhere = capabilities[1]["id"];
  enum class Other { same_mission_running, same_mission_ended, other_mission_running };
  // One row of the table: how the first exercise ended, what the second is doing, and which
  // command is then tried on the first.
  struct Case {
    const char* name;
    const char* earlier_end;  // how the earlier exercise ended
    Other other;
    const char* command;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"resume beside a running one", "exercise_interrupt", Other::same_mission_running, "exercise_resume", true},
      {"retry of an interrupted one beside a running one", "exercise_interrupt", Other::same_mission_running,
       "exercise_retry", true},
      {"retry of a completed one beside a running one", "exercise_complete", Other::same_mission_running,
       "exercise_retry", true},
      {"resume once the other has ended", "exercise_interrupt", Other::same_mission_ended, "exercise_resume", false},
      {"retry once the other has ended", "exercise_complete", Other::same_mission_ended, "exercise_retry", false},
      {"resume beside another mission's", "exercise_interrupt", Other::other_mission_running, "exercise_resume", false},
  };
  // The arguments differ by command: a completion needs a verdict and a note, an interruption a
  // reason. The `ASSERT` inside leaves only this lambda, so the test goes on after a failure.
  auto end = [](const std::string& command, const std::string& run) {
    const json args = command == "exercise_complete"
                          ? json{{"run_id", run}, {"succeeded", false}, {"verifier_note", ""}}
                          : json{{"run_id", run}, {"reason", "pause"}};
    ASSERT_TRUE(call(command, args).ok) << command;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string earlier = call("exercise_draft_start", {{"capability_id", mission}}).value["run"]["id"];
    // The first exercise must end before the second is drafted; otherwise the draft would answer
    // the same session and `other` would equal `earlier`.
    end(c.earlier_end, earlier);
    const std::string other_mission = c.other == Other::other_mission_running ? elsewhere : mission;
    const std::string other = call("exercise_draft_start", {{"capability_id", other_mission}}).value["run"]["id"];
    ASSERT_NE(other, earlier);
    if (c.other == Other::same_mission_ended) end("exercise_interrupt", other);
    const auto before = runs_of(mission);

    const json args = std::string(c.command) == "exercise_retry" ? json{{"run_id", earlier}, {"situation", "autre"}}
                                                                 : json{{"run_id", earlier}};
    const auto reply = call(c.command, args);
    const auto after = runs_of(mission);
    std::vector<std::string> running;
    for (const auto& [run, state] : after) {
      if (state == "in_progress") running.push_back(run);
    }
    if (c.refused) {
      EXPECT_EQ(error_of(reply), refusal);
      EXPECT_EQ(after, before);  // nothing written
      EXPECT_EQ(running, std::vector<std::string>{other});
    } else {
      ASSERT_TRUE(reply.ok) << reply.value.dump();
      // Only runs of `mission` are looked at, so an exercise running on `elsewhere` does not count
      // here.
      EXPECT_EQ(running, std::vector<std::string>{reply.value["run"]["id"].get<std::string>()});
      // A resume reuses the stored run, so the count stays the same; a retry adds one, taking n
      // runs to n + 1.
      EXPECT_EQ(after.size(), before.size() + (std::string(c.command) == "exercise_retry" ? 1 : 0));
    }
    // Every exercise in progress ends before the next case.
    for (const auto& capability : {mission, elsewhere}) {
      // A run left in progress would be handed back by the next case's draft. `runs_of` returns a
      // copy, so ending runs inside the loop does not disturb it.
      for (const auto& [run, state] : runs_of(capability)) {
        if (state == "in_progress") end("exercise_interrupt", run);
      }
    }
  }
}

// The completed run and its tested proof are stored together: when the proof cannot be stored,
// the run stays in progress and can be completed again.
TEST_F(OpenDemo, FailingProofStoreLeavesTheRunInProgress) {
  const std::string capability = fresh_capability();
  auto draft = call("exercise_draft_start", {{"capability_id", capability}});
  ASSERT_TRUE(draft.ok);
  const std::string run_id = draft.value["run"]["id"];

  auto conn = tessel_storage::sql::Connection::open((home_.demo_dir() / "dossier.sqlite").string(), 2);
  ASSERT_TRUE(conn);
  // The trigger is stored in the database file, so it also affects the connection used by the
  // command. `RAISE(ABORT)` makes the proof's insert fail and undoes that statement.
  ASSERT_TRUE(
      conn->execute("CREATE TRIGGER refuse_proof BEFORE INSERT ON proofs BEGIN "
                    "SELECT RAISE(ABORT, 'disque plein'); END"));

  auto failed = call("exercise_complete", {{"run_id", run_id}, {"succeeded", true}, {"verifier_note", "ok"}});
  // `rfind` with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(error_of(failed).rfind("sqlite : ", 0), 0u) << failed.value.dump();
  auto sessions = call("exercise_list").value;
  auto run = std::find_if(sessions.begin(), sessions.end(), [&](const json& s) { return s["run"]["id"] == run_id; });
  ASSERT_NE(run, sessions.end());
  EXPECT_EQ((*run)["run"]["state"], "in_progress");
  // The single event is the one from the start of the run; the failed completion left none.
  EXPECT_EQ((*run)["events"].size(), 1u);
  EXPECT_TRUE(sheet_of(capability).is_null());

  ASSERT_TRUE(conn->execute("DROP TRIGGER refuse_proof"));
  auto completed = call("exercise_complete", {{"run_id", run_id}, {"succeeded", true}, {"verifier_note", "ok"}});
  EXPECT_TRUE(completed.ok) << completed.value.dump();
  // Version 1 shows that the failed attempt did not use up a version number.
  EXPECT_EQ(sheet_of(capability)["version"], 1);
}

// The command itself goes through; only the verdict is negative. The run still gets its sheet, but
// the number of proofs stays the same.
TEST_F(OpenDemo, FailedCompletionWithoutSuccessStoresNoProof) {
  const std::string capability = fresh_capability();
  auto draft = call("exercise_draft_start", {{"capability_id", capability}});
  const std::string run_id = draft.value["run"]["id"];
  const auto proofs_before = bundle_["proofs"].size();
  auto completed = call("exercise_complete", {{"run_id", run_id}, {"succeeded", false}, {"verifier_note", ""}});
  ASSERT_TRUE(completed.ok) << completed.value.dump();
  EXPECT_EQ(call("demo_open").value["proofs"].size(), proofs_before);
  EXPECT_EQ(sheet_of(capability)["version"], 1);
}

// Every row of the demo dossier, through a connection of its own.
std::string dossier_rows(const DataHome& home) {
  auto conn = tessel_storage::open_connection(home.demo_dir() / "dossier.sqlite");
  // A failed open yields the error's text in place of the rows.
  if (!conn) return conn.error().text();
  return storage_test::dump_tables(*conn);
}

// The free texts of the exercise commands have a size: a longer one is refused before the
// lock, with the field the user filled and the limit named, and nothing is written. The limit counts
// characters, not bytes.
TEST_F(OpenDemo, FreeTextsAboveTheirLimitAreRefusedAndWriteNothing) {
  const std::string capability = fresh_capability();
  auto draft = call("exercise_draft_start", {{"capability_id", capability}});
  ASSERT_TRUE(draft.ok);
  const std::string run = draft.value["run"]["id"];
  // `argument` is the JSON key that receives the long text, `field` the French label expected in
  // the refusal, and `args` the remaining arguments.
  struct Case {
    const char* command;
    const char* argument;
    const char* field;
    json args;
  };
  const std::vector<Case> cases = {
      {"exercise_signal", "note", "la note du signal", {{"run_id", run}, {"kind", "cannot_find_info"}}},
      {"exercise_interrupt", "reason", "la raison de l'interruption", {{"run_id", run}}},
      {"exercise_complete", "verifier_note", "la note du vérificateur", {{"run_id", run}, {"succeeded", true}}},
      {"exercise_retry", "situation", "la situation", {{"run_id", run}}},
  };
  std::string just_over;
  // Each `é` takes two bytes in UTF-8, so this makes 100,001 characters in 200,002 bytes, one
  // character over the limit.
  for (int i = 0; i < 100'001; ++i) just_over += "é";
  const std::string rows_before = dossier_rows(home_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const std::string& text : {just_over, std::string(1'000'000, 'x')}) {
      json args = c.args;
      args[c.argument] = text;
      const auto start = std::chrono::steady_clock::now();
      // The run is in progress throughout, a state in which a retry is refused anyway. Getting the
      // length message for `exercise_retry` therefore shows that the size is checked before the
      // state.
      EXPECT_EQ(error_of(call(c.command, args)),
                fmt::format("texte trop long pour {} : 100 000 caractères au plus", c.field));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
  }
  EXPECT_EQ(dossier_rows(home_), rows_before);

  // At the limit, and well below it: stored and read back whole.
  const std::string at_limit = just_over.substr(2);
  // Dropping two bytes removed exactly one `é`, leaving 100,000 characters in 200,000 bytes. A
  // limit counted in bytes would refuse this note.
  ASSERT_TRUE(call("exercise_signal", {{"run_id", run}, {"kind", "cannot_find_info"}, {"note", at_limit}}).ok);
  const std::string note(10'000, 'n');
  ASSERT_TRUE(call("exercise_signal", {{"run_id", run}, {"kind", "cannot_find_info"}, {"note", note}}).ok);
  auto sessions = call("exercise_list").value;
  auto session = std::find_if(sessions.begin(), sessions.end(), [&](const json& s) { return s["run"]["id"] == run; });
  ASSERT_NE(session, sessions.end());
  const json& events = (*session)["events"];
  // The start event comes first, so the two accepted signals sit at indices 1 and 2, and the
  // refused texts added nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["payload"]["note"], at_limit);
  EXPECT_EQ(events[2]["payload"]["note"], note);
  auto interrupted = call("exercise_interrupt", {{"run_id", run}, {"reason", note}});
  ASSERT_TRUE(interrupted.ok);
  const json sheet = sheet_of(capability);
  // The sheet lists the two signal notes in the order they were sent. The interruption's reason,
  // though identical to the second note, adds no third entry.
  EXPECT_EQ(sheet["exceptions"], json({at_limit, note}));
}

}  // namespace
