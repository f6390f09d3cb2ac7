#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/dispatcher.hpp"
#include "tessel_test/temp_dir.hpp"

// A fresh data home for one test: XDG_DATA_HOME points at it while the test runs.
class DataHome {
 public:
  DataHome() { setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path demo_dir() const { return path() / "orvanti-tessel" / "demo"; }

 private:
  tessel_test::TempDir dir_{"tessel-app"};
};

// One call through the dispatcher; the reply parsed back. `handled` is false for names the
// dispatcher leaves to the shell.
struct Answer {
  bool handled = false;
  bool ok = false;
  nlohmann::json value;
};

inline Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
  auto reply = orvanti_tessel_lib::dispatch({name, &args});
  if (!reply) return {};
  return {true, reply->ok, nlohmann::json::parse(reply->json)};
}

// The error text of a failed call; fails the test when the call succeeded.
inline std::string error_of(const Answer& a) {
  EXPECT_TRUE(a.handled);
  EXPECT_FALSE(a.ok) << a.value.dump();
  return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
}

// The dossier slot lives as long as the process: tests that need it untouched run in a child
// process of their own. The child's failures show through its exit code and its output.
template <class Body>
void in_fresh_process(Body body) {
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
