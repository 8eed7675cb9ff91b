// Serving the embedded page on lumatrope://localhost/.
#include "shell/asset_scheme.h"

#include <array>
#include <utility>

#include "context.h"

namespace lumatrope {

// Answers the web view's requests on the custom scheme from a GResource bundle.
// registerAssetScheme gives WebKit the serve callback and its data; serve offers a request to the
// claim first, then has assetPath turn the address into a resource path, and finishes with the
// bytes found there, typed by mimeType, or with a not-found error. assetPath cuts the query and
// fragment off before decoding, so an escaped "%3F" stays in the name, and checks segments after
// decoding, so "%2e%2e" is refused like "..".
std::optional<std::string> assetPath(std::string_view uri) {
  constexpr std::string_view kPrefix = "lumatrope://localhost";
  if (uri.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = rest.empty() || rest == "/" ? std::string("/index.html") : std::string(rest);
  g_autofree char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  // Null for a malformed escape, and for "%00", which would cut the C string short.
  if (!decoded) return std::nullopt;
  path = decoded;
  // Starts past the leading slash. "/a/../b" gives "a", then "..", and is refused; min turns the
  // npos after the last slash into the path's end.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(kAssetRoot) + path;
}

const char* mimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".wav", "audio/wav"},
  }};
  // The order of the table doesn't matter: every extension begins with its dot, so ".js" matches
  // neither "a.mjs" nor "a.json". The comparison is case-sensitive.
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

namespace {

// What each serve call gets as its data. Both pointers are borrowed, so the resource and the claim
// must outlive the registration; `claim` may be null.
struct Served {
  GResource* assets;
  const SchemeClaim* claim;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<Served*>(data);
  // Once claimed, the request is the claim's to finish, so nothing below may touch it.
  if (served->claim && (*served->claim)(request)) return;
  GResource* assets = served->assets;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = assetPath(uri ? uri : "");
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes = nullptr;
  if (path) bytes = g_resource_lookup_data(assets, path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  // A refused address and a failed lookup both arrive here with null bytes. The page gets the
  // error made here; the lookup's own is just freed.
  if (!bytes) {
    g_autoptr(GError) missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the page", uri);
    webkit_uri_scheme_request_finish_error(request, missing);
    return;
  }
  const gsize size = g_bytes_get_size(bytes);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  const char* type = mimeType(*path);
  webkit_uri_scheme_response_set_content_type(response, type);
  // WebKit reads a fetch response's type from its headers, not from the content type above: without the
  // header WebAssembly's streaming compile refuses the module and the page falls back to a slower start.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  // The response takes ownership of the headers, which is why they alone have no g_autoptr.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, GResource* assets, const SchemeClaim* claim) {
  // The Served lives on the heap because requests come long after this returns; WebKit calls the
  // lambda to free it.
  webkit_web_context_register_uri_scheme(context, kScheme, serve, new Served{assets, claim},
                                         [](gpointer data) { delete static_cast<Served*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace lumatrope
