#pragma once

#include <string>
#include <variant>

namespace tessel_core {

// The domain error. Five cases, in this order; `text()` is what users see,
// `diagnostic()` is only printed when the error travels as another error's cause.
class CoreError {
 public:
  struct InvalidId {
    std::string text;
  };
  struct AiMayNotJudgeSuccess {};
  struct InvalidAuthorization {
    std::string reason;
  };
  struct IllegalTransition {
    std::string from;
    std::string to;
  };
  struct Msg {
    std::string message;
  };
  using Case = std::variant<InvalidId, AiMayNotJudgeSuccess, InvalidAuthorization, IllegalTransition, Msg>;

  CoreError(Case c) : case_(std::move(c)) {}  // NOLINT: implicit on purpose

  static CoreError invalid_id(std::string text) { return CoreError(InvalidId{std::move(text)}); }
  static CoreError ai_may_not_judge_success() { return CoreError(AiMayNotJudgeSuccess{}); }
  static CoreError invalid_authorization(std::string reason) {
    return CoreError(InvalidAuthorization{std::move(reason)});
  }
  static CoreError illegal_transition(std::string from, std::string to) {
    return CoreError(IllegalTransition{std::move(from), std::move(to)});
  }
  static CoreError msg(std::string message) { return CoreError(Msg{std::move(message)}); }

  const Case& value() const { return case_; }
  std::string text() const;
  std::string diagnostic() const;

  friend bool operator==(const CoreError& a, const CoreError& b) {
    return a.text() == b.text() && a.case_.index() == b.case_.index();
  }

 private:
  Case case_;
};

}  // namespace tessel_core
