#pragma once

// The JSON types that the records name: free-form values, the compact text of a value, the
// result of a read, and the declaration of a record's JSON form. Light on purpose, so that the
// record headers can name them: the reader and the writer are in json.hpp, and each record's
// field table in its module's JSON source file, the one place where its form is compiled.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace tessel_core::json {

using Value = nlohmann::json;  // free-form: keys in ascending byte order

class Reader;
class Writer;

// A type's JSON form: static bool read(Reader&, T&); static void stream(Writer&, const T&).
template <class T, class Enable = void>
struct Json;

// A type's JSON words, in declaration order: static constexpr std::array<std::string_view, N> names.
template <class E>
struct EnumTraits;

struct ReadError {
  std::string message;  // includes " at line L column C" when read from text
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// A free-form value held as its compact text: the very bytes that writing the value gives (keys
// in byte order, no white space, non-ASCII as it is). Journal payloads are held so: the dossier
// holds tens of thousands, which are only ever stored and sent on, so a tree per payload would be
// built and walked for nothing.
class CompactText {
 public:
  CompactText() : text_("null") {}
  // Invalid UTF-8 in a string throws what writing the value throws for it.
  explicit CompactText(const Value& value);

  // A text already in compact form is kept as it is; any other is read and written again. Fails
  // exactly as reading the text as a Value fails.
  [[nodiscard]] static ReadResult<CompactText> parse(std::string_view text);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] Value value() const;

  friend bool operator==(const CompactText&, const CompactText&) = default;

 private:
  struct Checked {};
  CompactText(Checked, std::string_view text) : text_(text) {}
  std::string text_;
};

}  // namespace tessel_core::json

// Declares the JSON form of a record, defined once in its module's JSON source file (`read` for
// the records that are read). At global scope, after the record.
#define TESSEL_JSON_FORM(T)                                         \
  template <>                                                       \
  struct tessel_core::json::Json<T> {                               \
    static bool read(::tessel_core::json::Reader& r, T& out);       \
    static void stream(::tessel_core::json::Writer& w, const T& v); \
  }
