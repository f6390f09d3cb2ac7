// The bridge handler's side of a call: what it accepts from the page and what it answers.
#include "orvanti_tessel_lib/shell/bridge.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../../tests/app_test_support.hpp"
#include "orvanti_tessel_lib/request.hpp"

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

namespace {

using orvanti_tessel_lib::shell::ascii_reply_line;

TEST(AsciiReplyLine, EscapesEveryCharacterBeyondAsciiAndReplacesWhatIsNotUtf8) {
  // Hex escapes are split from the letter after them; keep the split pairs on one line each.
  // clang-format off
  const struct {
    std::string_view line, ascii;
  } cases[] = {
      {R"({"ok":["a \"b\" \\n"]})", R"({"ok":["a \"b\" \\n"]})"},
      {"{\"err\":\"requ\xC3\xAAte\"}", R"({"err":"requ\u00eate"})"},
      {"l\xE2\x80\x99" "acc\xC3\xA8s", R"(l\u2019acc\u00e8s)"},
      {"\xF0\x9F\x98\x80", R"(\ud83d\ude00)"},
      {"a\xFF" "b", R"(a\ufffdb)"},
      {"\xC3", R"(\ufffd)"},
      {"\xE2\x80" "x", R"(\ufffd\ufffdx)"},
      {"\xC0\xAF", R"(\ufffd\ufffd)"},
      {"\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
      {"\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"", ""},
      // Runs of ASCII longer than a machine word, cut by an accent on either side of a word's end.
      {"abcdefg\xC3\xA9hijklmnopq", R"(abcdefg\u00e9hijklmnopq)"},
      {"abcdefgh\xC3\xA9ijklmnopqrstuvwxyz0123\xC3\xA8", R"(abcdefgh\u00e9ijklmnopqrstuvwxyz0123\u00e8)"},
      {"0123456789abcdef\xFF", R"(0123456789abcdef\ufffd)"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ascii_reply_line(c.line), c.ascii) << c.line;
}

// What the page reads of a reply, after its JSON parser, is the same in both forms.
TEST(AsciiReplyLine, TheWebEnginesJsonParserReadsTheSameValue) {
  DataHome home;
  nlohmann::json request = {{"cmd", "demo_open"}, {"args", nlohmann::json::object()}};
  const std::string line = orvanti_tessel_lib::answer_request(request.dump());
  ASSERT_NE(line.find("\xC3\xA9"), std::string::npos);  // the demo is French
  const std::string ascii = ascii_reply_line(line);
  ASSERT_TRUE(std::ranges::all_of(ascii, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  JSCContext* js = jsc_context_new();
  const auto reparsed = [js](const std::string& text) {
    JSCValue* source = jsc_value_new_string(js, text.c_str());
    jsc_context_set_value(js, "line", source);
    JSCValue* value = jsc_context_evaluate(js, "JSON.stringify(JSON.parse(line))", -1);
    char* json = jsc_value_to_string(value);
    std::string result(json);
    g_free(json);
    g_object_unref(value);
    g_object_unref(source);
    return result;
  };
  EXPECT_EQ(reparsed(ascii), reparsed(line));
  g_object_unref(js);
}

}  // namespace
