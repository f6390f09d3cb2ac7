#include "orvanti_tessel_lib/shell/announcements.hpp"

#include <string>

#include "orvanti_tessel_lib/shell/context.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

constexpr const char* kHandler = "announce";

// Injected once the document is parsed, the live region being part of it. The page replaces the
// region's text for each announcement, so the same text said twice is relayed twice. A text that
// the control given the focus since the last announcement held in its description as it took the
// focus is not relayed: a screen reader says that description with the focus, and would say the
// text twice. The description is read once the script that moved the focus has run, so that what
// that script wrote counts, and what came later does not (a screen reader does not say a
// description again when it changes). Only a control counts (a Tab stop): an element focused by
// script alone, such as a paragraph, may be passed over in silence.
constexpr const char* kWatchLiveRegion = R"js((() => {
  'use strict';
  const relay = window.webkit.messageHandlers.announce;
  const live = document.getElementById('live');
  if (!relay || !live) return;
  const description = (el) => {
    if (el.tabIndex < 0) return '';
    const ids = (el.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
    return ids.map((id) => document.getElementById(id)).filter(Boolean).map((d) => d.textContent).join(' ');
  };
  // The element given the focus since the last announcement, and its description as it took it.
  // One that takes the focus back from nowhere (blurred and focused by script) is none: a screen
  // reader already there says nothing.
  let given = null;
  let saidWithFocus = '';
  let unread = false;
  let focusedLast = null;
  const readGiven = () => {
    if (unread) saidWithFocus = description(given);
    unread = false;
  };
  document.addEventListener('focusin', (event) => {
    if (event.target === focusedLast) return;
    focusedLast = event.target;
    given = event.target;
    unread = true;
    queueMicrotask(readGiven);
  }, true);
  new MutationObserver(() => {
    readGiven();
    const text = live.textContent.trim();
    const heard = given === document.activeElement && saidWithFocus.includes(text);
    given = null;
    saidWithFocus = '';
    if (text && !heard) relay.postMessage(text);
  }).observe(live, { childList: true, characterData: true, subtree: true });
})();)js";

// A screen reader drops an event whose object reports no state, so the notice reports itself
// shown from the start: the first announcement is heard as well as the later ones.
struct Notice {
  AtkObject parent;
};

struct NoticeClass {
  AtkObjectClass parent;
};

AtkStateSet* notice_states(AtkObject*) {
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  atk_state_set_add_state(states, ATK_STATE_SHOWING);
  return states;
}

void notice_class_init(gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->ref_state_set = notice_states; }

GType notice_type() {
  static const GType type = g_type_register_static_simple(ATK_TYPE_OBJECT, "OrvantiTesselNotice", sizeof(NoticeClass),
                                                          notice_class_init, sizeof(Notice), nullptr, GTypeFlags{});
  return type;
}

void on_announcement(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer notice) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  atk_object_set_name(ATK_OBJECT(notice), text);
  atk_object_notify_state_change(ATK_OBJECT(notice), ATK_STATE_SHOWING, TRUE);
  g_free(text);
}

}  // namespace

Announcements::Announcements(WebKitUserContentManager* content, GtkWidget* window)
    : notice_(ATK_OBJECT(g_object_new(notice_type(), nullptr))) {
  atk_object_set_role(notice_, ATK_ROLE_NOTIFICATION);
  atk_object_set_parent(notice_, gtk_widget_get_accessible(window));

  const std::string own_pages = std::string(kScheme) + "://*/*";
  const char* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* watch = webkit_user_script_new(kWatchLiveRegion, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
  webkit_user_content_manager_add_script(content, watch);
  webkit_user_script_unref(watch);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  // Tied to the notice: no announcement reaches it once it is gone.
  g_signal_connect_object(content, "script-message-received::announce", G_CALLBACK(on_announcement), notice_,
                          G_CONNECT_DEFAULT);
}

Announcements::~Announcements() { g_object_unref(notice_); }

}  // namespace orvanti_tessel_lib::shell
