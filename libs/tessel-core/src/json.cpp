/*
 * Reads JSON text into typed values with positioned error messages, and writes values back as
 * compact text. A Reader moves one cursor over the text; each step consumes what it accepts, and
 * the first failure is latched, so that the false result can simply be passed up through the
 * callers. Containers are walked by calling enter, consuming the bracket, looping over next_key or
 * next_element until done, then leaving again. The writing side appends to a string by itself and
 * hands whatever it cannot write to the library's dump. CompactText stores text in the writer's
 * form: text already in that form is taken as it is, any other is read and rewritten.
 */
#include "tessel_core/json.hpp"

#include "tessel_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessel_core::json {

namespace {

// Deepest nesting of arrays and objects accepted: the 127th open container passes and the 128th
// fails. Reader and CompactCheck share the limit, so the fast check cannot accept a text that the
// reader would refuse for its depth.
constexpr int kMaxDepth = 127;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Keeps a whole float recognisable as a float in messages: 3.0 is formatted as "3" and becomes
// "3.0". Text with a point, an exponent or letters, such as "1e+20" or "nan", has a character
// outside the digits and stays as it is.
std::string describe_float(double f) {
  std::string text = fmt::format("{}", f);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", describe_float(v.get<double>()));
    case Value::value_t::string:
      return fmt::format("string {:?}", v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    // Objects land here, along with the library's remaining kinds of value, which JSON text cannot
    // produce.
    default:
      return "map";
  }
}

// Linear search giving the index of the first match. The size of the list means "not found", so
// callers compare with names.size() before using the result as an index.
std::size_t find_name(std::span<const std::string_view> names, std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return names.size();
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", text, detail::format_names(names));
}

// Takes digits of either case and gives -1 for anything else, which is why callers keep the result
// in a signed int and test it before shifting it in.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// --- string scanning, eight bytes at a time where the text is plain ASCII -----------

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Copying through memcpy allows a load from any address, aligned or not. The caller must have
// eight readable bytes at p.
std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether some byte of the word is below `n` (n at most 0x80).
constexpr std::uint64_t has_byte_below(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighBits; }
// A zero byte is the one value below 1. The subtraction borrows from the next higher byte, hence
// false marks above a true one: for w = 0x0100, byte 0 is zero and is marked, and the 0x01 above
// it becomes 0xFF after the borrow and is marked as well.
constexpr std::uint64_t has_zero_byte(std::uint64_t w) { return has_byte_below(w, 1); }

// The high bit of each byte of the word that ends a plain run of string text: a quote, a
// backslash, a control character, or the first byte of a multi-byte sequence. The lowest one set
// is exact; those above it may be false.
std::uint64_t string_stops(std::uint64_t w) {
  // XOR with a repeated character turns its occurrences into zero bytes, so the search for a quote
  // or a backslash becomes the zero-byte test. For a quote, 0x22 ^ 0x22 is 0. Bytes from 0x80 up
  // are caught by the first term, since the below-n test masks them out.
  return (w & kHighBits) | has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\')) |
         has_byte_below(w, 0x20);
}

// Where the first stop byte (as above) of the 16 bytes at p is, 16 when there is none.
unsigned first_stop_in_block(const char* p) {
  using Block = unsigned char __attribute__((vector_size(16)));
  Block x;
  std::memcpy(&x, p, sizeof x);
  // Each comparison fills a matching byte with 0xFF and any other with 0x00. The bytes must be
  // unsigned here: as signed char, those from 0x80 up would be negative and pass for control
  // characters.
  const Block stops = (x == '"') | (x == '\\') | (x < 0x20) | (x >= 0x80);
  std::uint64_t halves[2];
  std::memcpy(halves, &stops, sizeof halves);
  // Counting trailing zero bits finds the lowest marked byte: a first stop at index 3 leaves 24
  // zero bits, and 24 / 8 is 3. This holds for little-endian order, the one under which
  // skip_to_stop calls this function.
  if (halves[0] != 0) return static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
  return 16;
}

// The first stop byte from p on, or else one of the last seven bytes of the text.
const char* skip_to_stop(const char* p, const char* end) {
  // On other byte orders the lowest bits of a word do not belong to its first byte in memory, so
  // the block search is left out and the loop below does the work alone.
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 16) {
      const unsigned stop = first_stop_in_block(p);
      p += stop;
      if (stop < 16) return p;
    }
  }
  while (end - p >= 8) {
    const std::uint64_t stops = string_stops(load8(p));
    if (stops == 0) {
      p += 8;
      continue;
    }
    // Straight to the first stop, whose byte is the word's lowest on this byte order.
    if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(stops) / 8;
    // On a big-endian machine p stays at the start of the word that holds the stop. The caller
    // then steps over the plain bytes before it one at a time, so the result is the same, only
    // slower.
    break;
  }
  return p;
}

// Moves `pos` past the plain run of string text that starts there: valid UTF-8 with no quote,
// backslash or control character. False, with `pos` left inside the run, at invalid UTF-8.
bool scan_string_run(const char*& pos, const char* end) {
  const char* p = pos;  // kept in a register, stored once
  bool valid = true;
  while (true) {
    p = skip_to_stop(p, end);
    // Running out of text is not an error at this level. The result is true with pos at the end,
    // and callers that need a closing quote test for the end themselves.
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    // A plain byte turns up here when fewer than eight bytes are left, or when the word search
    // could not point at the exact stop. Stepping over it guarantees that the loop advances.
    if (c < 0x80) {
      ++p;
      continue;
    }
    // Accented Latin letters, the common case of French text, without the general decoder.
    if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      // Lead bytes 0xC2 to 0xDF with one continuation byte are complete characters, such as C3 A9
      // for é. 0xC0 and 0xC1 are kept out because they could begin only overlong forms; they go to
      // the general decoder below.
      p += 2;
      continue;
    }
    const std::size_t n = unicode::utf8_length(p, end);
    // A length of zero is how the decoder reports a malformed or cut-off sequence. It has to end
    // the loop, as adding zero to p would repeat the same byte forever.
    if (n == 0) {
      valid = false;
      break;
    }
    p += n;
  }
  pos = p;
  return valid;
}

// --- compact text ----------------------------------------------------------------------------

// Quoted, with the escapes `dump()` writes when it keeps non-ASCII text as it is. False at
// invalid UTF-8, with part of the text already appended.
bool append_quoted(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  while (true) {
    const char* run = p;
    if (!scan_string_run(p, end)) return false;
    // Everything between two characters that need escaping is copied in one append, so text
    // without any costs a single scan and a single copy.
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out += '"';
  return true;
}

template <class N>
void append_integer(std::string& out, N n) {
  // The longest 64-bit integers take 20 characters, as in -9223372036854775808 and
  // 18446744073709551615, so the conversion cannot run out of room and its error code needs no
  // test.
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// The compact text of a value. False when the value holds something only
// `dump()` may answer for, with part of it already appended.
bool append_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      const auto& members = v.get_ref<const Value::object_t&>();
      if (members.empty()) {
        out += "{}";
        return true;
      }
      // The separator starts as the opening bracket and turns into a comma after its first use, so
      // the loop needs no test for the first member. This relies on the empty object having been
      // dealt with above; otherwise its opening brace would be missing.
      char sep = '{';
      for (const auto& [key, item] : members) {
        out += sep;
        sep = ',';
        if (!append_quoted(out, key)) return false;
        out += ':';
        if (!append_value(out, item)) return false;
      }
      out += '}';
      return true;
    }
    case Value::value_t::array: {
      const auto& items = v.get_ref<const Value::array_t&>();
      if (items.empty()) {
        out += "[]";
        return true;
      }
      char sep = '[';
      for (const auto& item : items) {
        out += sep;
        sep = ',';
        if (!append_value(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case Value::value_t::string:
      return append_quoted(out, v.get_ref<const std::string&>());
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Value::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      return true;
    case Value::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      return true;
    case Value::value_t::number_float: {
      const double x = v.get<double>();
      // JSON has no notation for infinities and NaN. They become null, as in dump, so such a
      // number does not come back as a number when the text is read.
      if (!std::isfinite(x)) {
        out += "null";
        return true;
      }
      std::array<char, 64> buffer{};
      // This is the conversion dump itself uses for doubles, which keeps both paths byte for byte
      // alike: 1.0 gives "1.0", not "1". Switching to std::to_chars would change stored texts. It
      // depends on an internal namespace of the library, so check it when upgrading.
      char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
      out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
      return true;
    }
    case Value::value_t::null:
      out += "null";
      return true;
    default:
      return false;
  }
}

// The value's text, or else what `dump()` answers for it (its text or its exception).
void append_or_dump(std::string& out, const Value& v) {
  const std::size_t mark = out.size();
  if (append_value(out, v)) return;
  // Drops the partial text before dump writes the whole value again. If dump throws, as it does by
  // default for invalid UTF-8, out is already back to what it held on entry.
  out.resize(mark);
  out += v.dump();
}

}  // namespace

namespace detail {
// Gives the tail of an "expected" message: "`a`" for one name, "`a` or `b`" for two, and "one of
// `a`, `b`, `c`" from three on.
std::string format_names(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace detail

void Writer::integer(std::int64_t n) { append_integer(out_, n); }
void Writer::integer(std::uint64_t n) { append_integer(out_, n); }

void Writer::string(std::string_view s) {
  const std::size_t mark = out_.size();
  if (append_quoted(out_, s)) return;
  out_.resize(mark);
  // Reached for invalid UTF-8, where dump throws under its default settings. The truncation above
  // means the caller's text does not end in half a string when that happens.
  out_ += Value(std::string(s)).dump();
}

void Writer::value(const Value& v) { append_or_dump(out_, v); }

// ---------------------------------------------------------------------------------------------

bool Reader::fail(std::string_view message) {
  // The first error is kept, since later ones are mostly its consequences. The result is false in
  // every case, which lets callers write "return fail(...)" without checking whether an error was
  // already recorded.
  if (failed_) return false;
  failed_ = true;
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* p = begin_; p < cur_; ++p) {
    if (*p == '\n') {
      ++line;
      line_start = p + 1;
    }
  }
  message_ = fmt::format("{} at line {} column {}", message, line, cur_ - line_start);
  return false;
}

// Counts one more open container without consuming its bracket, so a depth error is reported at
// the bracket itself. Each success must be matched by leave once the container is closed. On
// failure the count is left as it is, because the latched error ends the reading anyway.
bool Reader::enter() {
  if (failed_) return false;
  if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
  return true;
}

bool Reader::expect_colon() {
  int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c == -1) return fail("EOF while parsing an object");
  return fail("expected `:`");
}

// Past the separator before the next member of an object or a list, or past its closing bracket
// (`done`); what follows is left to read.
bool Reader::next_member(bool& first, bool& done, char close, const char* eof_message) {
  // For "[1,2]" the first call stops before 1, the second consumes the comma and stops before 2,
  // and the third consumes the bracket and sets done. The caller starts with first set to true,
  // passes the same flag to each call, and does the leave itself once done is set.
  if (failed_) return false;
  done = false;
  int c = peek();
  if (first) {
    first = false;
    if (c == close) {
      bump();
      done = true;
      return true;
    }
  } else if (c == close) {
    bump();
    done = true;
    return true;
  } else if (c == ',') {
    bump();
    c = peek();
    // A closing bracket right after a comma is refused here. Were it let through, "[1,]" would be
    // reported as a missing value rather than as a trailing comma.
    if (c == close) return fail("trailing comma");
  } else if (c != -1) {
    return fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
  }
  if (c == -1) return fail(eof_message);
  return true;
}

// Up to the opening quote of the next key, or the closing brace (`done`).
bool Reader::key_start(bool& first, bool& done) {
  if (!next_member(first, done, '}', "EOF while parsing an object")) return false;
  if (done) return true;
  // On success the cursor ends just past the opening quote, which is where both string parsers
  // expect to start.
  if (peek() != '"') return fail("key must be a string");
  bump();
  return true;
}

bool Reader::next_key(bool& first, bool& done, std::string& key) {
  if (!key_start(first, done)) return false;
  if (done) return true;
  // The parser appends to what it is given, so the previous key has to be cleared first.
  key.clear();
  if (!parse_string_raw(key)) return false;
  return expect_colon();
}

// The key is a view, either into the text or into scratch when the key has escapes. It must be
// used or copied before scratch is changed, which includes the next call with the same scratch.
bool Reader::next_key(bool& first, bool& done, std::string& scratch, std::string_view& key) {
  if (!key_start(first, done)) return false;
  if (done) return true;
  if (!parse_string_in_place(scratch, key)) return false;
  return expect_colon();
}

bool Reader::next_key(bool& first, bool& done, std::string_view likely, std::string& scratch, std::string_view& key) {
  if (failed_) return false;
  const std::size_t n = likely.size();
  // Compact text gives the separator, the key and its colon in one run of bytes.
  const std::size_t separator = first ? 0 : 1;
  // The three extra bytes are the two quotes and the colon. With likely "id" after an earlier
  // member, the run is a comma, a quote, id, a quote and a colon: 1 + 2 + 3 = 6 bytes. The length
  // test has to come first, since the reads that follow rely on it.
  if (static_cast<std::size_t>(end_ - cur_) >= separator + n + 3 && (first || *cur_ == ',')) {
    const char* p = cur_ + separator;
    // The guess is compared with the raw bytes, not with a decoded key, so likely must be a name
    // that is written without escapes. On a match the key is a view of likely itself, which must
    // live as long as the key is used.
    if (p[0] == '"' && p[n + 1] == '"' && p[n + 2] == ':' && std::memcmp(p + 1, likely.data(), n) == 0) {
      cur_ = p + n + 3;
      first = false;
      done = false;
      key = likely;
      return true;
    }
  }
  // A wrong guess has moved nothing, so the general path starts from the same cursor and the same
  // flags. White space, another key or a closing brace are all handled there.
  return next_key(first, done, scratch, key);
}

bool Reader::next_element(bool& first, bool& done) { return next_member(first, done, ']', "EOF while parsing a list"); }

bool Reader::end_single_key_object() {
  const int close = peek();
  if (close == '}') {
    bump();
    // Balances the enter that the caller made for the opening brace; the caller must not leave a
    // second time.
    leave();
    return true;
  }
  return fail(close == -1 ? "EOF while parsing an object" : "expected value");
}

// Called after the last expected item of an array of known length. With two items expected,
// "[1,2,]" is a trailing comma and "[1,2,3]" has trailing characters. Unlike end_single_key_object
// it does not touch the depth, so an enter made by the caller is the caller's to undo.
bool Reader::end_fixed_array() {
  if (failed_) return false;
  int c = peek();
  if (c == ']') {
    bump();
    return true;
  }
  if (c == -1) return fail("EOF while parsing a list");
  if (c == ',') {
    bump();
    if (peek() == ']') return fail("trailing comma");
  }
  return fail("trailing characters");
}

bool Reader::finish() {
  if (failed_) return false;
  if (!at_end()) return fail("trailing characters");
  return true;
}

// Starts just past the opening quote and consumes the closing one. Decoded text is appended to out
// without clearing it, and on failure out keeps the part decoded so far.
bool Reader::parse_string_raw(std::string& out) {
  while (true) {
    // Invalid UTF-8 anywhere in a run is reported where the run starts.
    const char* start = cur_;
    if (!scan_string_run(cur_, end_)) {
      cur_ = start;
      return fail("invalid unicode code point");
    }
    out.append(start, static_cast<std::size_t>(cur_ - start));
    if (cur_ == end_) return fail("EOF while parsing a string");
    char c = *cur_++;
    if (c == '"') return true;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (cur_ == end_) return fail("EOF while parsing a string");
    char e = *cur_++;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto read_hex4 = [this](char32_t& value) {
          // With fewer than four bytes left the cursor goes to the end, so the error is placed
          // where the text breaks off. A wrong digit leaves the cursor on that digit instead.
          if (end_ - cur_ < 4) {
            cur_ = end_;
            return fail("EOF while parsing a string");
          }
          value = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(*cur_);
            if (h < 0) return fail("invalid escape");
            value = (value << 4) | static_cast<char32_t>(h);
            ++cur_;
          }
          return true;
        };
        char32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - cur_ < 2 || cur_[0] != '\\' || cur_[1] != 'u') {
            return fail("unexpected end of hex escape");
          }
          cur_ += 2;
          char32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        unicode::append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
}

// A string without escapes is its own bytes in the text; any other is decoded as usual.
bool Reader::parse_string_in_place(std::string& scratch, std::string_view& out) {
  const char* start = cur_;
  // Scans with a copy of the cursor, so that on an escape the full parser can start over from the
  // beginning of the string. The same path reports a control character or a missing closing quote.
  const char* p = cur_;
  if (!scan_string_run(p, end_)) return fail("invalid unicode code point");
  if (p != end_ && *p == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p - start));
    cur_ = p + 1;
    return true;
  }
  scratch.clear();
  if (!parse_string_raw(scratch)) return false;
  out = scratch;
  return true;
}

bool Reader::parse_number(Number& out) {
  bool negative = false;
  const char* start = cur_;
  if (cur_ != end_ && *cur_ == '-') {
    negative = true;
    ++cur_;
  }
  if (cur_ == end_) return fail("EOF while parsing a value");
  if (!is_digit(static_cast<unsigned char>(*cur_))) return fail("invalid number");
  bool overflow = false;
  std::uint64_t magnitude = 0;
  if (*cur_ == '0') {
    ++cur_;
    // JSON forbids leading zeros, so 0 must stand alone before a point or an exponent: 0.5 passes
    // and 05 fails.
    if (cur_ != end_ && is_digit(static_cast<unsigned char>(*cur_))) return fail("invalid number");
  } else {
    while (cur_ != end_ && is_digit(static_cast<unsigned char>(*cur_))) {
      auto d = static_cast<std::uint64_t>(*cur_ - '0');
      // Tests before multiplying, as unsigned arithmetic wraps silently. For 18446744073709551615
      // the last step compares 1844674407370955161 with (max - 5) / 10, which is equal, so the
      // number fits; with a last digit of 6 the limit drops by one and the number overflows.
      // Scanning goes on so that the cursor still reaches the end of the number, which is then
      // read as floating point.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++cur_;
    }
  }
  bool is_float = overflow;
  if (cur_ != end_ && *cur_ == '.') {
    ++cur_;
    if (cur_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(*cur_))) return fail("invalid number");
    while (cur_ != end_ && is_digit(static_cast<unsigned char>(*cur_))) ++cur_;
    is_float = true;
  }
  if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (cur_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(*cur_))) return fail("invalid number");
    while (cur_ != end_ && is_digit(static_cast<unsigned char>(*cur_))) ++cur_;
    is_float = true;
  }
  if (!is_float) {
    if (!negative) {
      out = Number{NumberClass::Unsigned, magnitude};
      return true;
    }
    // -0 has no integer form: it is read as a floating-point number.
    if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
      // Negating in unsigned arithmetic is defined even for 2^63, whose conversion to signed gives
      // the smallest 64-bit integer. Negating a signed value would overflow there. Anything lower,
      // such as -9223372036854775809, falls through to floating point.
      out = Number{NumberClass::Signed, 0, static_cast<std::int64_t>(0 - magnitude)};
      return true;
    }
  }
  double value = 0;
  // Converts the same bytes that were validated above. The library function ignores the locale, so
  // a point stays the decimal sign everywhere. A number too large for a double, such as 1e999, is
  // an error and does not become infinity.
  auto [ptr, ec] = std::from_chars(start, cur_, value);
  if (ec == std::errc::result_out_of_range || ptr != cur_) {
    return fail("number out of range");
  }
  out = Number{NumberClass::Float, 0, 0, value};
  return true;
}

std::string Reader::describe_number(const Number& n) const {
  switch (n.cls) {
    case NumberClass::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case NumberClass::Signed:
      return fmt::format("integer `{}`", n.i);
    default:
      return fmt::format("floating point `{}`", describe_float(n.f));
  }
}

// Reports a value of the wrong kind. A scalar is consumed so that the message can quote it, which
// also puts the position after it; an array or object is named by its bracket alone. If the value
// is itself malformed, that error is reported instead. A string "a" where i64 is wanted gives:
// invalid type: string "a", expected i64.
bool Reader::invalid_type(std::string_view what) {
  if (failed_) return false;
  int c = peek();
  std::string found;
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"': {
      bump();
      std::string text;
      if (!parse_string_raw(text)) return false;
      found = fmt::format("string {:?}", text);
      break;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!read_bool(b)) return false;
      found = fmt::format("boolean `{}`", b);
      break;
    }
    case 'n':
      if (!read_null()) return failed_ ? false : fail("expected value");
      found = "null";
      break;
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number n;
      if (!parse_number(n)) return false;
      found = describe_number(n);
    }
  }
  return fail(fmt::format("invalid type: {}, expected {}", found, what));
}

bool Reader::invalid_length(std::size_t count, std::string_view what) {
  return fail(fmt::format("invalid length {}, expected {}", count, what));
}

// The view in out points into the text or into scratch, so it lasts no longer than the one it
// points into. The other overload gives the caller a string of its own.
bool Reader::read_string(std::string& scratch, std::string_view& out) {
  if (failed_) return false;
  int c = peek();
  if (c == '"') {
    bump();
    return parse_string_in_place(scratch, out);
  }
  return invalid_type("a string");
}

bool Reader::read_string(std::string& out) {
  if (failed_) return false;
  int c = peek();
  if (c == '"') {
    bump();
    out.clear();
    return parse_string_raw(out);
  }
  return invalid_type("a string");
}

namespace {
// Moves the cursor only on a full match. What follows the word is not examined: in "truex" the x
// is left for the next step to refuse.
bool match_literal(const char*& cur, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - cur) < word.size() || std::memcmp(cur, word.data(), word.size()) != 0) {
    return false;
  }
  cur += word.size();
  return true;
}
}  // namespace

bool Reader::read_bool(bool& out) {
  if (failed_) return false;
  int c = peek();
  if (c == 't' || c == 'f') {
    if (match_literal(cur_, end_, c == 't' ? "true" : "false")) {
      out = c == 't';
      return true;
    }
    return fail("expected ident");
  }
  return invalid_type("a boolean");
}

// False has two meanings: the next value is not null, with nothing consumed and no error, or the
// literal is broken and the error is recorded. Callers tell them apart by the failed flag, which
// lets them try null first and then something else.
bool Reader::read_null() {
  if (failed_) return false;
  if (peek() != 'n') return false;
  if (match_literal(cur_, end_, "null")) return true;
  return fail("expected ident");
}

bool Reader::read_i64(std::int64_t& out) {
  if (failed_) return false;
  int c = peek();
  if (c != '-' && !is_digit(c)) return invalid_type("i64");
  Number n;
  if (!parse_number(n)) return false;
  switch (n.cls) {
    case NumberClass::Signed:
      out = n.i;
      return true;
    case NumberClass::Unsigned:
      // Non-negative numbers arrive as Unsigned, so ordinary positive input passes through here.
      // 9223372036854775808 is one too many and is reported as an invalid value. 1.0 and -0 are of
      // the Float class and are refused as the wrong type.
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      return fail(fmt::format("invalid value: {}, expected i64", describe_number(n)));
    default:
      return fail(fmt::format("invalid type: {}, expected i64", describe_number(n)));
  }
}

bool Reader::read_u32(std::uint32_t& out) {
  if (failed_) return false;
  int c = peek();
  if (c != '-' && !is_digit(c)) return invalid_type("u32");
  Number n;
  if (!parse_number(n)) return false;
  switch (n.cls) {
    case NumberClass::Unsigned:
      if (n.u <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(n.u);
        return true;
      }
      // A Signed number is below zero by construction, so it is out of range just like an Unsigned
      // one that is too large, and both share the message.
      [[fallthrough]];
    case NumberClass::Signed:
      return fail(fmt::format("invalid value: {}, expected u32", describe_number(n)));
    default:
      return fail(fmt::format("invalid type: {}, expected u32", describe_number(n)));
  }
}

// A skipped value is still fully checked: bad escapes, invalid UTF-8, out-of-range numbers and
// excessive depth fail just as in read_value. The recursion is bounded by enter.
bool Reader::skip_value() {
  if (failed_) return false;
  int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"': {
      bump();
      std::string scratch;
      std::string_view ignored;
      return parse_string_in_place(scratch, ignored);
    }
    case 't':
    case 'f': {
      bool ignored = false;
      return read_bool(ignored);
    }
    case 'n':
      return read_null() || fail("expected value");
    case '[': {
      if (!enter()) return false;
      bump();
      bool first = true;
      bool done = false;
      while (true) {
        if (!next_element(first, done)) return false;
        if (done) break;
        if (!skip_value()) return false;
      }
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      bump();
      bool first = true;
      bool done = false;
      std::string scratch;
      std::string_view key;
      while (true) {
        if (!next_key(first, done, scratch, key)) return false;
        if (done) break;
        if (!skip_value()) return false;
      }
      leave();
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number ignored;
      return parse_number(ignored);
    }
  }
}

bool Reader::read_value(Value& out) {
  if (failed_) return false;
  int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '"': {
      bump();
      std::string text;
      if (!parse_string_raw(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!read_bool(b)) return false;
      out = b;
      return true;
    }
    case 'n':
      if (!read_null()) return failed_ ? false : fail("expected value");
      out = nullptr;
      return true;
    case '[': {
      if (!enter()) return false;
      bump();
      // Replaces whatever out held before. This matters for a repeated key, whose slot still has
      // the earlier value: {"a":[1],"a":[2]} must give [2], not both elements.
      out = Value::array();
      bool first = true;
      bool done = false;
      while (true) {
        if (!next_element(first, done)) return false;
        if (done) break;
        // The element is created first and then filled in place, which spares moving finished
        // subtrees. The reference from back() is done with before the next push_back can move the
        // storage. After a failure out holds the elements read so far.
        out.push_back(Value());
        if (!read_value(out.back())) return false;
      }
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      bump();
      out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      bool first = true;
      bool done = false;
      std::string scratch;
      std::string_view key;
      while (true) {
        if (!next_key(first, done, scratch, key)) return false;
        if (done) break;
        // Keys mostly come in byte order, as every writer here gives them: those go in at the end
        // without a search. A repeated key is read again over the earlier value, the last one winning.
        Value* slot = nullptr;
        // Strictly greater than the last key means the key is new and belongs at the end, so the
        // hint is exact. An equal or smaller key takes the search below, which also finds the slot
        // of a repeated one.
        if (members.empty() || members.rbegin()->first < key) {
          slot = &members.emplace_hint(members.end(), std::string(key), Value())->second;
        } else {
          slot = &out[std::string(key)];
        }
        if (!read_value(*slot)) return false;
      }
      leave();
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number n;
      if (!parse_number(n)) return false;
      switch (n.cls) {
        case NumberClass::Unsigned:
          // Non-negative integers are stored as unsigned and negative ones as signed, so code that
          // inspects the value's type must expect both kinds.
          out = n.u;
          break;
        case NumberClass::Signed:
          out = n.i;
          break;
        default:
          out = n.f;
      }
      return true;
    }
  }
}

// ---------------------------------------------------------------------------------------------

bool read_enum_index(Reader& r, std::span<const std::string_view> names, std::size_t& out) {
  if (r.failed()) return false;
  int c = r.peek();
  std::string scratch;
  if (c == '"') {
    std::string_view text;
    if (!r.read_string(scratch, text)) return false;
    out = find_name(names, text);
    if (out == names.size()) return r.fail(unknown_variant(text, names));
    return true;
  }
  if (c == '{') {
    if (!r.enter()) return false;
    r.bump();
    if (r.peek() == -1) return r.fail("EOF while parsing a value");
    if (r.peek() != '"') return r.invalid_type("variant identifier");
    std::string_view key;
    if (!r.read_string(scratch, key)) return false;
    out = find_name(names, key);
    if (out == names.size()) return r.fail(unknown_variant(key, names));
    int colon = r.peek();
    if (colon != ':') return r.fail(colon == -1 ? "EOF while parsing an object" : "expected `:`");
    r.bump();
    // A false from read_null without a recorded error means another kind of value stands there,
    // and invalid_type then describes it. If an error was recorded, it is passed on unchanged.
    if (!r.read_null()) return r.failed() ? false : r.invalid_type("unit variant");
    return r.end_single_key_object();
  }
  if (c == -1) return r.fail("EOF while parsing a value");
  return r.fail("expected value");
}

// The counterpart of read_enum_index for a value already in memory. It accepts the same two forms,
// but its errors carry no line or column, as there is no text to point at.
ReadResult<std::size_t> enum_index_from_value(const Value& v, std::span<const std::string_view> names) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    auto index = find_name(names, text);
    if (index == names.size()) return std::unexpected(ReadError{unknown_variant(text, names)});
    return index;
  }
  if (v.is_object()) {
    if (v.size() != 1) {
      return std::unexpected(ReadError{"invalid value: map, expected map with a single key"});
    }
    auto member = v.begin();
    const std::string& key = member.key();
    const Value& inner = member.value();
    auto index = find_name(names, key);
    if (index == names.size()) return std::unexpected(ReadError{unknown_variant(key, names)});
    if (!inner.is_null()) {
      return std::unexpected(ReadError{fmt::format("invalid type: {}, expected unit variant", describe(inner))});
    }
    return index;
  }
  return std::unexpected(ReadError{fmt::format("invalid type: {}, expected string or map", describe(v))});
}

// ---------------------------------------------------------------------------------------------
// Compact texts.

namespace {

// Whether a text is one JSON value exactly as the writer writes it: no white space, object keys
// free of escapes and in strictly ascending byte order, strings with only the escapes the writer
// makes, numbers that read back as integers. Any other text, valid or not, answers false and is
// left to the reader.
class CompactCheck {
 public:
  explicit CompactCheck(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Both parts are needed: the text must begin with an accepted value, and nothing may follow it,
  // not even a space or a newline.
  bool whole() { return value() && p_ == end_; }

 private:
  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return match_literal(p_, end_, "true");
      case 'f':
        return match_literal(p_, end_, "false");
      case 'n':
        return match_literal(p_, end_, "null");
      default:
        return number();
    }
  }

  bool string(bool& escaped) {
    ++p_;
    while (true) {
      // A stop at the end of the text means the closing quote is missing, so it is refused along
      // with invalid UTF-8.
      if (!scan_string_run(p_, end_) || p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || !escape()) return false;
      escaped = true;
    }
  }

  // The short escapes, and \u00XX in lower-case hexadecimal for the other control characters.
  bool escape() {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
      case '\\':
      case 'b':
      case 't':
      case 'n':
      case 'f':
      case 'r':
        return true;
      case 'u': {
        if (end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0') return false;
        const int high = p_[2] - '0';
        const int low = lower_hex(p_[3]);
        p_ += 4;
        if ((high != 0 && high != 1) || low < 0) return false;
        const int code = high * 16 + low;
        return code != '\b' && code != '\t' && code != '\n' && code != '\f' && code != '\r';
      }
      default:
        return false;
    }
  }

  static int lower_hex(char c) {
    if (is_digit(static_cast<unsigned char>(c))) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  bool object() {
    if (!enter()) return false;
    if (p_ != end_ && *p_ == '}') return leave();
    std::string_view previous;
    for (bool first = true;; first = false) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* key_start = p_ + 1;
      bool escaped = false;
      // A key with escapes is refused because the order is tested on raw bytes, which could differ
      // from the order of the decoded keys.
      if (!string(escaped) || escaped) return false;
      const std::string_view key(key_start, static_cast<std::size_t>(p_ - 1 - key_start));
      // The comparison is strict, so a repeated key is refused as well as one out of order.
      // {"b":1,"a":2} goes to the reader, and the writer then puts the keys in order.
      if (!first && !(previous < key)) return false;
      previous = key;
      if (p_ == end_ || *p_++ != ':' || !value() || p_ == end_) return false;
      if (*p_ == '}') return leave();
      if (*p_++ != ',') return false;
    }
  }

  bool array() {
    if (!enter()) return false;
    if (p_ != end_ && *p_ == ']') return leave();
    while (true) {
      if (!value() || p_ == end_) return false;
      if (*p_ == ']') return leave();
      if (*p_++ != ',') return false;
    }
  }

  bool enter() {
    ++p_;
    return ++depth_ <= kMaxDepth;
  }
  bool leave() {
    ++p_;
    --depth_;
    return true;
  }

  // An integer of at most 64 bits, -0 excepted: the reader takes anything else as floating point,
  // which is written in a form of its own.
  bool number() {
    // Any byte that starts no other kind of value arrives here too. Without a digit the range
    // stays empty and the test below refuses it, as it does a lone minus sign.
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == digits || (*digits == '0' && p_ - digits > 1)) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits, p_, magnitude);
    // The range consists of digits alone, so what can fail here is the size: 18446744073709551616
    // does not fit in 64 bits and is left to the reader, which takes it as floating point.
    if (ec != std::errc() || ptr != p_) return false;
    return !negative || (magnitude != 0 && magnitude <= std::uint64_t{1} << 63);
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
};

}  // namespace

bool Json<CompactText>::read(Reader& r, CompactText& out) {
  Value v;
  if (!r.read_value(v)) return false;
  // The value is written anew, so the stored text has the writer's form whatever spacing, key
  // order or escapes the input used.
  out = CompactText(v);
  return true;
}

CompactText::CompactText(const Value& value) { append_or_dump(text_, value); }

ReadResult<CompactText> CompactText::parse(std::string_view text) {
  // The common case keeps the text without building a value. Any refusal falls through to the
  // reader, which either gives the error message or a value to be rewritten: {"b": 1, "a": 1e2} is
  // stored as {"a":100.0,"b":1}.
  if (CompactCheck(text).whole()) return CompactText(Checked{}, text);
  auto value = read<Value>(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return CompactText(*value);
}

// Parses the stored text anew on each call, as no parsed form is kept. A caller that needs the
// value several times should hold on to the result.
Value CompactText::value() const {
  Value v;
  Reader r(text_);
  // The text was written from a value, so it reads back.
  static_cast<void>(r.read_value(v));
  return v;
}

}  // namespace tessel_core::json
