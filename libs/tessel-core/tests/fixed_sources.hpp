#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "tessel_core/ids.hpp"

// For the whole test program: a fixed clock and constant random bytes, so that default-
// constructed records (which draw identifiers) are deterministic.
class FixedSources : public ::testing::Environment {
 public:
  void SetUp() override {
    scoped_.emplace(tessel_core::ids::Sources{
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); },
        [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), std::uint8_t{7}); }});
  }
  void TearDown() override { scoped_.reset(); }

 private:
  std::optional<tessel_core::ids::ScopedSources> scoped_;
};

[[maybe_unused]] inline const auto* const kFixedSources = ::testing::AddGlobalTestEnvironment(new FixedSources);
