// Holds up the session's logout while the page reports unsaved work, asking the desktop as GTK programs do.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gobject_ptr.h"

namespace lumatrope {

// Asks GNOME's session manager, else Xfce's, else the desktop portal, as GTK's own inhibition would, but never waits
// for an answer: every call is asynchronous, so a session manager that is slow or never answers can't hold up the
// window, and has no limit, so an answer that comes late is still taken (its inhibition held, or given back) and the
// calls after it go on. One call is on its way at a time and the others wait for it, so a burst of new reasons
// (a rename, a key at a time) costs a call or two, not one each: the reason asked for is always the latest, a
// superseded inhibition is given back once its successor is held (the logout is never left free in between), and
// at 0 whatever is held or still on its way is given back, a cookie that comes after that included. Main thread only;
// the answers arrive on the default main context.
class LogoutInhibitor {
 public:
  // `busRuns`: whether a session bus runs (settleSessionBus); without one nothing is asked, and that is logged once.
  LogoutInhibitor(std::string identifier, bool busRuns);
  // On `bus` rather than the session bus (a test's own connection).
  LogoutInhibitor(std::string identifier, GDBusConnection* bus);
  ~LogoutInhibitor();
  LogoutInhibitor(const LogoutInhibitor&) = delete;
  LogoutInhibitor& operator=(const LogoutInhibitor&) = delete;

  // Holds up logout over `window` (null: over none) while `count` tables are unsaved, its reason naming them, and
  // lets it go at 0. Returns at once.
  void update(std::size_t count, const std::string& name, GtkWindow* window);

 private:
  struct Request {
    std::string reason;
    std::uint32_t xid = 0;
    bool operator==(const Request&) const = default;
  };
  // A session manager's cookie, or the object path of the portal's request.
  using Token = std::variant<std::uint32_t, std::string>;
  struct Inhibition {
    Token token;
    Request request;
  };

  static void onBus(GObject*, GAsyncResult* result, gpointer data);
  static void onInhibited(GObject* source, GAsyncResult* result, gpointer data);
  static void onGivenBack(GObject* source, GAsyncResult* result, gpointer data);
  // The next call, when none is on its way.
  void next();
  void ask(const Request& request);
  void giveBack(const Token& token);
  void stopAsking(const std::string& why);

  std::string identifier_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus_;
  // The one asked (an index into the desktop's services, in GTK's order of preference), and whether it has answered
  // an inhibition: until then, one that isn't on the bus gives way to the next.
  std::size_t service_ = 0;
  bool found_ = false;
  // Refused, or nobody there: nothing more is asked this run, so the log holds one line about it, and what is held
  // is still given back.
  bool stopped_ = false;
  bool callOnItsWay_ = false;
  std::optional<Request> wanted_;
  std::optional<Inhibition> held_;
  std::vector<Token> toGiveBack_;
};

}  // namespace lumatrope
