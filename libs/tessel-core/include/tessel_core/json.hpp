#pragma once

// The JSON form of records, both directions.
//
// Writing is one streaming writer driven by the field tables: it appends the compact text
// (fields in declaration order) straight to the output, for texts and replies. Reading goes
// through our own pull reader: its messages, positions, duplicate and unknown key checks, number
// classes and depth limit are part of what users see, and a DOM parser cannot report them.
//
// A type takes part by specialising `Json<T>` (custom form), `RecordTraits<T>` (a field table)
// or `EnumTraits<T>` (its JSON words in declaration order). A record of a public header declares
// its form there with TESSEL_JSON_FORM and defines it, from its field table, in its module's JSON
// source file with TESSEL_JSON_RECORD: the tables and what they expand to are compiled once.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/try.hpp"

namespace tessel_core::json {

// ---------------------------------------------------------------------------------------------
// Pull reader over one text. Every reading primitive returns false once an error is recorded;
// the first error wins and later ones are ignored.
class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

  // Whitespace is blank, tab, line feed and carriage return only.
  void skip_ws() {
    while (cur_ != end_ && (*cur_ == ' ' || *cur_ == '\n' || *cur_ == '\t' || *cur_ == '\r')) ++cur_;
  }
  // Next significant byte after whitespace, or -1 at the end of the text.
  int peek() {
    skip_ws();
    return cur_ == end_ ? -1 : static_cast<unsigned char>(*cur_);
  }
  void bump() { ++cur_; }
  bool at_end() { return peek() == -1; }

  // Records an error at the current position and returns false.
  bool fail(std::string_view message);
  bool failed() const { return failed_; }
  ReadError error() const { return ReadError{message_}; }

  // Depth accounting for objects and arrays: at most 127 levels.
  bool enter();
  void leave() { --depth_; }

  // --- object and array walking, for custom forms ------------------------------------------
  // After '{' was consumed: reads keys one by one. Returns false on error; sets `done` when
  // the closing brace was consumed. `first` must be true for the first call.
  bool next_key(bool& first, bool& done, std::string& key);
  // The same, with the key seen in place in the text; only a key with escapes is decoded, into
  // `scratch`. `key` is valid until the next call.
  bool next_key(bool& first, bool& done, std::string& scratch, std::string_view& key);
  // The same, knowing which key most likely comes next: in compact text, a key that is exactly
  // `likely` is seen by one comparison, and `key` then points into `likely` itself. `likely` must be plain
  // ASCII without quote, backslash or control character (a field name).
  bool next_key(bool& first, bool& done, std::string_view likely, std::string& scratch, std::string_view& key);
  // After '[' was consumed: positions on the next element. Sets `done` when ']' was consumed.
  bool next_element(bool& first, bool& done);

  // --- values -------------------------------------------------------------------------------
  bool read_string(std::string& out);
  // A string seen in place in the text; only one with escapes is decoded, into `scratch`.
  bool read_string(std::string& scratch, std::string_view& out);
  bool read_bool(bool& out);
  bool read_i64(std::int64_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_null();  // true when null was read; false (without error) when the next value is not null
  bool skip_value();
  bool read_value(Value& out);

  // Fails with "invalid type: {found}, expected {what}" describing the value at the cursor.
  bool invalid_type(std::string_view what);
  // Fails with "invalid length {count}, expected {what}".
  bool invalid_length(std::size_t count, std::string_view what);
  // After the last expected element of a fixed-length array: ']' or the trailing errors.
  bool end_fixed_array();
  // After the value of an object that holds exactly one key: its closing brace, and the object left.
  bool end_single_key_object();
  // After the top-level value: only whitespace may follow.
  bool finish();

 private:
  enum class NumberClass { Unsigned, Signed, Float };
  struct Number {
    NumberClass cls;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  bool parse_number(Number& out);
  bool parse_string_raw(std::string& out);
  bool parse_string_in_place(std::string& scratch, std::string_view& out);
  bool next_member(bool& first, bool& done, char close, const char* eof_message);
  bool key_start(bool& first, bool& done);
  bool expect_colon();
  std::string describe_number(const Number& n) const;

  const char* begin_;
  const char* cur_;
  const char* end_;
  int depth_ = 0;
  bool failed_ = false;
  std::string message_;
};

// ---------------------------------------------------------------------------------------------
// Streaming writer: compact text, non-ASCII unescaped, byte for byte what nlohmann's `dump()`
// gives for the same value (an ordered_json tree of the record). The separators are the
// writer's own: open a container, then name each member with key() or announce each element
// with item().
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  // Names are field names, enum words and identifiers: words, see word().
  void key(std::string_view name) {
    item();
    word(name);
    out_ += ':';
  }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void item() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void end_array() { close(']'); }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void integer(std::int64_t n);
  void integer(std::uint64_t n);
  // Invalid UTF-8 throws what `dump()` throws for it.
  void string(std::string_view s);
  // A text of printable ASCII without quote or backslash, which has nothing to escape: written
  // as it is, without the scan that string() makes.
  void word(std::string_view s) {
    out_ += '"';
    out_ += s;
    out_ += '"';
  }
  void value(const Value& v);
  void value(const CompactText& v) { out_ += v.text(); }

 private:
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;  // the enclosing container holds this one now
  }

  std::string& out_;
  bool first_ = true;
};

// ---------------------------------------------------------------------------------------------
// Traits: Json<T> and EnumTraits<E> are declared in json_types.hpp.
template <class T>
struct RecordTraits;  // name, deny_unknown, fields()

template <class T>
struct FieldDef {
  std::string_view name;
  bool optional;  // may be absent from the object form: keeps its default value
  bool (*read)(Reader&, T&);
  void (*stream)(Writer&, const T&);
};

template <class T, class = void>
struct is_enum_json : std::false_type {};
template <class T>
struct is_enum_json<T, std::void_t<decltype(EnumTraits<T>::names)>> : std::true_type {};
template <class T, class = void>
struct is_record_json : std::false_type {};
template <class T>
struct is_record_json<T, std::void_t<decltype(RecordTraits<T>::fields())>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

namespace detail {
template <auto Member>
struct MemberOf;
template <class C, class M, M C::* P>
struct MemberOf<P> {
  using Class = C;
  using Type = M;
};
// "one name alone; two joined by ' or '; three or more after 'one of '".
std::string format_names(std::span<const std::string_view> names);
}  // namespace detail

// One row of a field table: `field<&Capability::name>("name")`. Optional members may be absent.
template <auto Member>
constexpr FieldDef<typename detail::MemberOf<Member>::Class> field(std::string_view name) {
  using C = typename detail::MemberOf<Member>::Class;
  using M = typename detail::MemberOf<Member>::Type;
  return FieldDef<C>{name, is_optional<M>::value, [](Reader& r, C& c) { return Json<M>::read(r, c.*Member); },
                     [](Writer& w, const C& c) { Json<M>::stream(w, c.*Member); }};
}

// A row of the table of a record that is written only, for a custom form: no reader.
template <class T>
struct WrittenField {
  std::string_view name;
  void (*stream)(Writer&, const T&);
};

template <auto Member>
constexpr WrittenField<typename detail::MemberOf<Member>::Class> written_field(std::string_view name) {
  using C = typename detail::MemberOf<Member>::Class;
  using M = typename detail::MemberOf<Member>::Type;
  return WrittenField<C>{name, [](Writer& w, const C& c) { Json<M>::stream(w, c.*Member); }};
}

// A field that keeps its default value when absent, for the few records that give one.
template <auto Member>
constexpr FieldDef<typename detail::MemberOf<Member>::Class> field_with_default(std::string_view name) {
  auto f = field<Member>(name);
  f.optional = true;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Public entry points.

// Reads one value of T that must fill the whole text.
template <class T>
ReadResult<T> read(std::string_view text) {
  Reader r(text);
  T out{};
  if (!Json<T>::read(r, out) || !r.finish()) return std::unexpected(r.error());
  return out;
}

// Compact text, non-ASCII unescaped. Texts must be valid UTF-8 (checked where they enter).
template <class T>
std::string write(const T& v) {
  std::string out;
  Writer w(out);
  Json<T>::stream(w, v);
  return out;
}

// Reads an enumeration from an in-memory value (no position in the messages).
ReadResult<std::size_t> enum_index_from_value(const Value& v, std::span<const std::string_view> names);
template <class E>
ReadResult<E> enum_from_value(const Value& v) {
  const std::size_t index = TESSEL_TRY(enum_index_from_value(v, EnumTraits<E>::names));
  return static_cast<E>(index);
}

template <class E>
std::string_view enum_word(E e) {
  return EnumTraits<E>::names[static_cast<std::size_t>(e)];
}

// ---------------------------------------------------------------------------------------------
// Generic record and enumeration reading.
bool read_enum_index(Reader& r, std::span<const std::string_view> names, std::size_t& out);

template <class T>
bool read_record(Reader& r, T& out) {
  using Traits = RecordTraits<T>;
  const auto fields = Traits::fields();
  auto what = [] { return std::string("struct ") + std::string(Traits::name); };
  int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    r.bump();
    std::uint64_t seen = 0;
    bool first = true;
    bool done = false;
    std::string scratch;
    std::string_view key;
    // The writers give the fields in table order: the one after the last key read is tried first.
    std::size_t next = 0;
    while (true) {
      std::size_t i = fields.size();
      if (next < fields.size()) {
        const std::string_view likely = fields[next].name;
        if (!r.next_key(first, done, likely, scratch, key)) return false;
        if (key.data() == likely.data()) i = next;
      } else if (!r.next_key(first, done, scratch, key)) {
        return false;
      }
      if (done) break;
      if (i == fields.size()) {
        i = 0;
        while (i < fields.size() && fields[i].name != key) ++i;
      }
      if (i == fields.size()) {
        if constexpr (Traits::deny_unknown) {
          std::vector<std::string_view> names;
          for (const auto& f : fields) names.push_back(f.name);
          return r.fail("unknown field `" + std::string(key) + "`, expected " + detail::format_names(names));
        } else {
          if (!r.skip_value()) return false;
          continue;
        }
      }
      if (seen & (std::uint64_t{1} << i)) return r.fail("duplicate field `" + std::string(key) + "`");
      seen |= std::uint64_t{1} << i;
      next = i + 1;
      if (!fields[i].read(r, out)) return false;
    }
    r.leave();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!(seen & (std::uint64_t{1} << i)) && !fields[i].optional) {
        return r.fail("missing field `" + std::string(fields[i].name) + "`");
      }
    }
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.bump();
    bool first = true;
    bool done = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!r.next_element(first, done)) return false;
      if (done) return r.invalid_length(i, what() + " with " + std::to_string(fields.size()) + " elements");
      if (!fields[i].read(r, out)) return false;
    }
    if (!r.end_fixed_array()) return false;
    r.leave();
    return true;
  }
  if (c == -1) return r.fail("EOF while parsing a value");
  return r.invalid_type(what());
}

// The members of a field table: any table whose rows have `name` and `stream` (a record's
// FieldDef, or a WrittenField of a record that is only written).
template <class T, class Fields>
void stream_members(Writer& w, const T& v, const Fields& fields) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.name);
    f.stream(w, v);
  }
  w.end_object();
}

template <class T>
void stream_record(Writer& w, const T& v) {
  stream_members(w, v, RecordTraits<T>::fields());
}

template <class T>
void stream_list(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) {
    w.item();
    Json<T>::stream(w, item);
  }
  w.end_array();
}

// ---------------------------------------------------------------------------------------------
// Built-in forms.
template <>
struct Json<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void stream(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Json<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void stream(Writer& w, bool v) { w.boolean(v); }
};
template <>
struct Json<std::int64_t> {
  static bool read(Reader& r, std::int64_t& out) { return r.read_i64(out); }
  static void stream(Writer& w, std::int64_t v) { w.integer(v); }
};
template <>
struct Json<std::uint32_t> {
  static bool read(Reader& r, std::uint32_t& out) { return r.read_u32(out); }
  static void stream(Writer& w, std::uint32_t v) { w.integer(std::uint64_t{v}); }
};
template <>
struct Json<Value> {
  static bool read(Reader& r, Value& out) { return r.read_value(out); }
  static void stream(Writer& w, const Value& v) { w.value(v); }
};
template <>
struct Json<CompactText> {
  static bool read(Reader& r, CompactText& out);
  static void stream(Writer& w, const CompactText& v) { w.value(v); }
};
template <class Tag>
struct Json<ids::BasicId<Tag>> {
  static bool read(Reader& r, ids::BasicId<Tag>& out) {
    std::string scratch;
    std::string_view text;
    if (!r.read_string(scratch, text)) return false;
    auto id = ids::BasicId<Tag>::parse(text);
    if (!id) return r.fail(id.error().text());
    out = *id;
    return true;
  }
  static void stream(Writer& w, const ids::BasicId<Tag>& v) { w.word(v.view()); }
};
template <class T>
struct Json<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    if (r.read_null()) {
      out.reset();
      return true;
    }
    if (r.failed()) return false;
    out.emplace();
    return Json<T>::read(r, *out);
  }
  static void stream(Writer& w, const std::optional<T>& v) {
    if (v) {
      Json<T>::stream(w, *v);
    } else {
      w.null();
    }
  }
};
template <class T>
struct Json<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    int c = r.peek();
    if (c != '[') {
      if (c == -1) return r.fail("EOF while parsing a value");
      return r.invalid_type("a sequence");
    }
    if (!r.enter()) return false;
    r.bump();
    out.clear();
    bool first = true;
    bool done = false;
    while (true) {
      if (!r.next_element(first, done)) return false;
      if (done) break;
      T item{};
      if (!Json<T>::read(r, item)) return false;
      out.push_back(std::move(item));
    }
    r.leave();
    return true;
  }
  static void stream(Writer& w, const std::vector<T>& v) { stream_list(w, v); }
};
template <class E>
struct Json<E, std::enable_if_t<is_enum_json<E>::value>> {
  static bool read(Reader& r, E& out) {
    std::size_t index = 0;
    if (!read_enum_index(r, EnumTraits<E>::names, index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static void stream(Writer& w, E v) { w.word(enum_word(v)); }
};
template <class T>
struct Json<T, std::enable_if_t<is_record_json<T>::value>> {
  static bool read(Reader& r, T& out) { return read_record(r, out); }
  static void stream(Writer& w, const T& v) { stream_record(w, v); }
};

}  // namespace tessel_core::json

// Defines the JSON form that TESSEL_JSON_FORM declared, from the record's field table. Inside
// namespace tessel_core::json.
#define TESSEL_JSON_RECORD(T)                                           \
  bool Json<T>::read(Reader& r, T& out) { return read_record(r, out); } \
  void Json<T>::stream(Writer& w, const T& v) { stream_record(w, v); }
