/*
 * Finds a command by name in a fixed table, lets its handler read the arguments and run it, and
 * appends the outcome as JSON to a buffer that the caller owns. Success and failure values share
 * that buffer, and the returned boolean tells which was appended; an empty optional means that no
 * entry has the name and nothing was appended. Text already in the buffer is kept, because a value
 * abandoned part way is cut back to the length noted beforehand. dispatch offers the same path
 * with a buffer of its own.
 */
#include "orvanti_tessel_lib/dispatcher.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <functional>

#include "arguments.hpp"
#include "orvanti_tessel_lib/commands.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/try.hpp"

namespace orvanti_tessel_lib {

namespace {

// Appends the failure value; false, the reply's kind.
bool failure(std::string_view text, std::string& out) {
  out += as_json_string(text);
  return false;
}

// Appends the value's text, streamed into the caller's buffer so that a large reply is written
// once; true, or false with the failure appended instead.
template <class T>
bool answer(const T& value, std::string& out) {
  // The buffer may already hold the caller's text. With the six characters {"ok": in it, mark is
  // 6, and a value that throws after 500 more is cut back to those six before the failure is
  // appended.
  const std::size_t mark = out.size();
  try {
    tessel_core::json::Writer writer(out);
    tessel_core::json::Json<T>::stream(writer, value);
    return true;
  } catch (const std::exception& e) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    throw;  // under the fuzzer, a value that cannot be written is the fault to report
#endif
    out.resize(mark);
    return failure(e.what(), out);
  }
}

// Overload resolution prefers this more specialised form for a CommandResult. It peels off the
// error and passes the plain value to the overload above, so a success holding an empty optional,
// as from mission_sheet, is still written as a success.
template <class T>
bool answer(const CommandResult<T>& result, std::string& out) {
  if (!result) return failure(result.error().message, out);
  return answer(*result, out);
}

// Whether the command succeeded, its reply appended to the output, or the first of its
// arguments, read in order, that could not be read.
using Handled = std::expected<bool, ArgumentFailure>;
using Handler = Handled (*)(const Arguments&, std::string& out);

struct Command {
  std::string_view name;
  // A plain function pointer: the lambdas in the table can convert to it only while they capture
  // nothing.
  Handler handler;
};

// The size must equal the number of entries. One entry too many does not compile, but one too few
// leaves an element with an empty name and a null handler, which a request with an empty name
// would match and call.
const std::array<Command, 17> kCommands{{
    {"overview", [](const Arguments&, std::string& out) -> Handled { return answer(overview(), out); }},
    {"capability_list", [](const Arguments&, std::string& out) -> Handled { return answer(capability_list(), out); }},
    {"eval_capability",
     [](const Arguments& a, std::string& out) -> Handled {
       // Each TESSEL_TRY leaves the handler at the first unreadable argument, so the order of
       // these lines decides which failure is answered when several are bad.
       const auto id = TESSEL_TRY(a.text("id"));
       const auto scenario = TESSEL_TRY(a.text("scenario"));
       return answer(eval_capability(id, scenario), out);
     }},
    {"graph_for_capability",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto id = TESSEL_TRY(a.text("id"));
       return answer(graph_for_capability(id), out);
     }},
    {"velisse_explain",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto subject_id = TESSEL_TRY(a.text("subject_id"));
       // The act may be left out; an empty optional travels on to act_of, which takes it as
       // explain.
       const auto act = TESSEL_TRY(a.optional_text("act"));
       return answer(velisse_explain(subject_id, act), out);
     }},
    {"mission_sheet",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto capability_id = TESSEL_TRY(a.text("capability_id"));
       return answer(mission_sheet(capability_id), out);
     }},
    {"transmission_preview",
     [](const Arguments&, std::string& out) -> Handled { return answer(transmission_preview(), out); }},
    {"transmission_export",
     [](const Arguments&, std::string& out) -> Handled { return answer(transmission_export(), out); }},
    {"dossier_status", [](const Arguments&, std::string& out) -> Handled { return answer(dossier_status(), out); }},
    {"demo_open", [](const Arguments&, std::string& out) -> Handled { return answer(demo_open(), out); }},
    {"exercise_list", [](const Arguments&, std::string& out) -> Handled { return answer(exercise_list(), out); }},
    {"exercise_draft_start",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto capability_id = TESSEL_TRY(a.text("capability_id"));
       return answer(exercise_draft_start(capability_id), out);
     }},
    {"exercise_signal",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto run_id = TESSEL_TRY(a.text("run_id"));
       const auto kind = TESSEL_TRY(a.text("kind"));
       const auto note = TESSEL_TRY(a.text("note"));
       return answer(exercise_signal(run_id, kind, note), out);
     }},
    {"exercise_complete",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto run_id = TESSEL_TRY(a.text("run_id"));
       const auto succeeded = TESSEL_TRY(a.boolean("succeeded"));
       const auto verifier_note = TESSEL_TRY(a.text("verifier_note"));
       return answer(exercise_complete(run_id, succeeded, verifier_note), out);
     }},
    {"exercise_interrupt",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto run_id = TESSEL_TRY(a.text("run_id"));
       const auto reason = TESSEL_TRY(a.text("reason"));
       return answer(exercise_interrupt(run_id, reason), out);
     }},
    {"exercise_resume",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto run_id = TESSEL_TRY(a.text("run_id"));
       return answer(exercise_resume(run_id), out);
     }},
    {"exercise_retry",
     [](const Arguments& a, std::string& out) -> Handled {
       const auto run_id = TESSEL_TRY(a.text("run_id"));
       const auto situation = TESSEL_TRY(a.text("situation"));
       return answer(exercise_retry(run_id, situation), out);
     }},
}};

}  // namespace

std::optional<bool> dispatch_into(const Invoke& invoke, std::string& out) {
  for (const auto& command : kCommands) {
    if (command.name != invoke.name) continue;
    // Taken before the handler runs, so that the catch blocks can drop whatever it had appended
    // and the reply holds a single value.
    const std::size_t mark = out.size();
    try {
      const Handled handled = command.handler(Arguments(command.name, invoke.args), out);
      // Only an argument failure arrives here; a command's own failure is already in the buffer,
      // with false as the handled value. No cut back to mark is needed, since the handlers read
      // their arguments before appending.
      if (!handled) return failure(handled.error().text, out);
      return *handled;
    } catch (const std::exception& e) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
      throw;  // under the fuzzer, an exception that got this far is the fault to report
#endif
      // An abnormal exit under the slot's lock has poisoned it; the page still gets one answer.
      out.resize(mark);
      return failure(e.what(), out);
    } catch (...) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
      throw;
#endif
      out.resize(mark);
      return failure("erreur inattendue", out);
    }
  }
  return std::nullopt;
}

std::optional<Reply> dispatch(const Invoke& invoke) {
  Reply reply;
  const auto ok = dispatch_into(invoke, reply.json);
  // This tests whether the name was found, not whether the command succeeded: a failed command
  // gives an optional holding false and still yields a reply.
  if (!ok) return std::nullopt;
  reply.ok = *ok;
  return reply;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("command {} not found", echoed(name)); }

}  // namespace orvanti_tessel_lib
