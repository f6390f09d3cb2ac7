#pragma once

#include <string>
#include <string_view>

namespace orvanti_tessel_lib {

// Answers one request text {"cmd": NAME, "args": {...}} with one reply line, {"ok": VALUE} or
// {"err": TEXT} (no line end). The window's bridge and the headless front door both speak
// through it, so the page and the tests see the same format. Never throws.
[[nodiscard]] std::string answer_request(std::string_view request_text) noexcept;

}  // namespace orvanti_tessel_lib
