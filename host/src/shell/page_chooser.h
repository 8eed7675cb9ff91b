// The web view's file chooser, opened by the host so that it filters by extension as well as by MIME type.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumatrope {

// An `accept` text split into its MIME patterns ("audio/*") and its extensions (without the dot), both in
// lower case and in their order, blanks and empty entries dropped.
struct AcceptList {
  std::vector<std::string> mimeTypes;
  std::vector<std::string> extensions;
};
AcceptList parseAccept(std::string_view accept);

// A GTK 3 glob that matches a name ending in "." and the extension in any letter case: "wt" → "*.[wW][tT]".
std::string extensionGlob(std::string_view extension);

// The "Supported files" filter: every MIME pattern and every extension of the list. The caller owns it.
GtkFileFilter* supportedFilesFilter(const AcceptList& list);

// The handler of the web view's "run-file-chooser" signal. WebKit hands the chooser only the accept list's
// MIME types, so the host reads the accept text of the page's file input and shows a chooser with the
// "Supported files" filter chosen and "All files" beside it, then answers the request.
gboolean runPageFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer parentWindow);

}  // namespace lumatrope
