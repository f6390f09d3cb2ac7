#include "orvanti_tessel_lib/shell/bridge.hpp"

#include <jsc/jsc.h>

#include "orvanti_tessel_lib/request.hpp"
#include "orvanti_tessel_lib/shell/context.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

constexpr std::string_view kInvalidRequest = R"({"err":"requête invalide"})";

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri.size() > kScheme.size() + 3 && uri.starts_with(kScheme) && uri.substr(kScheme.size(), 3) == "://";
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
