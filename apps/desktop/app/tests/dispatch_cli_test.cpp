// The headless front door: the same dispatcher behind one JSON request per line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"

using nlohmann::json;

namespace {

// Writes the requests one per line, runs the dispatcher binary on that file through the shell, and
// parses each output line as JSON. std::system returns after the shell ends, so the replies are
// read only once the run is over. A second call with the same home truncates both files but keeps
// the data directory.
std::vector<json> run_dispatch(const DataHome& home, const std::vector<std::string>& requests) {
  const auto in = home.path() / "requests.jsonl";
  const auto out = home.path() / "replies.jsonl";
  {
    std::ofstream f(in);
    for (const auto& r : requests) f << r << '\n';
  }
  const std::string command = std::string("XDG_DATA_HOME='") + home.path().string() +
                              "' '" TESSEL_DISPATCH_BIN "' < '" + in.string() + "' > '" + out.string() + "'";
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function that returns
  // void. The status must be 0 even when a request is refused.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<json> replies;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) replies.push_back(json::parse(line));
  return replies;
}

TEST(DispatchCli, OneReplyPerRequestLine) {
  DataHome home;
  auto replies = run_dispatch(home, {
                                        R"({"cmd":"overview"})",
                                        R"({"cmd":"demo_open","args":{}})",
                                        R"({"cmd":"capability_list"})",
                                        R"({"cmd":"eval_capability","args":{"id":"x","scenario":"current"}})",
                                        R"({"cmd":"Overview"})",
                                        R"(not json)",
                                    });
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0], json({{"err", "aucun dossier ouvert ; lancez d'abord demo_open"}}));
  EXPECT_TRUE(replies[1].contains("ok"));
  EXPECT_EQ(replies[2]["ok"].size(), 6u);
  // The slot is open by now, since the second request was demo_open, so this error comes from the
  // id alone.
  EXPECT_EQ(replies[3], json({{"err", "identifiant ULID invalide (26 caractères attendus) : x"}}));
  EXPECT_EQ(replies[4], json({{"err", "command Overview not found"}}));
  EXPECT_TRUE(replies[5].contains("err"));

  // A second process finds the dossier the first one seeded.
  auto again = run_dispatch(home, {R"({"cmd":"dossier_status"})"});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["ok"]["demo_exists"], true);
}

TEST(DispatchCli, ANulByteOrAHugeNameGetsAShortAnswer) {
  DataHome home;
  // 1 << 22 is 4,194,304 bytes, all on a single request line.
  const std::string huge(1 << 22, 'z');
  // The text before the NUL is a complete, valid request, so the expected error shows that the
  // line isn't cut at the NUL.
  auto replies = run_dispatch(
      home, {std::string(R"({"cmd":"dossier_status"})") + '\0' + "ignored", R"({"cmd":")" + huge + R"("})"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], json({{"err", "requête invalide"}}));
  EXPECT_EQ(replies[1], json({{"err", "command " + huge.substr(0, 200) + "… not found"}}));
}

}  // namespace
