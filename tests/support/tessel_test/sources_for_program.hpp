#pragma once

// Included by a test program, this puts one `TestSources` in place from its first test to its
// last: default-constructed records (which draw identifiers) are then deterministic everywhere.

#include <gtest/gtest.h>

#include <optional>

#include "tessel_test/sources.hpp"

namespace tessel_test {

class TestSourcesForProgram : public ::testing::Environment {
 public:
  void SetUp() override { sources_.emplace(1'700'000'000); }
  void TearDown() override { sources_.reset(); }

 private:
  std::optional<TestSources> sources_;
};

[[maybe_unused]] inline const auto* const kSourcesForProgram =
    ::testing::AddGlobalTestEnvironment(new TestSourcesForProgram);

}  // namespace tessel_test
