// Holds up the session's logout while the page reports unsaved work, the way GTK programs do.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "gobject_ptr.h"

namespace lumatrope {

// A GtkApplication of the program's identifier, only registered: the program keeps its own main loop, so start-up,
// closing and the exit codes stay its own. Non-unique, so two instances run side by side. Registered, GTK reaches
// GNOME's or Xfce's session manager, else the desktop portal; where none answers, nothing is held up. Main thread
// only; needs GTK initialised.
class LogoutInhibitor {
 public:
  explicit LogoutInhibitor(const std::string& identifier);
  LogoutInhibitor(const LogoutInhibitor&) = delete;
  LogoutInhibitor& operator=(const LogoutInhibitor&) = delete;

  // Holds up logout over `window` while `count` tables are unsaved, its reason naming them, and lets it go at 0.
  void update(std::size_t count, const std::string& name, GtkWindow* window);

 private:
  GObjectPtr<GtkApplication> app_;
  // The inhibition held (0: none) and the reason it was asked with.
  guint cookie_ = 0;
  std::string reason_;
  // An inhibition refused or unanswered: nobody is asked again this run, so a desktop without a session manager
  // logs its one warning at most once.
  bool unanswered_ = false;
};

}  // namespace lumatrope
