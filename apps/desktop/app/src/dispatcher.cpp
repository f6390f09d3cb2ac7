#include "orvanti_tessel_lib/dispatcher.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <functional>

#include "orvanti_tessel_lib/commands.hpp"
#include "tessel_core/unicode.hpp"

namespace orvanti_tessel_lib {

namespace {

using nlohmann::json;

constexpr std::size_t kEchoedNameLength = 200;  // characters

// A name as the shell's failures echo it: its first 200 characters, then "…" when it is
// longer, so that a huge name does not come back whole. Names arrive as valid UTF-8.
std::string echoed(std::string_view name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!tessel_core::unicode::is_continuation_byte(name[i]) && characters++ == kEchoedNameLength) return std::string(name.substr(0, i)) + "…";
  }
  return std::string(name);
}

// The shell's own failure for an argument that cannot be read.
struct ArgumentFailure {
  std::string text;
};

class Arguments {
 public:
  Arguments(std::string_view command, const json* args) : command_(command), args_(args) {}

  std::expected<std::string, ArgumentFailure> text(const char* key) const {
    const json* v = find(key);
    if (v == nullptr) return std::unexpected(failure(key, "missing required key"));
    if (!v->is_string()) return std::unexpected(failure(key, "expected a string"));
    return v->get<std::string>();
  }

  std::expected<bool, ArgumentFailure> boolean(const char* key) const {
    const json* v = find(key);
    if (v == nullptr) return std::unexpected(failure(key, "missing required key"));
    if (!v->is_boolean()) return std::unexpected(failure(key, "expected a boolean"));
    return v->get<bool>();
  }

  std::expected<std::optional<std::string>, ArgumentFailure> optional_text(const char* key) const {
    if (args_ == nullptr) return std::unexpected(failure(key, "expected an argument object"));
    if (!args_->is_object()) return std::unexpected(failure(key, "expected an argument object"));
    auto it = args_->find(key);
    if (it == args_->end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(failure(key, "expected a string or null"));
    return std::optional<std::string>(it->get<std::string>());
  }

 private:
  // A missing key and null are the same to a required argument.
  const json* find(const char* key) const {
    if (args_ == nullptr || !args_->is_object()) return nullptr;
    auto it = args_->find(key);
    if (it == args_->end() || it->is_null()) return nullptr;
    return &*it;
  }

  ArgumentFailure failure(const char* key, const char* reason) const {
    return {fmt::format("invalid args `{}` for command `{}`: {}", key, echoed(command_), reason)};
  }

  std::string_view command_;
  const json* args_;
};

std::string as_json_string(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply failure(std::string_view text) { return {false, as_json_string(text)}; }

template <class T>
Reply answer(const CommandResult<T>& result) {
  if (!result) return failure(result.error().message);
  try {
    return {true, tessel_core::json::write(*result)};
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

template <class T>
Reply answer(const T& value) {
  return answer(CommandResult<T>(value));
}

// Reads the arguments in order; the first one that cannot be read answers the invoke.
#define TESSEL_ARG(var, expr)                         \
  auto var = (expr);                                  \
  if (!var) return failure(var.error().text)

using Handler = Reply (*)(const Arguments&);

struct Command {
  std::string_view name;
  Handler handler;
};

const std::array<Command, 17> kCommands{{
    {"overview", [](const Arguments&) { return answer(overview()); }},
    {"capability_list", [](const Arguments&) { return answer(capability_list()); }},
    {"eval_capability",
     [](const Arguments& a) {
       TESSEL_ARG(id, a.text("id"));
       TESSEL_ARG(scenario, a.text("scenario"));
       return answer(eval_capability(*id, *scenario));
     }},
    {"graph_for_capability",
     [](const Arguments& a) {
       TESSEL_ARG(id, a.text("id"));
       return answer(graph_for_capability(*id));
     }},
    {"velisse_explain",
     [](const Arguments& a) {
       TESSEL_ARG(subject_id, a.text("subject_id"));
       TESSEL_ARG(act, a.optional_text("act"));
       return answer(velisse_explain(*subject_id, *act));
     }},
    {"mission_sheet",
     [](const Arguments& a) {
       TESSEL_ARG(capability_id, a.text("capability_id"));
       return answer(mission_sheet(*capability_id));
     }},
    {"transmission_preview", [](const Arguments&) { return answer(transmission_preview()); }},
    {"transmission_export", [](const Arguments&) { return answer(transmission_export()); }},
    {"dossier_status", [](const Arguments&) { return answer(dossier_status()); }},
    {"demo_open", [](const Arguments&) { return answer(demo_open()); }},
    {"exercise_list", [](const Arguments&) { return answer(exercise_list()); }},
    {"exercise_draft_start",
     [](const Arguments& a) {
       TESSEL_ARG(capability_id, a.text("capability_id"));
       return answer(exercise_draft_start(*capability_id));
     }},
    {"exercise_signal",
     [](const Arguments& a) {
       TESSEL_ARG(run_id, a.text("run_id"));
       TESSEL_ARG(kind, a.text("kind"));
       TESSEL_ARG(note, a.text("note"));
       return answer(exercise_signal(*run_id, *kind, *note));
     }},
    {"exercise_complete",
     [](const Arguments& a) {
       TESSEL_ARG(run_id, a.text("run_id"));
       TESSEL_ARG(succeeded, a.boolean("succeeded"));
       TESSEL_ARG(verifier_note, a.text("verifier_note"));
       return answer(exercise_complete(*run_id, *succeeded, *verifier_note));
     }},
    {"exercise_interrupt",
     [](const Arguments& a) {
       TESSEL_ARG(run_id, a.text("run_id"));
       TESSEL_ARG(reason, a.text("reason"));
       return answer(exercise_interrupt(*run_id, *reason));
     }},
    {"exercise_resume",
     [](const Arguments& a) {
       TESSEL_ARG(run_id, a.text("run_id"));
       return answer(exercise_resume(*run_id));
     }},
    {"exercise_retry",
     [](const Arguments& a) {
       TESSEL_ARG(run_id, a.text("run_id"));
       TESSEL_ARG(situation, a.text("situation"));
       return answer(exercise_retry(*run_id, *situation));
     }},
}};

#undef TESSEL_ARG

}  // namespace

std::optional<Reply> dispatch(const Invoke& invoke) {
  for (const auto& command : kCommands) {
    if (command.name != invoke.name) continue;
    try {
      return command.handler(Arguments(command.name, invoke.args));
    } catch (const std::exception& e) {
      // An abnormal exit under the slot's lock has poisoned it; the page still gets one answer.
      return failure(e.what());
    } catch (...) {
      return failure("erreur inattendue");
    }
  }
  return std::nullopt;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("command {} not found", echoed(name));
}

}  // namespace orvanti_tessel_lib
