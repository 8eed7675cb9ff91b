// The logout inhibition: one cookie at a time, asked for again only when the reason changes.
#include "shell/logout_inhibitor.h"

#include "log.h"
#include "shell/close_question.h"

namespace lumatrope {

LogoutInhibitor::LogoutInhibitor(const std::string& identifier) {
  if (!g_application_id_is_valid(identifier.c_str())) {
    log(Level::Warn, kLibTarget, "Logout can't wait for unsaved work: " + identifier + " is no application identifier");
    return;
  }
  app_.reset(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  // Without a session bus it registers all the same, and then holds nothing up.
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
    log(Level::Warn, kLibTarget,
        std::string("Logout can't wait for unsaved work: the application was not registered: ") + error->message);
    app_.reset();
  }
}

void LogoutInhibitor::update(std::size_t count, const std::string& name, GtkWindow* window) {
  if (!app_) return;
  if (count == 0) {
    if (cookie_) gtk_application_uninhibit(app_.get(), cookie_);
    cookie_ = 0;
    reason_.clear();
    return;
  }
  const std::string reason = unsavedReason(count, name);
  if (unanswered_ || (cookie_ && reason == reason_)) return;
  // The new one before the old one goes, so the logout is never left free in between.
  const guint cookie = gtk_application_inhibit(app_.get(), window, GTK_APPLICATION_INHIBIT_LOGOUT, reason.c_str());
  if (cookie == 0) {
    unanswered_ = true;
    return;
  }
  if (cookie_) gtk_application_uninhibit(app_.get(), cookie_);
  cookie_ = cookie;
  reason_ = reason;
}

}  // namespace lumatrope
