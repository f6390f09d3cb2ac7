#pragma once

#include <expected>
#include <string>

#include "orvanti_tessel_lib/shell/context.hpp"

namespace orvanti_tessel_lib::shell {

// Starts the toolkit, opens the window on the page and runs the event loop on the calling thread
// until the window is closed. The error is the reason the window could not start.
[[nodiscard]] std::expected<void, std::string> run_window(const AppContext& context);

}  // namespace orvanti_tessel_lib::shell
