#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvanti_tessel_lib::shell {

// Carries the page's announcements to screen readers. WebKitGTK sends AT-SPI no event when a live
// region changes, so a script watches the page's live region and hands each text it says to the
// window, whose accessible tree shows it as a notification: screen readers speak a notification
// as it shows, as they do the desktop's own. What the control just given the focus already says in
// its description is not handed on, so that it is heard once.
class Announcements {
 public:
  Announcements(WebKitUserContentManager* content, GtkWidget* window);
  ~Announcements();
  Announcements(const Announcements&) = delete;
  Announcements& operator=(const Announcements&) = delete;

 private:
  AtkObject* notice_;
};

}  // namespace orvanti_tessel_lib::shell
