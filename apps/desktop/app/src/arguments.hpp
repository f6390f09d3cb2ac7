#pragma once

// The JSON side of one command call: its arguments read from the request's argument object, and
// the texts of its failures. Apart from the dispatcher, so that the table of commands is compiled
// without the JSON library.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orvanti_tessel_lib {

// A name as the shell's failures echo it: its first 200 characters, then "…" when it is
// longer, so that a huge name does not come back whole. Names arrive as valid UTF-8.
[[nodiscard]] std::string echoed(std::string_view name);

// A text as a JSON string, invalid UTF-8 replaced.
[[nodiscard]] std::string as_json_string(std::string_view text);

// The shell's own failure for an argument that cannot be read.
struct ArgumentFailure {
  std::string text;
};

class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json* args) : command_(command), args_(args) {}

  [[nodiscard]] std::expected<std::string, ArgumentFailure> text(const char* key) const;
  [[nodiscard]] std::expected<bool, ArgumentFailure> boolean(const char* key) const;
  [[nodiscard]] std::expected<std::optional<std::string>, ArgumentFailure> optional_text(const char* key) const;

 private:
  // A missing key and null are the same to a required argument.
  [[nodiscard]] const nlohmann::json* find(const char* key) const;
  [[nodiscard]] ArgumentFailure failure(const char* key, const char* reason) const;

  std::string_view command_;
  const nlohmann::json* args_;
};

}  // namespace orvanti_tessel_lib
