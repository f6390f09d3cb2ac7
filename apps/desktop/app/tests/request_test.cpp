// One request text in, one reply line out: the format the window's bridge and the headless front
// door share.
#include "orvanti_tessel_lib/request.hpp"

#include <gtest/gtest.h>

#include "app_test_support.hpp"

using nlohmann::json;

namespace {

TEST(AnswerRequest, RefusesWhatIsNotARequest) {
  // One case for each way to fail: no text, no JSON, valid JSON that isn't an object, an object
  // without "cmd", a "cmd" that isn't a string, and a complete request followed by more text. They
  // share one reply, so the caller can't tell them apart.
  for (const char* text : {"", "not json", "[]", "\"overview\"", "42", "{}", R"({"cmd":42})", R"({"cmd":null})",
                           R"({"args":{}})", R"({"cmd":"overview"} trailing)"}) {
    EXPECT_EQ(orvanti_tessel_lib::answer_request(text), R"({"err":"requête invalide"})") << text;
  }
}

// A NUL byte anywhere makes the line malformed, even after a complete request.
TEST(AnswerRequest, ALineHoldingANulByteIsNoRequest) {
  using namespace std::string_literals;
  // The s suffix matters: it takes the literal's length from the compiler, so "\0"s holds one
  // byte, where a plain C string would end there and the case would lose its NUL.
  for (const std::string& text :
       {R"({"cmd":"dossier_status"})"s + '\0', R"({"cmd":"dossier_status"})"s + '\0' + "x",
        "\0"s + R"({"cmd":"dossier_status"})", R"({"cmd":"dossier_status"  )"s + '\0' + "}"}) {
    EXPECT_EQ(orvanti_tessel_lib::answer_request(text), R"({"err":"requête invalide"})") << text.size();
  }
}

TEST(AnswerRequest, NamesOutsideTheTableGetTheNotFoundText) {
  EXPECT_EQ(orvanti_tessel_lib::answer_request(R"({"cmd":"graph_for_capability_cmd","args":{"id":"x"}})"),
            R"({"err":"command graph_for_capability_cmd not found"})");
  // An empty name is still a string, so it passes the format check and fails at the name lookup;
  // the two spaces are where the name would stand.
  EXPECT_EQ(orvanti_tessel_lib::answer_request(R"({"cmd":""})"), R"({"err":"command  not found"})");
}

TEST(AnswerRequest, RepliesCarryTheDispatcherAnswerUnchanged) {
  DataHome home;
  struct Case {
    const char* request;
    const char* cmd;
    json args;
  };
  // The first two cases differ on purpose: absent "args" must act as an empty object, while an
  // explicit null reaches the dispatcher as null.
  const Case cases[] = {
      {R"({"cmd":"dossier_status"})", "dossier_status", json::object()},
      {R"({"cmd":"dossier_status","args":null})", "dossier_status", nullptr},
      {R"({"cmd":"eval_capability","args":{"id":"x"}})", "eval_capability", {{"id", "x"}}},
      {R"({"cmd":"exercise_complete","args":{"run_id":"x","succeeded":"true","verifier_note":""}})",
       "exercise_complete",
       {{"run_id", "x"}, {"succeeded", "true"}, {"verifier_note", ""}}},
      {R"({"cmd":"overview","args":[1,2]})", "overview", {1, 2}},
  };
  for (const auto& c : cases) {
    const auto direct = orvanti_tessel_lib::dispatch({c.cmd, &c.args});
    ASSERT_TRUE(direct) << c.request;
    // Built by joining text, not by parsing and dumping, so a change of spacing or key order in
    // the reply fails too.
    const std::string expected = std::string(direct->ok ? R"({"ok":)" : R"({"err":)") + direct->json + "}";
    EXPECT_EQ(orvanti_tessel_lib::answer_request(c.request), expected) << c.request;
  }
  const json status = json::parse(orvanti_tessel_lib::answer_request(R"({"cmd":"dossier_status"})"));
  EXPECT_EQ(status["ok"]["demo_exists"], false);
}

}  // namespace
