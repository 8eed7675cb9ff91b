// Serving file transfers on lumatrope://localhost/.transfer/<token>.
#include "shell/transfer_scheme.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "gobject_ptr.h"
#include "shell/asset_scheme.h"
#include "shell/piece_stream.h"
#include "stack_guard.h"

namespace lumatrope {
namespace {

// Main thread. The answer's body is the bytes, or a failure's text, which the page passes on unchanged.
void respond(WebKitURISchemeRequest* request, guint status, GBytes* body, const char* type) {
  // The stream and the response are this function's own references and are dropped on return; the
  // request keeps what it needs to send the answer.
  g_autoptr(GInputStream) stream = pieceStreamNew(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type);
  // The response takes these headers over when they are set on it, so they are not freed here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void respondText(WebKitURISchemeRequest* request, guint status, const std::string& text) {
  // The text is copied, so the caller's string may go as soon as this returns.
  g_autoptr(GBytes) body = g_bytes_new(text.data(), text.size());
  respond(request, status, body, "text/plain; charset=utf-8");
}

// The request's reference, handed between threads; it is only ever used and released on the main thread.
struct RequestRef {
  WebKitURISchemeRequest* request;
  // Takes a reference of its own, so the request outlives the scheme callback while the pool works
  // on it.
  explicit RequestRef(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~RequestRef() { g_object_unref(request); }
  // A copy would give back one reference twice; the tasks share a single RequestRef through a
  // shared_ptr instead.
  RequestRef(const RequestRef&) = delete;
  RequestRef& operator=(const RequestRef&) = delete;
};

// The most one read of a PUT body takes. The buffer is on the heap, which spares the pool thread's
// stack.
constexpr std::size_t kBodyChunk = 256 * 1024;

// A read's bytes while the answer's stream holds them.
struct OwnedBytes {
  std::string bytes;
  // Where the bytes are freed; the pool must outlive the answers' streams.
  BlockingPool* pool;
};

// Runs on whichever thread drops the last reference to the GBytes, and passes the freeing of a
// whole piece on to the pool.
void releaseOnPool(gpointer data) {
  auto* owned = static_cast<OwnedBytes*>(data);
  owned->pool->post([owned] { delete owned; });
}

}  // namespace

// The offset must be the whole query: "…?offset=4194304#x" gives 4194304, while "…?a=1&offset=5"
// and "…?offset=5&a=1" give nothing.
std::optional<std::uint64_t> pieceOffset(std::string_view uri) {
  const std::size_t query = uri.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(query + 1);
  // Without a '#', find answers npos and the whole query stays.
  rest = rest.substr(0, rest.find('#'));
  constexpr std::string_view kKey = "offset=";
  if (rest.substr(0, kKey.size()) != kKey) return std::nullopt;
  rest.remove_prefix(kKey.size());
  std::uint64_t offset = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), offset);
  // Digits alone pass: a sign or an empty value fails to parse, a number above 64 bits is out of
  // range, and anything after the digits leaves `end` short of the text's end.
  if (ec != std::errc() || end != rest.data() + rest.size() || rest.empty()) return std::nullopt;
  return offset;
}

std::optional<std::string> sendPiece(Transfers& transfers, const std::string& token, ReadTransfer& read,
                                     std::uint64_t offset, std::string& bytes) {
  std::optional<std::string> error;
  try {
    // When the read throws, `bytes` keeps what it had, which is nothing when read() calls this, so
    // the piece ends with a size of 0 and the failure flag set.
    bytes = readPiece(read.file, offset, kMaxReadPiece);
  } catch (const FileError& e) {
    error = e.what();
  }
  transfers.endReadPiece(token, offset, bytes.size(), error.has_value());
  return error;
}

std::optional<std::string> receivePiece(Transfers& transfers, const std::string& token, WriteTransfer& write,
                                        GInputStream* body) {
  std::optional<std::string> error;
  if (body) {
    std::unique_ptr<char[]> chunk(new char[kBodyChunk]);
    std::size_t piece = 0;
    for (;;) {
      g_autoptr(GError) readError = nullptr;
      // Blocks until some bytes are there, and may give fewer than asked. A body of 600000 bytes
      // takes at least three reads: 262144, 262144 and 75712.
      const gssize n = g_input_stream_read(body, chunk.get(), kBodyChunk, nullptr, &readError);
      if (n < 0) {
        error = std::string("cannot transfer the file: ") + readError->message;
        break;
      }
      if (n == 0) break;
      piece += static_cast<std::size_t>(n);
      // Tested before the append, so the chunk that crosses the limit is not written. Chunks
      // before it already are, but the error ends the token below.
      if (piece > kMaxWritePiece) {
        error = "cannot transfer the file: a piece of more than " + std::to_string(kMaxWritePiece) + " bytes came";
        break;
      }
      // append answers a text on failure and nothing on success, so the assignment both keeps the
      // error and decides whether to go on.
      if ((error = write.append(chunk.get(), static_cast<std::size_t>(n)))) break;
    }
  }
  // Stays false after a good piece that is not the last, which leaves the token open for the next
  // one.
  bool done = error.has_value();
  // Compares the total over the pieces so far, not this body's length. A failure of finish still
  // counts as done, so the token ends either way.
  if (!error && write.received() == write.size()) {
    error = write.finish();
    done = true;
  }
  transfers.endPiece(token, done);
  return error;
}

// Keeps references to the transfers and the pool, and queued tasks capture `this`: all three must
// outlive the tasks.
TransferScheme::TransferScheme(Transfers& transfers, BlockingPool& pool,
                               std::function<void(std::function<void()>)> runOnMain,
                               std::function<std::optional<std::string>(WebKitWebView*)> windowOf)
    : transfers_(transfers), pool_(pool), runOnMain_(std::move(runOnMain)), windowOf_(std::move(windowOf)) {}

bool TransferScheme::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto token = transferToken(path ? path : "");
  // Not a transfer's path: nothing has been answered, and the request is still the caller's to
  // serve.
  if (!token) return false;
  // Only the program's own page holds tokens. A frame of another origin inside it (a sandboxed one) sends
  // its own origin, and a web view showing anything else has no window here.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // A request without an Origin header passes this test; one that names another origin is refused.
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto label = view ? windowOf_(view) : std::nullopt;
  if (!label || (origin && std::strcmp(origin, kOrigin) != 0)) {
    respondText(request, 403, "cannot transfer the file: the host accepts transfers from its own page only");
    return true;
  }
  const char* given = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = given ? given : "";
  if (method == "GET") {
    read(request, *token, *label);
  } else if (method == "PUT") {
    write(request, *token, *label);
  } else {
    respondText(request, 405, "cannot transfer the file: a read is a GET and a write a PUT");
  }
  return true;
}

void TransferScheme::read(WebKitURISchemeRequest* request, const std::string& token, const std::string& label) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto offset = pieceOffset(uri ? uri : "");
  if (!offset) {
    respondText(request, 400, "cannot transfer the file: a piece must name its offset");
    return;
  }
  // The token is claimed here on the main thread, before any pool work, and the result is either
  // the failure's text or the transfer to read.
  auto begun = transfers_.beginRead(token, label, *offset);
  if (auto* error = std::get_if<std::string>(&begun)) {
    respondText(request, 404, *error);
    return;
  }
  auto read = std::get<std::shared_ptr<ReadTransfer>>(std::move(begun));
  auto ref = std::make_shared<RequestRef>(request);
  // The token is captured as a copy because the parameter is a reference that ends with serve().
  // The lambda is mutable so that it can reset and move its captures.
  pool_.post([this, token, read, ref, offset = *offset]() mutable {
    guardPoolThread();
    auto bytes = std::make_shared<std::string>();
    std::optional<std::string> error = sendPiece(transfers_, token, *read, offset, *bytes);
    // Lets go of the transfer on the pool thread before the answer is queued, so this task no
    // longer holds it when the page reacts.
    read.reset();
    runOnMain_([this, ref = std::move(ref), bytes = std::move(bytes), error = std::move(error)] {
      if (error) {
        respondText(ref->request, 500, *error);
        return;
      }
      // The stream reads the bytes in place, which the answer then owns.
      auto* owned = new OwnedBytes{std::move(*bytes), &pool_};
      g_autoptr(GBytes) body =
          g_bytes_new_with_free_func(owned->bytes.data(), owned->bytes.size(), releaseOnPool, owned);
      respond(ref->request, 200, body, "application/octet-stream");
    });
  });
}

void TransferScheme::write(WebKitURISchemeRequest* request, const std::string& token, const std::string& label) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto offset = pieceOffset(uri ? uri : "");
  if (!offset) {
    respondText(request, 400, "cannot transfer the file: a piece must name its offset");
    return;
  }
  auto begun = transfers_.beginWrite(token, label, *offset);
  if (auto* error = std::get_if<std::string>(&begun)) {
    respondText(request, 404, *error);
    return;
  }
  // Only now, for a live write token of this window, is the body asked for: the engine hands over a body
  // of a kind it cannot stream (a Blob) by faulting, and a request without such a token never gets here.
  auto body = std::make_shared<GObjectPtr<GInputStream>>(webkit_uri_scheme_request_get_http_body(request));
  auto write = std::get<std::shared_ptr<WriteTransfer>>(std::move(begun));
  auto ref = std::make_shared<RequestRef>(request);
  pool_.post([this, token, body, write, ref]() mutable {
    guardPoolThread();
    std::optional<std::string> error = receivePiece(transfers_, token, *write, body->get());
    write.reset();
    // The body belongs to the engine's request, which lives on the main thread: it is let go there.
    runOnMain_([ref = std::move(ref), body = std::move(body), error = std::move(error)] {
      // Done before either answer, so the stream is released on the failure path too.
      body->reset();
      if (error) {
        respondText(ref->request, 500, *error);
        return;
      }
      // The page learns of success from the status alone; the body is empty.
      g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
      respond(ref->request, 200, empty, "text/plain; charset=utf-8");
    });
  });
}

}  // namespace lumatrope
