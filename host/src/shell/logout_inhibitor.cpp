// The logout inhibition on the session bus: one call on its way at a time, the latest reason, nothing waited for.
#include "shell/logout_inhibitor.h"

#include <gdk/gdkx.h>

#include <iterator>
#include <memory>
#include <utility>

#include "log.h"
#include "shell/close_question.h"

namespace lumatrope {
namespace {

// No limit of the call's own: the calls are asynchronous, so a slow manager holds up nothing, and an answer dropped
// at a limit would leave its inhibition held, unknown to the program, until it exits (GDBus's default limit for a
// call is 25 s).
constexpr int kNoCallLimit = G_MAXINT;
// What is held up: the logout, as all three interfaces number it.
constexpr guint32 kLogout = 1;

struct Service {
  const char* name;
  const char* path;
  const char* interface;
  bool portal;
};

// GTK's order: the session managers that are running, then the portal, which the bus may start on demand.
constexpr Service kServices[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", false},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", false},
    {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit", true},
};

// The answer of a name nobody serves (or that serves nothing of the kind): the next service is asked instead.
bool notThere(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

std::string messageOf(GError* error) {
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

std::uint32_t xidOf(GtkWindow* window) {
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return 0;
  return static_cast<std::uint32_t>(GDK_WINDOW_XID(native));
}

}  // namespace

LogoutInhibitor::LogoutInhibitor(std::string identifier, bool busRuns) : identifier_(std::move(identifier)) {
  if (!busRuns) {
    // Where the program runs outside a desktop session: nothing to ask, and nothing to warn of.
    stopped_ = true;
    log(Level::Info, kLibTarget, "Logout can't wait for unsaved work: no session bus runs");
    return;
  }
  // The connection is made on GIO's own thread; nothing is asked until it is there.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), onBus, this);
}

LogoutInhibitor::LogoutInhibitor(std::string identifier, GDBusConnection* bus)
    : identifier_(std::move(identifier)), bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {}

LogoutInhibitor::~LogoutInhibitor() { g_cancellable_cancel(cancellable_.get()); }

void LogoutInhibitor::update(std::size_t count, const std::string& name, GtkWindow* window) {
  if (count == 0) {
    wanted_.reset();
  } else {
    wanted_ = Request{unsavedReason(count, name), xidOf(window)};
  }
  next();
}

void LogoutInhibitor::onBus(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<LogoutInhibitor*>(data);
  if (!bus) {
    self->stopAsking("the session bus can't be reached: " + messageOf(error));
    return;
  }
  self->bus_.reset(bus);
  self->next();
}

void LogoutInhibitor::next() {
  if (callOnItsWay_ || !bus_) return;
  if (!toGiveBack_.empty()) {
    const Token token = toGiveBack_.front();
    toGiveBack_.erase(toGiveBack_.begin());
    giveBack(token);
    return;
  }
  if (!wanted_) {
    if (held_) {
      const Token token = held_->token;
      held_.reset();
      giveBack(token);
    }
    return;
  }
  if (stopped_ || (held_ && held_->request == *wanted_)) return;
  ask(*wanted_);
}

void LogoutInhibitor::ask(const Request& request) {
  const Service& service = kServices[service_];
  GVariant* parameters = nullptr;
  if (service.portal) {
    // The window as the portal names an X11 one; elsewhere none.
    g_autofree char* window = request.xid ? g_strdup_printf("x11:%x", request.xid) : g_strdup("");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(request.reason.c_str()));
    parameters = g_variant_new("(sua{sv})", window, kLogout, &options);
  } else {
    parameters = g_variant_new("(susu)", identifier_.c_str(), request.xid, request.reason.c_str(), kLogout);
  }
  callOnItsWay_ = true;
  // A session manager is never started for the program, as GTK starts none; the portal may be.
  g_dbus_connection_call(bus_.get(), service.name, service.path, service.interface, "Inhibit", parameters,
                         service.portal ? G_VARIANT_TYPE("(o)") : G_VARIANT_TYPE("(u)"),
                         service.portal ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kNoCallLimit,
                         cancellable_.get(), onInhibited, new std::pair<LogoutInhibitor*, Request>(this, request));
}

void LogoutInhibitor::onInhibited(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<LogoutInhibitor*, Request>> asked(static_cast<std::pair<LogoutInhibitor*, Request>*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  LogoutInhibitor* self = asked->first;
  self->callOnItsWay_ = false;
  const Service& service = kServices[self->service_];
  if (answer) {
    self->found_ = true;
    Token token;
    if (service.portal) {
      const char* path = nullptr;
      g_variant_get(answer, "(&o)", &path);
      token = std::string(path);
    } else {
      guint32 cookie = 0;
      g_variant_get(answer, "(u)", &cookie);
      token = cookie;
    }
    // The newer one is held before the one it replaces goes; one asked for work that was saved meanwhile goes at once.
    if (self->wanted_) {
      if (self->held_) self->toGiveBack_.push_back(self->held_->token);
      self->held_ = Inhibition{std::move(token), std::move(asked->second)};
    } else {
      self->toGiveBack_.push_back(std::move(token));
    }
  } else if (!self->found_ && notThere(error) && self->service_ + 1 < std::size(kServices)) {
    ++self->service_;
  } else if (!self->found_ && notThere(error)) {
    self->stopAsking("no session manager or desktop portal is on the session bus");
  } else {
    self->stopAsking(std::string(service.name) + " refused: " + messageOf(error));
  }
  self->next();
}

void LogoutInhibitor::giveBack(const Token& token) {
  const Service& service = kServices[service_];
  callOnItsWay_ = true;
  if (const auto* path = std::get_if<std::string>(&token)) {
    g_dbus_connection_call(bus_.get(), service.name, path->c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kNoCallLimit, cancellable_.get(), onGivenBack,
                           this);
  } else {
    g_dbus_connection_call(bus_.get(), service.name, service.path, service.interface, "Uninhibit",
                           g_variant_new("(u)", std::get<std::uint32_t>(token)), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kNoCallLimit, cancellable_.get(), onGivenBack, this);
  }
}

void LogoutInhibitor::onGivenBack(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<LogoutInhibitor*>(data);
  self->callOnItsWay_ = false;
  if (!answer) log(Level::Warn, kLibTarget, "A logout held up for unsaved work may still be: " + messageOf(error));
  self->next();
}

void LogoutInhibitor::stopAsking(const std::string& why) {
  if (stopped_) return;
  stopped_ = true;
  log(Level::Warn, kLibTarget, "Logout can't wait for unsaved work: " + why);
}

}  // namespace lumatrope
