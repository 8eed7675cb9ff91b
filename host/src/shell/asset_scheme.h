// The lumatrope:// scheme: serves the embedded page to the web view from the program's own resources.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumatrope {

inline constexpr const char* kScheme = "lumatrope";
inline constexpr const char* kOrigin = "lumatrope://localhost";

// The resource path of a page address: "lumatrope://localhost/assets/a.js?v=1" gives
// "/qel/Lumatrope/page/assets/a.js", and the bare origin gives the start page. Nothing for another
// scheme or host, or a path with "." or ".." segments.
std::optional<std::string> assetPath(std::string_view uri);

// The content type sent for a file name; the DSP module must arrive as application/wasm.
const char* mimeType(std::string_view path);

// Takes a request the page's files do not answer (a file transfer's); false leaves it to them.
using SchemeClaim = std::function<bool(WebKitURISchemeRequest* request)>;

// Registers the scheme on a web context: served from `assets` unless `claim` takes the request, secure (a
// secure context for the audio worklet and the DSP module) and CORS-enabled (module scripts and fetches of
// the page's own files). `claim` must outlive the context.
void registerAssetScheme(WebKitWebContext* context, GResource* assets, const SchemeClaim* claim = nullptr);

}  // namespace lumatrope
