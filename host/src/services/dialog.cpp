// The dialog service: folder choice and save on GtkFileChooserNative, confirmation on GtkMessageDialog.
// The chosen folder (with everything below it) or saved file becomes reachable for the file service.
#include "services/dialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "gobject_ptr.h"
#include "log.h"
#include "services/services.h"
#include "shell/shown_text.h"
#include "shell/tooltips.h"

namespace lumatrope {
namespace {

DialogHook& hook() {
  static DialogHook h;
  return h;
}

// The folder of the file last saved through the save dialog in this run, where the next one opens. Main
// thread only, as every dialog is.
std::string& lastSaveFolder() {
  static std::string folder;
  return folder;
}

void rememberSaveFolder(const std::string& file) {
  const std::filesystem::path p = file;
  if (p.is_absolute() && p.has_parent_path()) lastSaveFolder() = p.parent_path().string();
}

// Where the save dialog opens: the folder of an absolute default path the page gives, else the folder the person
// keeps files in (the program's own working folder means nothing to them).
std::string saveStartFolder(const nlohmann::json& options) {
  if (const auto path = options.find("defaultPath"); path != options.end() && path->is_string()) {
    const std::filesystem::path p = path->get<std::string>();
    if (p.is_absolute() && p.has_parent_path()) return p.parent_path().string();
  }
  return saveDialogFolder(lastSaveFolder(), g_get_user_special_dir(G_USER_DIRECTORY_MUSIC), g_get_home_dir());
}

// One open file chooser, from the call until the person closes it. GTK holds it as the response handler's
// data, so it is neither copied nor moved.
struct ChooserRequest {
  Reply reply;
  Scopes& scopes;
  bool folder;  // grant the choice as a folder (with everything below it) rather than as a file
  bool save;    // the next save dialog opens in the chosen file's folder
  GObjectPtr<GtkFileChooserNative> chooser;
  // The page's tooltip stays down while the chooser is over it.
  std::shared_ptr<void> tooltips;

  ChooserRequest(Reply r, Scopes& s, bool f, bool sv, GObjectPtr<GtkFileChooserNative> c, std::shared_ptr<void> t)
      : reply(std::move(r)), scopes(s), folder(f), save(sv), chooser(std::move(c)), tooltips(std::move(t)) {}
  ChooserRequest(const ChooserRequest&) = delete;
  ChooserRequest& operator=(const ChooserRequest&) = delete;
};

// Grants the chosen path and answers it; a grant that cannot be saved still holds for this run. A path that
// isn't UTF-8 (names on Linux are bytes) can't travel to the page as text, nor come back from it, so it is
// refused before anything is granted. Answers whether the path went to the page.
bool grantAndAnswer(Reply& reply, Scopes& scopes, bool folder, const std::string& path) {
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    reply.reject(folder ? "This folder’s path holds characters Lumatrope can’t use. Rename the folder (or the "
                          "folder holding it) and choose it again."
                        : "This file’s path holds characters Lumatrope can’t use. Choose another name or folder.");
    return false;
  }
  try {
    if (folder) {
      scopes.grantFolder(path);
    } else {
      scopes.grantFile(path);
    }
  } catch (const std::exception& e) {
    log(Level::Warn, kLibTarget,
        std::string("The chosen ") + (folder ? "folder" : "file") + " is not granted: " + e.what());
  }
  reply.resolve(path);
  return true;
}

// Takes the request back from GTK; the chooser goes with it.
void chooserDone(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      if (grantAndAnswer(request->reply, request->scopes, request->folder, file) && request->save) {
        rememberSaveFolder(file);
      }
    } else {
      request->reply.resolve(nullptr);
    }
  } else {
    request->reply.resolve(nullptr);
  }
}

void addFilters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string()) continue;
      std::string e = ext.get<std::string>();
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      for (auto& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void runChooser(const Args& args, CallContext& context, Reply& reply, GtkFileChooserAction action, bool folder) {
  const nlohmann::json& o = args.object("options");
  const std::string title = o.value("title", std::string(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save" : "Open"));
  GObjectPtr<GtkFileChooserNative> chooser(
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(context.window.nativeHandle()), action, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(chooser.get());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_folder(fc, saveStartFolder(o).c_str());
    if (const auto path = o.find("defaultPath"); path != o.end() && path->is_string()) {
      gtk_file_chooser_set_current_name(fc, std::filesystem::path(path->get<std::string>()).filename().c_str());
    }
  } else if (const auto path = o.find("defaultPath"); path != o.end() && path->is_string()) {
    gtk_file_chooser_set_current_folder(fc, path->get<std::string>().c_str());
  }
  if (const auto filters = o.find("filters"); filters != o.end()) addFilters(fc, *filters);
  auto* native = GTK_NATIVE_DIALOG(chooser.get());
  auto request = std::make_unique<ChooserRequest>(std::move(reply), context.services.scopes, folder,
                                                  action == GTK_FILE_CHOOSER_ACTION_SAVE, std::move(chooser),
                                                  holdTooltips(context.window.nativeHandle()));
  g_signal_connect(native, "response", G_CALLBACK(chooserDone), request.release());
  gtk_native_dialog_set_modal(native, TRUE);
  gtk_native_dialog_show(native);
}

bool answeredByHook(const Args& args, Reply& reply, Scopes& scopes, const std::string& kind, bool folder) {
  if (!hook()) return false;
  const nlohmann::json answer = hook()(kind, kind == "message" ? args.json() : args.object("options"));
  if (answer.is_string() && kind != "message") {
    grantAndAnswer(reply, scopes, folder, answer.get<std::string>());
  } else {
    reply.resolve(answer);
  }
  return true;
}

// One open message dialog, from the call until the person answers; GTK holds it as the handler's data.
struct MessageRequest {
  Reply reply;
  std::string okLabel, cancelLabel;
  std::shared_ptr<void> tooltips;
  MessageRequest(Reply r, std::string ok, std::string cancel, std::shared_ptr<void> t)
      : reply(std::move(r)), okLabel(std::move(ok)), cancelLabel(std::move(cancel)), tooltips(std::move(t)) {}
  MessageRequest(const MessageRequest&) = delete;
  MessageRequest& operator=(const MessageRequest&) = delete;
};

void messageDone(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  request->reply.resolve(response == GTK_RESPONSE_OK ? request->okLabel : request->cancelLabel);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The most characters of the page's message a dialog shows, and of its title or a button's label.
constexpr std::size_t kMessageChars = 4000;
constexpr std::size_t kLabelChars = 200;

std::string shownLabel(std::string_view label) { return cutText(oneLineText(label), kLabelChars); }

void open(const Args& args, CallContext& context, Reply& reply) {
  const bool directory = args.object("options").value("directory", false);
  if (answeredByHook(args, reply, context.services.scopes, "open", directory)) return;
  runChooser(args, context, reply, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
             directory);
}

void save(const Args& args, CallContext& context, Reply& reply) {
  if (hook()) {
    // The hook learns where the dialog would have opened, and its answer counts as a save there.
    nlohmann::json options = args.object("options");
    options["currentFolder"] = saveStartFolder(options);
    const nlohmann::json answer = hook()("save", options);
    if (!answer.is_string()) {
      reply.resolve(answer);
    } else if (grantAndAnswer(reply, context.services.scopes, false, answer.get<std::string>())) {
      rememberSaveFolder(answer.get<std::string>());
    }
    return;
  }
  runChooser(args, context, reply, GTK_FILE_CHOOSER_ACTION_SAVE, false);
}

void message(const Args& args, CallContext& context, Reply& reply) {
  const std::string message = args.string("message");
  if (answeredByHook(args, reply, context.services.scopes, "message", false)) return;
  const std::string title = args.optionalString("title").value_or("Lumatrope");
  const std::string kind = args.optionalString("kind").value_or("info");
  const auto okLabel = args.optionalString("okLabel");
  const auto cancelLabel = args.optionalString("cancelLabel");
  const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                              : kind == "error" ? GTK_MESSAGE_ERROR
                                                : GTK_MESSAGE_INFO;
  // The page's texts as the dialog can show them: megabytes of text lay out for seconds on the main loop, and a
  // NUL, a line feed or a direction override would cut, stretch or turn a title or a button. The answer is still
  // the label the page gave.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(context.window.nativeHandle()), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", cutText(message, kMessageChars).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), shownLabel(title).c_str());
  auto request =
      std::make_unique<MessageRequest>(std::move(reply), okLabel.value_or("Ok"), cancelLabel.value_or("Cancel"),
                                       holdTooltips(context.window.nativeHandle()));
  if (cancelLabel) gtk_dialog_add_button(GTK_DIALOG(dialog), shownLabel(*cancelLabel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), shownLabel(request->okLabel).c_str(), GTK_RESPONSE_OK);
  // Escape or the close button count as the cancel answer, never as the confirming one.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), cancelLabel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(messageDone), request.release());
  gtk_widget_show(dialog);
}

}  // namespace

void setDialogHook(DialogHook h) { hook() = std::move(h); }

std::string saveDialogFolder(const std::string& lastSaved, const char* music, const std::string& home) {
  std::error_code error;
  for (const std::string& candidate : {lastSaved, std::string(music ? music : "")}) {
    if (!candidate.empty() && std::filesystem::is_directory(candidate, error)) return candidate;
  }
  return home;
}

void* confirmOnWindow(void* parent, const std::string& message, const std::string& okLabel,
                      const std::string& cancelLabel, std::function<void(bool ok)> done) {
  if (hook()) {
    const nlohmann::json answer = hook()("message", {{"message", message},
                                                     {"title", "Lumatrope"},
                                                     {"kind", "warning"},
                                                     {"okLabel", okLabel},
                                                     {"cancelLabel", cancelLabel},
                                                     {"onWindow", true}});
    if (!answer.is_null()) {
      done(answer.is_string() && answer.get<std::string>() == okLabel);
      return nullptr;
    }
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Lumatrope");
  // Over the window it asks about, also where no window manager places it.
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), cancelLabel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), okLabel.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The page's tooltip stays down until the question is answered.
  done = [answered = std::move(done), tooltips = holdTooltips(parent)](bool ok) { answered(ok); };
  auto* answer = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> callback(static_cast<std::function<void(bool)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*callback)(response == GTK_RESPONSE_OK);
                   }),
                   answer);
  gtk_widget_show(dialog);
  // A key pressed by habit lands on the button that keeps everything.
  gtk_widget_grab_focus(cancel);
  return dialog;
}

void addDialogService(ServiceTable& table) {
  table["plugin:dialog|open"] = deferred(open);
  table["plugin:dialog|save"] = deferred(save);
  table["plugin:dialog|message"] = deferred(message);
}

}  // namespace lumatrope
