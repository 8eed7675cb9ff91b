// Runs on the main thread only, as every GTK and web view call does.
#include "shell/page_chooser.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "gobject_ptr.h"
#include "shell/tooltips.h"

namespace lumatrope {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void addUnique(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// The page keeps exactly one file input while a pick is open, so the first one is the one asking.
constexpr const char* kAcceptScript =
    "(() => { const input = document.querySelector('input[type=\"file\"]'); return input ? input.accept : ''; })()";

// One request from the signal until the person closes the chooser (or the page's accept text could not be read
// and the chooser was opened with the request's own MIME types).
struct PendingChoice {
  GObjectPtr<WebKitFileChooserRequest> request;
  // Cleared by GTK should the window close while the page's accept text is being read.
  GtkWindow* parent;
  GObjectPtr<GtkFileChooserNative> chooser;
  // The page's tooltip stays down while the chooser is over it.
  std::shared_ptr<void> tooltips;

  PendingChoice(WebKitFileChooserRequest* r, GtkWindow* p) : request(r), parent(p) {
    if (parent) g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
  }
  ~PendingChoice() {
    if (parent) g_object_remove_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
  }
  PendingChoice(const PendingChoice&) = delete;
  PendingChoice& operator=(const PendingChoice&) = delete;
};

void chosen(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    webkit_file_chooser_request_cancel(pending->request.get());
    return;
  }
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  std::vector<const char*> names;
  for (GSList* f = files; f; f = f->next) names.push_back(static_cast<const char*>(f->data));
  names.push_back(nullptr);
  if (names.size() > 1) {
    webkit_file_chooser_request_select_files(pending->request.get(), names.data());
  } else {
    webkit_file_chooser_request_cancel(pending->request.get());
  }
  g_slist_free_full(files, g_free);
}

void openChooser(std::unique_ptr<PendingChoice> pending, const std::string& accept) {
  WebKitFileChooserRequest* request = pending->request.get();
  AcceptList list = parseAccept(accept);
  // The request's own MIME types are a part of the same list; they stand in when the page could not be read.
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *types; ++types) addUnique(list.mimeTypes, lower(*types));
  }
  pending->chooser.reset(
      gtk_file_chooser_native_new("Open", pending->parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(pending->chooser.get());
  gtk_file_chooser_set_select_multiple(fc, webkit_file_chooser_request_get_select_multiple(request));
  if (!list.mimeTypes.empty() || !list.extensions.empty()) {
    GtkFileFilter* supported = supportedFilesFilter(list);
    gtk_file_chooser_add_filter(fc, supported);
    gtk_file_chooser_set_filter(fc, supported);
  }
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(fc, all);
  auto* native = GTK_NATIVE_DIALOG(pending->chooser.get());
  gtk_native_dialog_set_modal(native, TRUE);
  pending->tooltips = holdTooltips(pending->parent);
  g_signal_connect(native, "response", G_CALLBACK(chosen), pending.release());
  gtk_native_dialog_show(native);
}

void acceptRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  std::string accept;
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    if (jsc_value_is_string(value)) {
      g_autofree char* text = jsc_value_to_string(value);
      if (text) accept = text;
    }
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  openChooser(std::move(pending), accept);
}

}  // namespace

AcceptList parseAccept(std::string_view accept) {
  AcceptList list;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    const std::string_view entry = trim(accept.substr(0, comma));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry.front() == '.') {
      addUnique(list.extensions, lower(entry.substr(1)));
    } else if (entry.find('/') != std::string_view::npos) {
      addUnique(list.mimeTypes, lower(entry));
    }
  }
  return list;
}

std::string extensionGlob(std::string_view extension) {
  std::string glob = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Taken as itself, not as a wildcard.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

GtkFileFilter* supportedFilesFilter(const AcceptList& list) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Supported files");
  for (const auto& type : list.mimeTypes) gtk_file_filter_add_mime_type(filter, type.c_str());
  for (const auto& ext : list.extensions) gtk_file_filter_add_pattern(filter, extensionGlob(ext).c_str());
  return filter;
}

gboolean runPageFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer parentWindow) {
  g_object_ref(request);
  auto pending = std::make_unique<PendingChoice>(request, static_cast<GtkWindow*>(parentWindow));
  webkit_web_view_evaluate_javascript(view, kAcceptScript, -1, nullptr, nullptr, nullptr, acceptRead,
                                      pending.release());
  return TRUE;
}

}  // namespace lumatrope
