// The window cuts every tooltip's text before GTK lays it out (tooltips.h); a `title` of the document's own tree is
// cut where the page makes it too, by a script the page can't reach, so that its megabytes don't cross from the
// page's process to the host's on every hover.
#include "shell/title_guard.h"

extern const char kTitleGuardScript[];

namespace lumatrope {
namespace {

// The host's script world: the page's own scripts run in the default world, and see neither this script nor its
// observer, nor can they change the functions it calls.
constexpr const char* kWorld = "lumatrope-titles";

}  // namespace

void guardTitles(WebKitUserContentManager* content) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new_for_world(kTitleGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace lumatrope
