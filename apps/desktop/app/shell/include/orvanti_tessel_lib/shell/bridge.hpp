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

}  // namespace orvanti_tessel_lib::shell
