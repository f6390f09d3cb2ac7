/*
 * Checks the two macros that unwrap a std::expected or return its error early from the enclosing
 * function. Steps supplies fallible calls that log themselves, sum and app_sum chain them through
 * the macros, and the tests compare both the result and the log. LowError becomes HighError by
 * implicit conversion, while AppError is reached only through its from functions. Each run uses a
 * fresh Steps, so no log carries over.
 */
#include "tessel_core/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct LowError {
  std::string text;
};

// Converts from the lower error by itself, as StorageError does from the SQLite layer's.
struct HighError {
  HighError(LowError e) : text("haut : " + e.text) {}  // NOLINT: implicit on purpose
  std::string text;
};

// Needs an explicit conversion, as the app's error does from storage's.
struct AppError {
  static AppError from(const LowError& e) { return {"app : " + e.text}; }
  static AppError from(const HighError& e) { return {"app : " + e.text}; }
  std::string text;
};

// Each step is logged, so a test sees which ones ran and how many times.
struct Steps {
  std::vector<std::string> log;

  // Logs before it can fail, so a failing call still shows in the log. The unique_ptr is
  // move-only: a macro that copied the value out of this temporary would not compile.
  std::expected<std::unique_ptr<int>, LowError> number(bool ok, int value) {
    log.push_back("number " + std::to_string(value));
    if (!ok) return std::unexpected(LowError{"pas de nombre"});
    return std::make_unique<int>(value);
  }
  std::expected<void, LowError> check(bool ok) {
    log.push_back("check");
    if (!ok) return std::unexpected(LowError{"refusé"});
    return {};
  }

  // Adds two numbers and checks between them, the errors passed up as they convert.
  std::expected<int, HighError> sum(bool first, bool checked, bool second) {
    const auto a = TESSEL_TRY(number(first, 1));
    // Stands as a plain statement, since a void expected has no value to yield.
    TESSEL_TRY(check(checked));
    const auto b = TESSEL_TRY(number(second, 2));
    return *a + *b;
  }

  std::expected<int, AppError> app_sum(bool first, bool checked, bool second) {
    const int total = TESSEL_TRY_MAP(sum(first, checked, second), AppError::from);
    // This check cannot fail; its extra "check" in the log shows that sum succeeded first.
    TESSEL_TRY_MAP(check(true), AppError::from);
    return total;
  }
};

TEST(Try, YieldsEachValueOnceAndRunsEveryStep) {
  Steps steps;
  auto total = steps.sum(true, true, true);
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(*total, 3);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"number 1", "check", "number 2"}));
}

TEST(Try, TheFirstFailureReturnsConvertedAndStopsTheSteps) {
  struct Case {
    bool first, checked, second;
    std::string error;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {false, true, true, "haut : pas de nombre", {"number 1"}},
      {true, false, true, "haut : refusé", {"number 1", "check"}},
      {true, true, false, "haut : pas de nombre", {"number 1", "check", "number 2"}},
  };
  for (const auto& c : cases) {
    Steps steps;
    auto total = steps.sum(c.first, c.checked, c.second);
    ASSERT_FALSE(total.has_value());
    EXPECT_EQ(total.error().text, c.error);
    EXPECT_EQ(steps.log, c.log);
  }
}

TEST(Try, MapConvertsTheErrorThroughTheNamedFunction) {
  Steps steps;
  // The refused check gives "refusé", sum converts it to "haut : refusé", and from adds "app : "
  // in front. A single "check" in the log proves that app_sum returned before its own.
  auto failed = steps.app_sum(true, false, true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "app : haut : refusé");
  EXPECT_EQ(steps.log, (std::vector<std::string>{"number 1", "check"}));

  Steps passing;
  auto total = passing.app_sum(true, true, true);
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(*total, 3);
}

TEST(Try, ANamedResultIsCopiedNotMovedFrom) {
  auto body = [](const std::expected<std::string, LowError>& kept) -> std::expected<std::string, LowError> {
    std::string copy = TESSEL_TRY(kept);
    return copy + "!";
  };
  // Read again after the call, to show that the macro left the named result intact.
  const std::expected<std::string, LowError> kept = std::string("texte");
  EXPECT_EQ(body(kept).value(), "texte!");
  EXPECT_EQ(kept.value(), "texte");
}

}  // namespace
