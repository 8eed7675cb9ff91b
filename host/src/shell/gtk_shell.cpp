// The GTK window shell. Only the main thread touches GTK and the web views; other threads reach them
// through runOnMain, which queues work on the default main context.
#include "shell/gtk_shell.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "log.h"
#include "services/dialog.h"
#include "shell/asset_scheme.h"
#include "shell/bridge.h"
#include "shell/close_question.h"
#include "shell/gtk_theme.h"
#include "shell/icon.h"
#include "shell/main_queue.h"
#include "shell/option_menu.h"
#include "shell/page_calls.h"
#include "shell/page_chooser.h"
#include "shell/page_script.h"
#include "shell/software_gl.h"
#include "shell/title_guard.h"
#include "shell/tooltips.h"

namespace lumatrope {
namespace {

constexpr const char* kHandlerName = "lumatrope";

std::string& pageScript() {
  static std::string source;
  return source;
}

bool isOwnPage(const char* uri) {
  const std::string_view u = uri ? uri : "";
  const std::string_view origin = kOrigin;
  return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}

}  // namespace

class GtkShell::ShellWindow final : public Window {
 public:
  ShellWindow(GtkShell& shell, const WindowConfig& config)
      : shell_(shell),
        label_(config.label),
        calls_([this](PageCalls::Parsed parsed, Reply answer) { dispatch(std::move(parsed), std::move(answer)); },
               shell.offload_, queueOnMain) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_) throw std::runtime_error("cannot create the window " + config.label);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.minWidth;
    hints.min_height = config.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    css_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    content_.reset(webkit_user_content_manager_new());
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(bridgeScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    if (!testPageScript().empty()) {
      g_autoptr(WebKitUserScript) test =
          webkit_user_script_new(testPageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_.get(), test);
    }
    guardTitles(content_.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kHandlerName, nullptr);
    g_signal_connect(content_.get(), "script-message-with-reply-received::lumatrope", G_CALLBACK(onMessage), this);

    // The page makes its audio graph at start, ahead of the first note, so nothing may wait for a gesture.
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.webContext_.get(),
                                     "user-content-manager", content_.get(), "website-policies", policies, nullptr));
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view_), FALSE);
    if (shell.softwareGl_) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(runPageFileChooser), window_);
    // The page's select popups at its interface size, and its tooltips kept off dialogs and drags.
    g_signal_connect(view_, "show-option-menu", G_CALLBACK(showOptionMenu), nullptr);
    guardTooltips(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    setBackgroundColor(config.background);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveChanged), this);
    // The native window exists from the start, unmapped, as the shell's windows do on every platform.
    gtk_widget_realize(window_);

    const std::string start = std::string(kOrigin) + "/" + config.url;
    webkit_web_view_load_uri(view_, start.c_str());
    if (config.visible) show();
  }

  ~ShellWindow() override {
    if (window_) gtk_widget_destroy(window_);
  }
  // GTK's signal handlers hold `this`.
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return label_; }

  void show() override {
    // A window on its way out stays hidden, whoever asks (the watchdog, the page).
    if (window_ && !closing_) gtk_window_present(GTK_WINDOW(window_));
  }

  void hide() override {
    if (window_) gtk_widget_hide(window_);
  }

  bool isVisible() const override { return window_ && gtk_widget_get_visible(window_); }

  void setBackgroundColor(Rgba c) override {
    if (!window_) return;
    const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", c.r, c.g, c.b, c.a / 255.0);
    gtk_css_provider_load_from_data(css_.get(), css, -1, nullptr);
    followPageBackground(c);
  }

  bool isFocused() const override { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }

  void startDragging() override {
    if (!window_) return;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }

  void setZoom(double factor) override {
    if (view_) webkit_web_view_set_zoom_level(view_, factor);
  }

  void* nativeHandle() const override { return window_; }

  bool alive() const { return window_ != nullptr; }
  bool closing() const { return closing_; }

  // True when this window's web view is `view` and shows the program's own page.
  bool showsOwnPage(WebKitWebView* view) const {
    return view_ && view == view_ && isOwnPage(webkit_web_view_get_uri(view_));
  }

  void evaluate(const std::string& script) {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    GtkShell& shell = self->shell_;
    // Answers may come from any thread; they are handed to the web view on the main thread.
    Reply answer([&shell, js, reply](Answer a) {
      shell.runOnMain([js, reply, text = replyText(a)] {
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    // The bridge object is only injected into the program's own page, and navigation elsewhere is
    // refused; this check keeps a page of another origin from ever reaching the host.
    if (!self->view_ || !isOwnPage(webkit_web_view_get_uri(self->view_))) {
      answer.reject("the host accepts calls from its own page only");
      return TRUE;
    }
    // The value is read here, as the engine requires, its size first: a call past the bound is refused
    // before the engine converts it. A large call is decoded on the pool so the window never waits for it,
    // and the calls after it wait their turn, so each is handed on in the order the page made it (an
    // unsaved-work report behind a larger one must not be overtaken).
    auto text = callText(value);
    if (auto* error = std::get_if<1>(&text)) {
      answer.reject(std::move(*error));
      return TRUE;
    }
    self->calls_.take(std::move(std::get<0>(text)), std::move(answer));
    return TRUE;
  }

  // Main thread: answers a malformed call, or hands the call to the shell's handler.
  void dispatch(std::variant<BridgeMessage, std::string> parsed, Reply answer) {
    if (auto* error = std::get_if<std::string>(&parsed)) {
      answer.reject(*error);
      return;
    }
    auto& message = std::get<BridgeMessage>(parsed);
    shell_.onCall_(*this, Call{std::move(message.name), std::move(message.payload), &shell_, std::move(answer)});
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // The web view shows the embedded page and nothing else; outside addresses go through the opener.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isOwnPage(webkit_uri_request_get_uri(request))) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A close request asks from what the page last told of its unsaved work and calls nothing in the page: a
  // page that is busy or stopped must neither lose that work nor keep the question away. The page's own
  // close signal is not listened to, so only the person closes the window.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<ShellWindow*>(data)->requestClose(false);
    return TRUE;
  }

 public:
  // `bySignal`: the program was asked to end from outside (SIGTERM and the like), where no window is in front: the
  // question comes to the front, and a second such request while it shows answers it as Quit does.
  void requestClose(bool bySignal) {
    if (!window_ || closing_) return;
    if (question_) {
      if (bySignal && askedBySignal_) {
        gtk_dialog_response(GTK_DIALOG(question_), GTK_RESPONSE_OK);
        return;
      }
      askedBySignal_ = askedBySignal_ || bySignal;
      bringQuestionForward(bySignal);
      return;
    }
    const auto [count, name] = shell_.unsaved_ ? shell_.unsaved_() : std::pair<std::size_t, std::string>{0, ""};
    if (count == 0) {
      close();
      return;
    }
    askedBySignal_ = bySignal;
    question_ = static_cast<GtkWidget*>(
        confirmOnWindow(window_, closeQuestion(count, name), "Quit", "Cancel", [this](bool quit) {
          question_ = nullptr;
          askedBySignal_ = false;
          if (quit) {
            close();
          } else if (shell_.kept_) {
            shell_.kept_();
          }
        }));
    if (question_ && bySignal) bringQuestionForward(true);
  }

 private:
  void bringQuestionForward(bool withWindow) {
    if (withWindow) gtk_window_present(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(question_));
  }

  // The page's process is gone (it crashed, or was killed), and the page's unsaved work with it: a close no longer
  // asks about it, and a question on screen has nothing left to keep.
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    log(Level::Warn, kLibTarget,
        reason == WEBKIT_WEB_PROCESS_CRASHED ? "The page's process crashed; its unsaved work is lost"
                                             : "The page's process ended; its unsaved work is lost");
    if (self->shell_.pageGone_) self->shell_.pageGone_();
    if (self->question_) gtk_dialog_response(GTK_DIALOG(self->question_), GTK_RESPONSE_OK);
  }

  // Off the screen at once, and destroyed (which ends the process with the last window) once the writes
  // under way have ended.
  void close() {
    closing_ = true;
    gtk_widget_hide(window_);
    auto destroy = [this] {
      if (window_) gtk_widget_destroy(window_);
    };
    if (shell_.beforeClose_) {
      shell_.beforeClose_(destroy);
    } else {
      destroy();
    }
  }

  static void onActiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    const bool active = self->isFocused();
    self->shell_.emitTo(self->label_, active ? "focus-gained" : "focus-lost", active);
  }

  // A page that stops answering is the likeliest cause of a window that seems frozen, so the log says when the
  // engine gives up on it and when it answers again.
  static void onResponsiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (!self->view_) return;
    if (webkit_web_view_get_is_web_process_responsive(self->view_)) {
      log(Level::Info, kLibTarget, "The page of window " + self->label_ + " answers again");
    } else {
      log(Level::Warn, kLibTarget, "The page of window " + self->label_ + " stopped answering");
    }
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    GtkShell& shell = self->shell_;
    const bool anyLeft =
        std::any_of(shell.windows_.begin(), shell.windows_.end(), [](const auto& w) { return w->alive(); });
    if (!anyLeft && shell.onLastWindowClosed_) shell.onLastWindowClosed_();
  }

  GtkShell& shell_;
  std::string label_;
  PageCalls calls_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The close question on screen, or none; and whether a signal has asked for it since it showed.
  GtkWidget* question_ = nullptr;
  bool askedBySignal_ = false;
  // Closed: hidden for good, and destroyed soon.
  bool closing_ = false;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkCssProvider> css_;
};

GtkShell::GtkShell(const AppContext& context, CallHandler onCall, Offload offload,
                   std::function<void()> onLastWindowClosed, Transfers& transfers, BlockingPool& blocking)
    : context_(context),
      onCall_(std::move(onCall)),
      offload_(std::move(offload)),
      onLastWindowClosed_(std::move(onLastWindowClosed)),
      transferScheme_(transfers, blocking, queueOnMain,
                      [this](WebKitWebView* view) -> std::optional<std::string> {
                        for (const auto& w : windows_) {
                          if (w->showsOwnPage(view)) return w->label();
                        }
                        return std::nullopt;
                      }),
      claim_([this](WebKitURISchemeRequest* request) { return transferScheme_.serve(request); }) {
  // Every window of the program, its dialogs included, shows the program's icon.
  GList* icons = applicationIcons();
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  softwareGl_ = softwareGlOnly(gdk_display_get_default());
  if (softwareGl_)
    log(Level::Info, kLibTarget, "Only a software GL renderer is available: pages are painted without GPU compositing");
  webContext_.reset(webkit_web_context_new());
  registerAssetScheme(webContext_.get(), context_.assets, &claim_);
}

// The windows go first: their web views use the web context.
GtkShell::~GtkShell() { windows_.clear(); }

void setTestPageScript(std::string source) { pageScript() = std::move(source); }
const std::string& testPageScript() { return pageScript(); }

void GtkShell::createWindows() {
  for (const WindowConfig& config : context_.config.windows)
    windows_.push_back(std::make_unique<ShellWindow>(*this, config));
  // The script engine starts in this process with the page's first call, and then replaces the fault
  // handler with its own, which has no alternate stack. Started here, it does so before the host puts its
  // overflow handler back on top, and never again.
  GObjectPtr<JSCContext> engine(jsc_context_new());
}

void GtkShell::runOnMain(std::function<void()> task) { queueOnMain(std::move(task)); }

void GtkShell::emit(std::string event, nlohmann::json payload) {
  runOnMain([this, event, script = emitScript(event, payload)] {
    for (auto& w : windows_) {
      if (w->alive() && (!wants_ || wants_(w->label(), event))) w->evaluate(script);
    }
  });
}

void GtkShell::emitTo(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  for (auto& w : windows_) {
    if (w->alive() && w->label() == label && (!wants_ || wants_(label, event))) w->evaluate(emitScript(event, payload));
  }
}

void GtkShell::requestEnd() {
  bool any = false;
  for (auto& w : windows_) {
    if (!w->alive()) continue;
    any = true;
    w->requestClose(true);
  }
  // Before the windows exist no page has reported unsaved work: the end goes as the last window's close does.
  if (any || !windows_.empty() || endingWindowless_) return;
  endingWindowless_ = true;
  auto end = [this] {
    if (onLastWindowClosed_) onLastWindowClosed_();
  };
  if (beforeClose_) {
    beforeClose_(end);
  } else {
    end();
  }
}

Window* GtkShell::window(std::string_view label) {
  for (auto& w : windows_) {
    // A closing window lingers hidden until its writes end, but is gone for whoever looks it up (the watchdog).
    if (w->alive() && !w->closing() && w->label() == label) return w.get();
  }
  return nullptr;
}

}  // namespace lumatrope
