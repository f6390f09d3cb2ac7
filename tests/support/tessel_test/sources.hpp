#pragma once

// The clock and random source of a test, so that stamps and identifiers are deterministic.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "tessel_core/ids.hpp"

namespace tessel_test {

// In place while the object lives. The clock reads `start`, then moves `tick` seconds after each
// reading (0: it stands still until the test sets it); every random draw is a new counter value,
// big-endian in the draw's last eight bytes, so that identifiers differ and repeat run to run.
class TestSources {
 public:
  explicit TestSources(std::int64_t start = 1'726'272'000, std::int64_t tick = 0)
      : state_(std::make_shared<State>(State{start, tick, 0})),
        scoped_(tessel_core::ids::Sources{[s = state_] {
                                            const std::int64_t reading = s->now;
                                            s->now += s->tick;
                                            return std::chrono::system_clock::time_point(std::chrono::seconds(reading));
                                          },
                                          [s = state_](std::span<std::uint8_t> out) {
                                            const std::uint64_t n = ++s->draws;
                                            for (std::size_t i = 0; i < out.size(); ++i) {
                                              out[out.size() - 1 - i] =
                                                  static_cast<std::uint8_t>(i < 8 ? (n >> (8 * i)) & 0xFF : 0);
                                            }
                                          }}) {}

  void set(std::int64_t seconds) { state_->now = seconds; }
  // What the next reading of the clock gives.
  std::int64_t now() const { return state_->now; }
  // How many random draws were made so far.
  std::uint64_t draws() const { return state_->draws; }

 private:
  struct State {
    std::int64_t now;
    std::int64_t tick;
    std::uint64_t draws;
  };
  std::shared_ptr<State> state_;
  tessel_core::ids::ScopedSources scoped_;
};

}  // namespace tessel_test
