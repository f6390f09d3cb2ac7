/*
 * Turns one request text into one complete JSON answer. The text is checked and parsed, its name
 * and arguments go to dispatch_into, and the appended value is closed as an ok object or rewrapped
 * as an err object. Malformed requests are answered without reaching the dispatcher, and
 * exceptions become a fixed answer.
 */
#include "orvanti_tessel_lib/request.hpp"

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/dispatcher.hpp"

namespace orvanti_tessel_lib {

namespace {

using nlohmann::json;

constexpr std::string_view kInvalidRequest = R"({"err":"requête invalide"})";
constexpr std::string_view kSuccessStart = R"({"ok":)";

std::string failure_line(std::string_view value_json) {
  std::string line(R"({"err":)");
  line.append(value_json);
  line.push_back('}');
  return line;
}

std::string answer(std::string_view request_text) {
  // The parser would stop at a NUL byte and answer the part before it.
  if (request_text.find('\0') != std::string_view::npos) return std::string(kInvalidRequest);
  // With exceptions switched off, a syntax error yields a discarded value, which the next line
  // tests.
  const json request = json::parse(request_text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return std::string(kInvalidRequest);
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return std::string(kInvalidRequest);

  const std::string& name = cmd->get_ref<const std::string&>();
  static const json kNoArguments = json::object();
  const auto args = request.find("args");
  const json* payload = args == request.end() ? &kNoArguments : &*args;

  // A success value is streamed straight after the line's start: the reply is written once.
  std::string line(kSuccessStart);
  if (const auto ok = dispatch_into({name, payload}, line)) {
    // The line begins as a success, so a failure is rebuilt: {"ok":"x" loses its first six
    // characters and becomes {"err":"x"}.
    if (!*ok) return failure_line(std::string_view(line).substr(kSuccessStart.size()));
    line.push_back('}');
    return line;
  }
  const json not_found = command_not_found_text(name);
  // The replace handler substitutes invalid UTF-8, on which the default one would throw.
  return failure_line(not_found.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::string answer_request(std::string_view request_text) noexcept {
  try {
    return answer(request_text);
  } catch (...) {
    return R"({"err":"erreur inattendue"})";
  }
}

}  // namespace orvanti_tessel_lib
