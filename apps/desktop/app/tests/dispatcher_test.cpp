/*
 * Exercises the dispatcher inside the test process: which names it handles, the exact error texts
 * for bad arguments, and the replies while the dossier slot is empty, open or poisoned. The slot
 * is a single instance shared by the commands, so what one call does to it shows in later calls.
 * Tests that depend on its state therefore run their bodies through in_fresh_process or
 * EXPECT_EXIT. Expected texts are compared whole, so a change of wording in the library has to be
 * made here too.
 */
#include "orvanti_tessel_lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"

using nlohmann::json;

namespace {

// Well-formed and already in canonical upper case, so cases using it get past the id check and
// fail, if at all, for another reason.
constexpr const char* kUlid = "01HZX3K6Q8W9ABCDEFGHJKMNPQ";

// Looks at handled, not ok: commands that need arguments get none here, yet their names still
// count as known. The refused names differ by case, a suffix or a trailing space, so matching must
// be exact. demo_open runs in this process; GoogleTest runs suites whose names end in DeathTest
// first, so keep that suffix on the tests that expect an empty slot.
TEST(Dispatcher, HandlesExactlyTheSeventeenNames) {
  DataHome home;
  const char* names[] = {"overview",        "capability_list",   "eval_capability",      "graph_for_capability",
                         "velisse_explain", "mission_sheet",     "transmission_preview", "transmission_export",
                         "dossier_status",  "demo_open",         "exercise_list",        "exercise_draft_start",
                         "exercise_signal", "exercise_complete", "exercise_interrupt",   "exercise_resume",
                         "exercise_retry"};
  for (const char* name : names) EXPECT_TRUE(call(name).handled) << name;
  for (const char* name :
       {"", "Overview", "OVERVIEW", "graph_for_capability_cmd", "overview ", "evaluate", "list_capabilities"}) {
    EXPECT_FALSE(call(name).handled) << name;
  }
  EXPECT_EQ(orvanti_tessel_lib::command_not_found_text("evaluate"), "command evaluate not found");
}

// The not-found text echoes at most 200 characters of the name, counted as characters.
TEST(Dispatcher, NotFoundEchoesTheFirst200CharactersOfTheName) {
  // Repeats a whole string rather than one char, since "é" takes two bytes in UTF-8.
  auto repeated = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Two hundred "é" are 400 bytes and still come back uncut. With 199 "x" and two emoji the name
  // has 201 characters in 207 bytes: the echo keeps the first emoji whole, then adds the ellipsis.
  struct Case {
    std::string name;
    std::string echoed;
  } cases[] = {
      {repeated("a", 200), repeated("a", 200)},
      {repeated("a", 201), repeated("a", 200) + "…"},
      {repeated("é", 200), repeated("é", 200)},
      {repeated("é", 201), repeated("é", 200) + "…"},
      {repeated("x", 199) + "🙂🙂", repeated("x", 199) + "🙂…"},
      {repeated("z", 1 << 20), repeated("z", 200) + "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvanti_tessel_lib::command_not_found_text(c.name), "command " + c.echoed + " not found")
        << c.name.size() << " bytes";
  }
}

// Arguments are read before anything touches the slot: with no dossier open, an argument
// failure shows instead of the empty-slot text.
TEST(DispatcherDeathTest, ArgumentKinds) {
  in_fresh_process([] {
    struct Case {
      const char* command;
      json args;
      std::string error;  // empty: the body ran (and found no dossier)
    };
    const std::string no_dossier = orvanti_tessel_lib::kNoDossierText;
    // Reaching the no-dossier text proves that the arguments were accepted. A required key set to
    // null counts as missing, and keys are case-sensitive, so "ID" doesn't supply `id`. No
    // conversion takes place: neither "true" nor 1 passes for a boolean. `act` may be absent or
    // null but not 3, and the unknown key `extra` is ignored. When both id and scenario are bad,
    // the id is reported.
    const Case cases[] = {
        {"eval_capability", {{"id", kUlid}, {"scenario", "current"}}, no_dossier},
        {"eval_capability",
         {{"id", kUlid}},
         "invalid args `scenario` for command `eval_capability`: missing required key"},
        {"eval_capability",
         {{"id", kUlid}, {"scenario", nullptr}},
         "invalid args `scenario` for command `eval_capability`: missing required key"},
        {"eval_capability",
         {{"id", 5}, {"scenario", "current"}},
         "invalid args `id` for command `eval_capability`: expected a string"},
        {"eval_capability",
         {{"ID", kUlid}, {"scenario", "current"}},
         "invalid args `id` for command `eval_capability`: missing required key"},
        {"exercise_complete",
         {{"run_id", kUlid}, {"succeeded", "true"}, {"verifier_note", ""}},
         "invalid args `succeeded` for command `exercise_complete`: expected a boolean"},
        {"exercise_complete",
         {{"run_id", kUlid}, {"succeeded", 1}, {"verifier_note", ""}},
         "invalid args `succeeded` for command `exercise_complete`: expected a boolean"},
        {"exercise_complete", {{"run_id", kUlid}, {"succeeded", true}, {"verifier_note", ""}}, no_dossier},
        {"velisse_explain", {{"subject_id", kUlid}}, no_dossier},
        {"velisse_explain", {{"subject_id", kUlid}, {"act", nullptr}}, no_dossier},
        {"velisse_explain",
         {{"subject_id", kUlid}, {"act", 3}},
         "invalid args `act` for command `velisse_explain`: expected a string or null"},
        {"exercise_signal", {{"run_id", kUlid}, {"kind", "must_ask_creator"}, {"note", "x"}, {"extra", 1}}, no_dossier},
        // The body's own checks come next, still before the slot.
        {"eval_capability",
         {{"id", "nope"}, {"scenario", "Current"}},
         "identifiant ULID invalide (26 caractères attendus) : nope"},
        {"eval_capability", {{"id", kUlid}, {"scenario", "Current"}}, "scénario inconnu : Current"},
        {"exercise_signal",
         {{"run_id", kUlid}, {"kind", "Must_Ask_Creator"}, {"note", ""}},
         "signal inconnu : Must_Ask_Creator"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.command << " " << c.args.dump();
    }
  });
}

// A null argument pointer stands for a request without JSON arguments. A command that needs some
// reports its key as missing, while overview, which needs none, goes on to the slot.
TEST(DispatcherDeathTest, RawPayloadIsRefusedByCommandsWithArguments) {
  in_fresh_process([] {
    auto with_args = orvanti_tessel_lib::dispatch({"graph_for_capability", nullptr});
    ASSERT_TRUE(with_args);
    EXPECT_FALSE(with_args->ok);
    // The json member holds encoded JSON, so an error message carries its own quotes.
    EXPECT_EQ(with_args->json, "\"invalid args `id` for command `graph_for_capability`: missing required key\"");
    auto without_args = orvanti_tessel_lib::dispatch({"overview", nullptr});
    ASSERT_TRUE(without_args);
    EXPECT_EQ(without_args->json, "\"aucun dossier ouvert ; lancez d'abord demo_open\"");
  });
}

// Writing into a buffer that already holds the start of a line keeps that start and appends what
// dispatch gives: a success, a failure of the arguments or of the command.
TEST(DispatcherDeathTest, DispatchIntoAppendsTheSameReply) {
  in_fresh_process([] {
    DataHome home;
    struct Case {
      const char* name;
      json args;
    };
    // Order matters: the first overview fails on the empty slot, and the last one runs after
    // demo_open has been called.
    const Case cases[] = {
        {"dossier_status", json::object()},
        {"overview", json::object()},  // no dossier open yet
        {"graph_for_capability", {{"id", 7}}},
        {"demo_open", json::object()},
        {"exercise_signal", {{"run_id", kUlid}, {"kind", "cannot_find_info"}, {"note", "x"}}},
        {"overview", json::object()},
    };
    for (const auto& c : cases) {
      // Each request runs twice, first through dispatch and then through dispatch_into, so its
      // reply must not change on a repeat. That includes demo_open, whose second call finds the
      // dossier already open.
      const auto direct = orvanti_tessel_lib::dispatch({c.name, &c.args});
      ASSERT_TRUE(direct) << c.name;
      std::string line = "{\"ok\":";
      const auto ok = orvanti_tessel_lib::dispatch_into({c.name, &c.args}, line);
      // The optional has three states: true for success, false for a failure whose text is still
      // appended, and nullopt for an unknown name, which leaves the buffer as it was.
      ASSERT_EQ(ok, std::optional<bool>(direct->ok)) << c.name;
      EXPECT_EQ(line, "{\"ok\":" + direct->json) << c.name;
    }
    std::string untouched = "start";
    EXPECT_EQ(orvanti_tessel_lib::dispatch_into({"no_such_command", nullptr}, untouched), std::nullopt);
    EXPECT_EQ(untouched, "start");
  });
}

TEST(DossierSlotDeathTest, EmptyBeforeDemoOpen) {
  in_fresh_process([] {
    DataHome home;
    for (const char* name :
         {"overview", "capability_list", "transmission_preview", "transmission_export", "exercise_list"}) {
      EXPECT_EQ(error_of(call(name)), orvanti_tessel_lib::kNoDossierText) << name;
    }
    // A valid id is passed so that the failure comes from the slot and not from the argument
    // check.
    EXPECT_EQ(error_of(call("mission_sheet", {{"capability_id", kUlid}})), orvanti_tessel_lib::kNoDossierText);
    // The refused commands must not create the demo directory as a side effect.
    EXPECT_FALSE(std::filesystem::exists(home.demo_dir()));
  });
}

// An exception under the lock poisons the slot for good, demo_open included; the poisoned
// check comes before the empty check.
TEST(DossierSlotDeathTest, PoisonedForGood) {
  // Runs in a child process, because a poisoned slot would spoil every later test that needs a
  // dossier. Exit code 0 means that all the texts matched, 1 that one differed, and 2 that
  // demo_open failed before the slot could be poisoned.
  EXPECT_EXIT(
      {
        DataHome home;
        auto& slot = orvanti_tessel_lib::DossierSlot::instance();
        try {
          (void)slot.with_dossier([](tessel_storage::Dossier&) -> orvanti_tessel_lib::CommandResult<int> {
            // Must not be reached: with no dossier to hand over, the callback is skipped. If it
            // did run, the next overview would no longer give the empty-slot text.
            throw std::runtime_error("boom");
          });
        } catch (const std::runtime_error&) {
        }
        // Empty slot: the work never ran, so nothing is poisoned yet.
        bool empty_first = error_of(call("overview")) == orvanti_tessel_lib::kNoDossierText;
        if (!call("demo_open").ok) std::exit(2);
        try {
          (void)slot.with_dossier([](tessel_storage::Dossier&) -> orvanti_tessel_lib::CommandResult<int> {
            // Here demo_open has succeeded, so the callback does run, and its exception is what
            // poisons the slot.
            throw std::runtime_error("boom");
          });
        } catch (const std::runtime_error&) {
        }
        bool poisoned = error_of(call("overview")) == orvanti_tessel_lib::kPoisonedText &&
                        error_of(call("demo_open")) == orvanti_tessel_lib::kPoisonedText &&
                        error_of(call("capability_list")) == orvanti_tessel_lib::kPoisonedText;
        std::exit(empty_first && poisoned ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Lower-case input is accepted and comes back in upper case. The last id has the right 26
// characters but ends in "I", which the ULID alphabet leaves out, so length alone isn't enough.
// The error repeats the input as given.
TEST(ParseId, CanonicalOrTheIdentifierError) {
  EXPECT_EQ(orvanti_tessel_lib::parse_id("01hzx3k6q8w9abcdefghjkmnpq")->str(), kUlid);
  EXPECT_EQ(orvanti_tessel_lib::parse_id("").error().message, "identifiant ULID invalide (26 caractères attendus) : ");
  EXPECT_EQ(orvanti_tessel_lib::parse_id("01HZX3K6Q8W9ABCDEFGHJKMNPI").error().message,
            "identifiant ULID invalide (26 caractères attendus) : 01HZX3K6Q8W9ABCDEFGHJKMNPI");
}

}  // namespace
