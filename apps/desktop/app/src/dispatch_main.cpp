// Headless front door to the command dispatcher, for tests and benchmarks: one JSON request per
// line on standard input, {"cmd": NAME, "args": {...}}, one answer per line on standard output,
// {"ok": VALUE} or {"err": VALUE}.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/dispatcher.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string out;
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out = R"({"err":"requête invalide"})";
    } else {
      const std::string name = request["cmd"].get<std::string>();
      static const nlohmann::json kEmpty = nlohmann::json::object();
      const nlohmann::json* args = request.contains("args") ? &request["args"] : &kEmpty;
      auto reply = orvanti_tessel_lib::dispatch({name, args});
      if (!reply) {
        out = R"({"err":)" +
              nlohmann::json(orvanti_tessel_lib::command_not_found_text(name))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
              "}";
      } else {
        out = std::string(reply->ok ? R"({"ok":)" : R"({"err":)") + reply->json + "}";
      }
    }
    std::cout << out << '\n' << std::flush;
  }
  return 0;
}
