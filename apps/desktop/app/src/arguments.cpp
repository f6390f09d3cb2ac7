/*
 * Reads a command's arguments from its JSON object and returns a bad one as a failure text instead
 * of throwing. The required readers share one lookup that treats a missing key, null and an
 * unusable object alike, while the optional reader looks for itself because it must tell these
 * apart.
 */
#include "arguments.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel_core/unicode.hpp"

namespace orvanti_tessel_lib {

namespace {

using nlohmann::json;

constexpr std::size_t kEchoedNameLength = 200;  // characters

}  // namespace

std::string echoed(std::string_view name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only bytes that start a character are counted, so the cut never falls inside one. A name of
    // 200 characters comes back whole; at the start of the 201st, the bytes before it are returned
    // with the ellipsis.
    if (!tessel_core::unicode::is_continuation_byte(name[i]) && characters++ == kEchoedNameLength)
      return std::string(name.substr(0, i)) + "…";
  }
  return std::string(name);
}

std::string as_json_string(std::string_view text) {
  // The default error handler would throw on invalid UTF-8.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<std::string, ArgumentFailure> Arguments::text(const char* key) const {
  const json* v = find(key);
  if (v == nullptr) return std::unexpected(failure(key, "missing required key"));
  if (!v->is_string()) return std::unexpected(failure(key, "expected a string"));
  return v->get<std::string>();
}

std::expected<bool, ArgumentFailure> Arguments::boolean(const char* key) const {
  const json* v = find(key);
  if (v == nullptr) return std::unexpected(failure(key, "missing required key"));
  if (!v->is_boolean()) return std::unexpected(failure(key, "expected a boolean"));
  return v->get<bool>();
}

std::expected<std::optional<std::string>, ArgumentFailure> Arguments::optional_text(const char* key) const {
  // An unusable object must fail here, or it would pass for an argument left out.
  if (args_ == nullptr) return std::unexpected(failure(key, "expected an argument object"));
  if (!args_->is_object()) return std::unexpected(failure(key, "expected an argument object"));
  auto it = args_->find(key);
  if (it == args_->end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(failure(key, "expected a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}

const json* Arguments::find(const char* key) const {
  if (args_ == nullptr || !args_->is_object()) return nullptr;
  auto it = args_->find(key);
  if (it == args_->end() || it->is_null()) return nullptr;
  // Points into the request's own JSON, so it is valid only as long as that object lives
  // unchanged.
  return &*it;
}

ArgumentFailure Arguments::failure(const char* key, const char* reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, echoed(command_), reason)};
}

}  // namespace orvanti_tessel_lib
