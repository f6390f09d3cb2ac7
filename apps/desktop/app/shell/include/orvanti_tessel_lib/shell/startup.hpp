#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "orvanti_tessel_lib/shell/context.hpp"

namespace orvanti_tessel_lib::shell {

inline constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

// Why the start-up thread gave no context: it could not be created, or it failed.
struct StartupFailure {
  enum class Kind { thread_not_created, context_failed } kind;
  std::string message;
};

// Builds the application context on a new thread with the given stack and waits for it at once.
[[nodiscard]] std::expected<AppContext, StartupFailure> build_context_on_startup_thread(
    AssetStore assets, std::size_t stack_size = kStartupStackSize);

}  // namespace orvanti_tessel_lib::shell
