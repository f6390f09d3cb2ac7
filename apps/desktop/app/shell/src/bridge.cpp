#include "orvanti_tessel_lib/shell/bridge.hpp"

#include <jsc/jsc.h>

#include <cstdint>
#include <cstring>

#include "orvanti_tessel_lib/request.hpp"
#include "orvanti_tessel_lib/shell/context.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

constexpr std::string_view kInvalidRequest = R"({"err":"requête invalide"})";

struct CodePoint {
  unsigned value;
  std::size_t length;
};

// The code point that starts at `at`, or U+FFFD over one byte when no well-formed UTF-8 sequence
// does (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
CodePoint decode_utf8(std::string_view text, std::size_t at) {
  constexpr CodePoint kInvalid{0xFFFD, 1};
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || lead >= 0xF5 || at + length > text.size()) return kInvalid;
  unsigned value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr unsigned kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
  return {value, length};
}

// How many bytes from `at` are ASCII, eight at a time: a reply is mostly ASCII, copied in runs.
std::size_t ascii_run_length(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t end = at;
  for (std::uint64_t word = 0; end + sizeof word <= text.size(); end += sizeof word) {
    std::memcpy(&word, text.data() + end, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - at;
}

void append_escape(std::string& out, unsigned unit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri.size() > kScheme.size() + 3 && uri.starts_with(kScheme) && uri.substr(kScheme.size(), 3) == "://";
}

std::string ascii_reply_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / 8);
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t run = ascii_run_length(line, at);
    out.append(line, at, run);
    at += run;
    if (at == line.size()) break;
    const CodePoint code = decode_utf8(line, at);
    if (code.value >= 0x10000) {
      append_escape(out, 0xD800 + ((code.value - 0x10000) >> 10));
      append_escape(out, 0xDC00 + ((code.value - 0x10000) & 0x3FF));
    } else {
      append_escape(out, code.value);
    }
    at += code.length;
  }
  return out;
}

std::string answer_bridge_message(std::string_view page_uri, JSCValue* message) noexcept {
  try {
    if (!is_own_page(page_uri)) return std::string(kForeignOriginReply);
    if (message == nullptr || !jsc_value_is_string(message)) return std::string(kInvalidRequest);
    // As bytes, so that a NUL inside the text reaches the request reader instead of cutting it.
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string reply = answer_request(std::string_view(data == nullptr ? "" : data, size));
    g_bytes_unref(bytes);
    return reply;
  } catch (...) {
    return R"({"err":"erreur inattendue"})";
  }
}

}  // namespace orvanti_tessel_lib::shell
