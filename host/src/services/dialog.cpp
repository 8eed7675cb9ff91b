// The dialog service: folder choice and save on GtkFileChooserNative, confirmation on GtkMessageDialog.
// The chosen folder (with everything below it) or saved file becomes reachable for the file service.
#include "services/dialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "log.h"
#include "services/services.h"

namespace lumatrope {
namespace {

DialogHook& hook() {
  static DialogHook h;
  return h;
}

struct Pending {
  Reply reply;
  Scopes& scopes;
  bool folder;  // grant the choice as a folder (with everything below it) rather than as a file
  GtkFileChooserNative* chooser;
};

// Grants the chosen path and answers it; a grant that cannot be saved still holds for this run.
void grantAndAnswer(Reply& reply, Scopes& scopes, bool folder, const std::string& path) {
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
}

void chooserDone(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      grantAndAnswer(pending->reply, pending->scopes, pending->folder, file);
    } else {
      pending->reply.resolve(nullptr);
    }
  } else {
    pending->reply.resolve(nullptr);
  }
  g_object_unref(pending->chooser);
}

const nlohmann::json& options(const ServiceCall& call) {
  static const nlohmann::json none = nlohmann::json::object();
  const auto it = call.args.is_object() ? call.args.find("options") : call.args.end();
  return it != call.args.end() && it->is_object() ? *it : none;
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

void runChooser(ServiceCall& call, GtkFileChooserAction action, bool folder) {
  const nlohmann::json& o = options(call);
  const std::string title = o.value("title", std::string(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save" : "Open"));
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(call.window.nativeHandle()), action, nullptr, nullptr);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (const auto path = o.find("defaultPath"); path != o.end() && path->is_string()) {
      const std::filesystem::path p = path->get<std::string>();
      if (p.is_absolute() && p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  } else if (const auto path = o.find("defaultPath"); path != o.end() && path->is_string()) {
    gtk_file_chooser_set_current_folder(fc, path->get<std::string>().c_str());
  }
  addFilters(fc, o.value("filters", nlohmann::json()));
  auto* pending = new Pending{std::move(call.reply), call.services.scopes, folder, chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(chooserDone), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

bool answeredByHook(ServiceCall& call, const std::string& kind, bool folder) {
  if (!hook()) return false;
  const nlohmann::json answer = hook()(kind, kind == "message" ? call.args : options(call));
  if (answer.is_string() && kind != "message") {
    grantAndAnswer(call.reply, call.services.scopes, folder, answer.get<std::string>());
  } else {
    call.reply.resolve(answer);
  }
  return true;
}

struct MessagePending {
  Reply reply;
  std::string okLabel, cancelLabel;
};

void messageDone(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<MessagePending> pending(static_cast<MessagePending*>(data));
  pending->reply.resolve(response == GTK_RESPONSE_OK ? pending->okLabel : pending->cancelLabel);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void setDialogHook(DialogHook h) { hook() = std::move(h); }

void addDialogService(ServiceTable& table) {
  table["plugin:dialog|open"] = [](ServiceCall& call) {
    const bool directory = options(call).value("directory", false);
    if (answeredByHook(call, "open", directory)) return;
    runChooser(call, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, directory);
  };
  table["plugin:dialog|save"] = [](ServiceCall& call) {
    if (answeredByHook(call, "save", false)) return;
    runChooser(call, GTK_FILE_CHOOSER_ACTION_SAVE, false);
  };
  table["plugin:dialog|message"] = [](ServiceCall& call) {
    const std::string message = stringArg(call.args, "message", "message");
    if (answeredByHook(call, "message", false)) return;
    const std::string title = optionalStringArg(call.args, "title", "message").value_or("Lumatrope");
    const std::string kind = optionalStringArg(call.args, "kind", "message").value_or("info");
    const auto okLabel = optionalStringArg(call.args, "okLabel", "message");
    const auto cancelLabel = optionalStringArg(call.args, "cancelLabel", "message");
    const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                                : kind == "error" ? GTK_MESSAGE_ERROR
                                                  : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(call.window.nativeHandle()), GTK_DIALOG_MODAL, type,
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* pending = new MessagePending{std::move(call.reply), okLabel.value_or("Ok"), cancelLabel.value_or("Cancel")};
    if (cancelLabel) gtk_dialog_add_button(GTK_DIALOG(dialog), cancelLabel->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), pending->okLabel.c_str(), GTK_RESPONSE_OK);
    // Escape or the close button count as the cancel answer, never as the confirming one.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), cancelLabel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(messageDone), pending);
    gtk_widget_show(dialog);
  };
}

}  // namespace lumatrope
