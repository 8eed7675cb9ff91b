// The opener service: configured web addresses in the default browser, files shown in the file manager.
#include "services/opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "services/services.h"

namespace lumatrope {
namespace {

struct ParsedUrl {
  std::string scheme, host, path;
  int port;
  std::string text;  // the address written again from its parsed parts
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Parsed with its escapes kept as written, so the path compared is the path the browser asks for.
std::optional<ParsedUrl> parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  const std::string copy(text);
  g_autoptr(GUri) uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri || !g_uri_get_host(uri) || g_uri_get_userinfo(uri)) return std::nullopt;
  g_autofree char* written = g_uri_to_string(uri);
  ParsedUrl out{lower(g_uri_get_scheme(uri)), lower(g_uri_get_host(uri)), g_uri_get_path(uri), g_uri_get_port(uri),
                written};
  if (out.scheme != "https" && out.scheme != "http") return std::nullopt;
  if (out.port == -1) out.port = out.scheme == "https" ? 443 : 80;
  if (out.path.empty()) out.path.push_back('/');
  return out;
}

}  // namespace

std::optional<std::string> checkedUrl(const std::vector<std::string>& patterns, std::string_view url) {
  const auto target = parse(url);
  if (!target) return std::nullopt;
  for (const std::string& pattern : patterns) {
    const auto allowed = parse(pattern);
    if (!allowed || allowed->scheme != target->scheme || allowed->host != target->host ||
        allowed->port != target->port) {
      continue;
    }
    // "/docs/*" admits "/docs/" and everything below it; a pattern without "*" admits its path only.
    std::string prefix = allowed->path;
    if (prefix.size() >= 1 && prefix.back() == '*') {
      prefix.pop_back();
      if (target->path.compare(0, prefix.size(), prefix) == 0) return target->text;
      const bool folderItself = prefix.size() > 1 && prefix.back() == '/' && target->path.size() + 1 == prefix.size() &&
                                prefix.compare(0, target->path.size(), target->path) == 0;
      if (folderItself) return target->text;
    } else if (target->path == prefix) {
      return target->text;
    }
  }
  return std::nullopt;
}

namespace {

struct Reveal {
  Reply reply;
  std::string path;             // as the page gave it, cut, for messages
  std::filesystem::path entry;  // as it was checked, to be shown
};

// The folder is opened once the launch has answered, off the main loop's time: a default file manager that
// is started over D-Bus would otherwise hold the window while the bus answers.
void folderOpened(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    reveal->reply.resolve(nullptr);
  } else {
    reveal->reply.reject("Couldn’t show " + reveal->path + " in the file manager: " + error->message);
  }
}

// Without a file manager that answers on D-Bus, the folder itself is opened.
void openFolderInstead(std::unique_ptr<Reveal> reveal, const std::string& why) {
  const std::string folder = reveal->entry.parent_path().string();
  g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) {
    reveal->reply.reject("Couldn’t show " + reveal->path + " in the file manager: " + why);
    return;
  }
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, folderOpened, reveal.release());
}

void revealDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer) {
    reveal->reply.resolve(nullptr);
    return;
  }
  openFolderInstead(std::move(reveal), error ? error->message : "no file manager answered");
}

// The session bus is reached asynchronously: its first connection waits on the bus, which may be slow or dead.
void busReached(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  g_autofree char* uri = g_filename_to_uri(reveal->entry.c_str(), nullptr, nullptr);
  if (!bus || !uri) {
    openFolderInstead(std::move(reveal), error ? error->message : "the path has no address");
    return;
  }
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, revealDone, reveal.release());
}

Result openUrl(const Args& args, CallContext& context) {
  const std::string url = args.string("url");
  // What is opened is the address as it was parsed and checked, never the page's text, which a browser
  // or launcher could read differently (a line break, a blank, a NUL).
  const auto checked = checkedUrl(context.services.config.openerAllowedUrls, url);
  if (!checked) {
    return Result::failure("Not allowed to open " + excerptText(url) +
                           ": only Lumatrope’s own web sites can be opened");
  }
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(checked->c_str(), nullptr, &error)) {
    return Result::failure("Couldn’t open " + excerptText(url) + ": " + error->message);
  }
  return Result::success(nullptr);
}

// Answers once the file manager has, or once the folder has been opened instead.
void revealItemInDir(const Args& args, CallContext& context, Reply& reply) {
  std::string path;
  if (const auto* paths = args.member("paths");
      paths && paths->is_array() && paths->size() == 1 && (*paths)[0].is_string()) {
    path = (*paths)[0].get<std::string>();
  } else {
    path = args.string("path");
  }
  // Only what the file service may reach is shown, as the entry itself (a link in a library folder is
  // shown where it lies), and the path checked is the path shown.
  std::error_code ec;
  const auto entry = canonicalEntry(path, ec);
  if (!entry || !context.services.scopes.allowsCanonical(*entry)) {
    reply.reject("Couldn’t show " + excerptText(path) + ": it is outside the folders chosen in Lumatrope");
    return;
  }
  if (!std::filesystem::exists(std::filesystem::symlink_status(*entry, ec))) {
    reply.reject("Couldn’t show " + excerptText(path) + ": there is no such file");
    return;
  }
  auto reveal = std::make_unique<Reveal>(Reveal{std::move(reply), excerptText(path), *entry});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReached, reveal.release());
}

}  // namespace

void addOpenerService(ServiceTable& table) {
  table["plugin:opener|open_url"] = onMain(openUrl);
  table["plugin:opener|reveal_item_in_dir"] = deferred(revealItemInDir);
}

}  // namespace lumatrope
