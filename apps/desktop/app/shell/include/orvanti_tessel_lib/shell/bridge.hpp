#pragma once

#include <string>
#include <string_view>

typedef struct _JSCValue JSCValue;

namespace orvanti_tessel_lib::shell {

// The reply to a caller that is not one of our own pages.
inline constexpr std::string_view kForeignOriginReply = R"({"err":"appel refusé : origine étrangère"})";

// Whether a page URI belongs to our own scheme.
[[nodiscard]] bool is_own_page(std::string_view uri);

// The reply line for one message the page posted to the `tessel` handler: the message must be the
// request text, sent from one of our pages (`page_uri` is the view's current URI). Never throws.
[[nodiscard]] std::string answer_bridge_message(std::string_view page_uri, JSCValue* message) noexcept;

// The same reply line in ASCII: every character beyond it as a \u escape (a surrogate pair above
// U+FFFF), a byte that does not belong to a UTF-8 sequence as U+FFFD. The web engine hands an
// ASCII text to the page in one byte per character, a text with any accent in two, which made the
// large replies of a big dossier several times slower to reach the page than to compute.
[[nodiscard]] std::string ascii_reply_line(std::string_view line);

}  // namespace orvanti_tessel_lib::shell
