// The dispatcher is the page's one way into the native side: any command name with any argument
// payload, in any order, must get one well-formed reply, and no command may crash, leak, hang or
// let an exception escape (this build lets one through the dispatcher instead of answering it).
// Each input is up to eight lines, each a command name, a blank and its argument text, run
// against the demo dossier put back to its first state before the input. Whatever an exercise
// command wrote, the dossier must read again afterwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch_harness.hpp"
#include "record_kinds.hpp"
#include "tessel_core/unicode.hpp"
#include "tessel_core/json.hpp"

namespace {

constexpr int kMaxLines = 8;

tessel_fuzz::DispatchHarness& harness() {
  static tessel_fuzz::DispatchHarness instance;
  return instance;
}

void check_reply(std::string_view name, const orvanti_tessel_lib::Reply& reply) {
  if (reply.ok) {
    if (!nlohmann::json::accept(reply.json)) tessel_fuzz::fault("success reply is no JSON", reply.json);
    return;
  }
  const auto value = nlohmann::json::parse(reply.json, nullptr, false);
  if (!value.is_string()) tessel_fuzz::fault("failure reply is no JSON string", reply.json);
  if (value.get_ref<const std::string&>().empty()) tessel_fuzz::fault("failure without text", name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = harness();
  h.reset();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bool wrote = false;
  for (int n = 0; n < kMaxLines && !rest.empty(); ++n) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    auto ran = h.run_line(line);
    if (!ran) continue;
    if (ran->reply) {
      check_reply(ran->name, *ran->reply);
      wrote = wrote || (ran->reply->ok && ran->name.starts_with("exercise_") && ran->name != "exercise_list");
    } else if (!tessel_core::unicode::valid_utf8(orvanti_tessel_lib::command_not_found_text(ran->name))) {
      tessel_fuzz::fault("not-found text is not valid UTF-8", ran->name);
    }
  }
  if (!wrote) return 0;
  for (const char* reader : {"overview", "exercise_list"}) {
    auto ran = h.run_line(reader);
    if (!ran->reply->ok) tessel_fuzz::fault(std::string(reader) + " fails after the input", ran->reply->json);
  }
  return 0;
}
