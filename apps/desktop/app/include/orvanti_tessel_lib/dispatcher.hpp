#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orvanti_tessel_lib {

// What the shell hands over for one invoke: the command name and its payload, either the
// argument object the page passed or raw bytes (which no command with arguments accepts).
struct Invoke {
  std::string_view name;
  const nlohmann::json* args = nullptr;  // null for a raw byte payload
};

// The one answer of a handled invoke: a success value or a failure value, both as JSON text.
struct Reply {
  bool ok = false;
  std::string json;
};

// Handles the seventeen commands; any other name gives nothing (the shell answers not-found).
[[nodiscard]] std::optional<Reply> dispatch(const Invoke& invoke);

// The same, with the reply's JSON text appended to `out` (which may already hold the start of a
// reply line), so that a large value is written once, in place: whether it is a success value,
// or nothing, and `out` untouched, for a name the dispatcher does not handle.
[[nodiscard]] std::optional<bool> dispatch_into(const Invoke& invoke, std::string& out);

// The shell's own not-found failure for a name the dispatcher does not handle; it echoes the
// name's first 200 characters, then "…" when there are more.
[[nodiscard]] std::string command_not_found_text(std::string_view name);

}  // namespace orvanti_tessel_lib
