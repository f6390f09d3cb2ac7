#pragma once

// The records the dossier reads back from its database, one reader each, for the record fuzzer
// (its first input byte picks the reader) and the seed generator (which writes demo records).

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_fuzz {

// Stops the run with the text that shows the fault: libFuzzer keeps the input that got here.
[[noreturn]] inline void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fault: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Whether `text` ends with `word` followed by a decimal number; drops both from `text`.
inline bool take_number_after(std::string_view& text, std::string_view word) {
  std::size_t digits = 0;
  while (digits < text.size() && text[text.size() - 1 - digits] >= '0' && text[text.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_suffix(digits);
  if (!text.ends_with(word)) return false;
  text.remove_suffix(word.size());
  return true;
}

// A refusal names where the text went wrong and is valid UTF-8, since the page shows it.
inline void check_refusal(const tessel_core::json::ReadError& error) {
  if (!tessel_core::unicode::valid_utf8(error.message)) fault("refusal is not valid UTF-8", error.message);
  std::string_view rest = error.message;
  if (!take_number_after(rest, " column ") || !take_number_after(rest, " at line ") || rest.empty()) {
    fault("refusal without its position", error.message);
  }
}

// Whatever is read writes back to a text that reads as the same value and writes the same bytes.
template <class T>
void check_read(std::string_view text, tessel_core::json::ReadResult<T> (*read)(std::string_view)) {
  auto first = read(text);
  if (!first) {
    check_refusal(first.error());
    return;
  }
  const std::string written = tessel_core::json::write(*first);
  auto again = read(written);
  if (!again) fault("written text refused: " + again.error().message, written);
  if (!(*again == *first)) fault("written text reads as another value", written);
  if (tessel_core::json::write(*again) != written) fault("second writing differs", written);
}

template <class T>
tessel_core::json::ReadResult<T> generic_read(std::string_view text) {
  return tessel_core::json::read<T>(text);
}

struct RecordKind {
  std::string_view name;
  void (*check)(std::string_view text);
};

namespace ex = tessel_core::exercise;
namespace ty = tessel_core::types;

// Entity payloads, exercise contracts and outcomes, event payloads (any value) and the sheet's
// text lists. The order is the meaning of the fuzzer's first byte: append, never reorder.
inline constexpr std::array<RecordKind, 12> kRecordKinds{{
    {"capability", [](std::string_view t) { check_read<ty::Capability>(t, &ty::Capability::deserialize); }},
    {"role", [](std::string_view t) { check_read<ty::Role>(t, &ty::Role::deserialize); }},
    {"know_how", [](std::string_view t) { check_read<ty::KnowHow>(t, &ty::KnowHow::deserialize); }},
    {"digital_asset", [](std::string_view t) { check_read<ty::DigitalAsset>(t, &ty::DigitalAsset::deserialize); }},
    {"technical_dependency",
     [](std::string_view t) { check_read<ty::TechnicalDependency>(t, &ty::TechnicalDependency::deserialize); }},
    {"document", [](std::string_view t) { check_read<ty::Document>(t, &ty::Document::deserialize); }},
    {"source", [](std::string_view t) { check_read<ty::Source>(t, &ty::Source::deserialize); }},
    {"proof", [](std::string_view t) { check_read<ty::Proof>(t, &ty::Proof::deserialize); }},
    {"contract",
     [](std::string_view t) {
       check_read<ex::ExerciseContract>(t, &ex::ExerciseContract::deserialize);
       // No stored contract may come back letting the AI judge success; its hash must compute.
       if (auto contract = ex::ExerciseContract::deserialize(t)) {
         if (contract->allowed_assistance.ai_may_judge_success) fault("a contract lets the AI judge success", t);
         (void)contract->compute_parameters_hash();
       }
     }},
    {"outcome", [](std::string_view t) { check_read<ex::ExerciseOutcome>(t, &ex::ExerciseOutcome::deserialize); }},
    {"event_payload",
     [](std::string_view t) {
       namespace json = tessel_core::json;
       check_read<json::CompactText>(t, &json::CompactText::parse);
       // Kept as it is or rewritten, a payload is the text of the value read, or the reader's refusal.
       const auto compact = json::CompactText::parse(t);
       const auto value = generic_read<json::Value>(t);
       if (compact.has_value() != value.has_value()) fault("a payload and its value are read apart", t);
       if (!value && !(compact.error() == value.error())) fault("a payload is refused in other words", t);
       if (value && compact->text() != json::write(*value)) fault("a payload is not its value's text", t);
     }},
    {"text_list",
     [](std::string_view t) { check_read<std::vector<std::string>>(t, &generic_read<std::vector<std::string>>); }},
}};

}  // namespace tessel_fuzz
