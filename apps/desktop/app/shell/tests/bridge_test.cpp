// The bridge handler's side of a call: what it accepts from the page and what it answers.
#include "orvanti_tessel_lib/shell/bridge.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "../../tests/app_test_support.hpp"

namespace {

using orvanti_tessel_lib::shell::answer_bridge_message;

constexpr const char* kOwnPage = "tessel://app/index.html";

class BridgeMessage : public ::testing::Test {
 protected:
  ~BridgeMessage() override { g_object_unref(js_); }

  std::string answer(const char* page, JSCValue* message) {
    std::string reply = answer_bridge_message(page, message);
    g_object_unref(message);
    return reply;
  }
  JSCValue* text(std::string_view s) {
    GBytes* bytes = g_bytes_new(s.data(), s.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js_, bytes);
    g_bytes_unref(bytes);
    return value;
  }
  JSCValue* script(const char* code) { return jsc_context_evaluate(js_, code, -1); }

  JSCContext* js_ = jsc_context_new();
};

TEST_F(BridgeMessage, TheRequestTextGetsTheDispatcherReplyLine) {
  DataHome home;
  const auto status = nlohmann::json::parse(answer(kOwnPage, text(R"({"cmd":"dossier_status","args":{}})")));
  EXPECT_EQ(status["ok"]["demo_exists"], false);
  EXPECT_EQ(answer(kOwnPage, text(R"({"cmd":"Overview","args":{}})")), R"({"err":"command Overview not found"})");
  EXPECT_EQ(answer(kOwnPage, text(R"({"cmd":"eval_capability","args":{"id":"x"}})")),
            R"({"err":"invalid args `scenario` for command `eval_capability`: missing required key"})");
  // The page's own serialisation of a request, as bridge.js sends it.
  const auto built =
      nlohmann::json::parse(answer(kOwnPage, script(R"(JSON.stringify({ cmd: 'dossier_status', args: {} }))")));
  EXPECT_TRUE(built.contains("ok"));
}

TEST_F(BridgeMessage, AnythingButARequestTextIsAnInvalidRequest) {
  for (const char* code : {"42", "null", "undefined", "({cmd: 'dossier_status'})", "['dossier_status']", "true"}) {
    EXPECT_EQ(answer(kOwnPage, script(code)), R"({"err":"requête invalide"})") << code;
  }
  EXPECT_EQ(answer(kOwnPage, text("")), R"({"err":"requête invalide"})");
  EXPECT_EQ(answer_bridge_message(kOwnPage, nullptr), R"({"err":"requête invalide"})");
}

TEST_F(BridgeMessage, OtherOriginsAreRefused) {
  for (const char* page : {"", "about:blank", "file:///tmp/index.html", "https://example.org/", "tessel:", "tessel:/x",
                           "tesselx://app/index.html", "data:text/html,tessel://app/"}) {
    EXPECT_EQ(answer(page, text(R"({"cmd":"dossier_status"})")), orvanti_tessel_lib::shell::kForeignOriginReply)
        << page;
  }
}

}  // namespace
