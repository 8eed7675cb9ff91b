// The updater's HTTPS client. Every request is pinned to https, redirects included, with the peer's
// certificate and host name checked, so a network attacker can neither read nor bend what is fetched.
#include "updates/http.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "updates/error.h"

namespace lumatrope::updates {
namespace {

// Lets a unique_ptr clean up the handle on each way out of httpGet, the throws included.
struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
// Frees the whole list. curl keeps a pointer to the list rather than a copy, so its owner must
// live until the transfer ends.
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Bounds the connection phase alone; a server that stalls later is left to onProgress and the
// request's own time limit.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;
// How often the slow-transfer rule keeps a reading of the bytes moved: fine enough against its window.
constexpr auto kSampleEvery = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

// A check and an install may run on two threads at once: call_once makes the second wait until
// curl's global setup is finished.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Readings of the bytes moved so far, the oldest no further back than needed to span one window.
struct Progress {
  // Taken from the steady clock, so setting the system's time can't stretch or shrink the window.
  Clock::time_point at;
  std::uint64_t bytes;
};

// What httpGet shares with its two curl callbacks. It lives on httpGet's stack, which is enough
// because curl calls back only during the blocking perform. httpGet fills it by position, so the
// order of the fields matters.
struct Transfer {
  CURL* curl;
  const HttpRequest& request;
  const HttpOptions& options;
  const BodySink& sink;
  std::uint64_t received = 0;
  bool statusChecked = false;
  bool refused = false;  // a status outside 200–299: its body is not wanted
  // An exception must not pass through curl's C code, so a callback keeps it here and stops the
  // transfer, and httpGet rethrows it.
  std::exception_ptr failure;
  std::deque<Progress> readings;
};

// Whole multiples of 1024 are told in KiB: 2048 gives "2 KiB a second", 1536 gives "1536 bytes a
// second" and 1 gives "1 byte a second".
std::string rateText(std::uint64_t bytesPerSecond) {
  if (bytesPerSecond % 1024 == 0) return std::to_string(bytesPerSecond / 1024) + " KiB a second";
  return std::to_string(bytesPerSecond) + (bytesPerSecond == 1 ? " byte a second" : " bytes a second");
}

// curl's own low-speed rule counts whole seconds and judges a few seconds' average; this one judges the
// window itself, so a server that sends a little now and then can't hold a thread for ever.
int onProgress(void* user, curl_off_t downloaded, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  const auto bytes = static_cast<std::uint64_t>(downloaded < 0 ? 0 : downloaded);
  const auto window = t.options.slowWindow;
  // A redirect starts the count again.
  if (!t.readings.empty() && bytes < t.readings.back().bytes) t.readings.clear();
  // At most one reading per 100 ms is kept, so a window of 10 seconds needs about 100 of them
  // however often curl calls.
  if (t.readings.empty() || now - t.readings.back().at >= kSampleEvery) t.readings.push_back({now, bytes});
  while (t.readings.size() > 1 && t.readings[1].at <= now - window) t.readings.pop_front();
  // The front is now the latest reading at least one window old, if there is one. With a window of
  // 10 s at second 25, it is the last one taken at or before second 15.
  const Progress& oldest = t.readings.front();
  // A window of 0 turns the rule off. Until a full window has passed since the first reading,
  // nothing is judged.
  if (window.count() <= 0 || oldest.at > now - window) return 0;
  // For 1024 bytes a second over 30000 ms this is 30720 bytes. The subtraction after it can't
  // wrap, since the readings were cleared if the count had fallen.
  const auto wanted = t.options.minBytesPerSecond * static_cast<std::uint64_t>(window.count()) / 1000;
  if (bytes - oldest.bytes >= wanted) return 0;
  t.failure = std::make_exception_ptr(UpdaterError(t.request.what + " request failed: less than " +
                                                   rateText(t.options.minBytesPerSecond) + " arrived for " +
                                                   secondsText(window)));
  // Anything but 0 makes curl abort; httpGet then throws the failure kept above instead of curl's
  // general text.
  return 1;
}

long statusOf(CURL* curl) {
  // Stays 0 when no answer came; after redirects it is the status of the last answer.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// curl passes an item size of 1, so the second size is the number of bytes. Returning a different
// number ends the transfer with CURLE_WRITE_ERROR.
std::size_t onBody(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Judged once, at the first bytes of the body, so an error page never reaches the sink.
  if (!t.statusChecked) {
    t.statusChecked = true;
    const long status = statusOf(t.curl);
    t.refused = status < 200 || status > 299;
  }
  if (t.refused) return 0;  // ends the transfer; the status decides the error
  // Counted before the sink is called, so the chunk that crosses the limit is not handed on. This
  // also covers answers that don't state their length; a limit of 0 means none.
  t.received += size;
  if (t.request.maxBytes > 0 && t.received > t.request.maxBytes) {
    t.failure = std::make_exception_ptr(UpdaterError(t.request.what + " request failed: the answer is larger than " +
                                                     std::to_string(t.request.maxBytes) + " bytes"));
    return 0;
  }
  // curl reports -1 for an unknown length, which the sink gets as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  try {
    t.sink(std::string_view(data, size),
           length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  } catch (...) {
    // The sink's own exception reaches httpGet's caller with its type unchanged.
    t.failure = std::current_exception();
    return 0;
  }
  return size;
}

}  // namespace

// 1000 gives "1 second", 30000 gives "30 seconds" and 1500 gives "1.5 seconds". A part of a second
// is rounded to one decimal, so 1040 reads "1.0 seconds".
std::string secondsText(std::chrono::milliseconds time) {
  const auto ms = time.count();
  if (ms % 1000 != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(ms) / 1000.0);
    return text;
  }
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

bool isHttpsUrl(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // Also ensures that there is a character after the scheme for the test at the end.
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // The scheme may be in either case. The cast matters because tolower is undefined for a
    // negative char.
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  const char first = url[scheme.size()];
  return first != '/' && first != '?' && first != '#';
}

std::string statusText(long status) {
  struct Phrase {
    long code;
    const char* text;
  };
  // The reason phrases of the IANA HTTP status code registry.
  static constexpr Phrase phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const Phrase& p : phrases) {
    if (p.code == status) return std::to_string(status) + " " + p.text;
  }
  // A code without a phrase stands alone: 404 gives "404 Not Found", but 599 gives "599".
  return std::to_string(status);
}

// Blocks the calling thread, on which the sink runs too. Returns only after a complete answer with
// a status from 200 to 299 and throws otherwise; the sink may already have had part of the body by
// then.
void httpGet(const HttpRequest& request, const HttpOptions& options, const BodySink& sink) {
  const std::string failed = request.what + " request failed";
  if (!isHttpsUrl(request.url)) throw UpdaterError(failed + ": only https addresses are allowed: " + request.url);
  initCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) throw UpdaterError(failed + ": the HTTP client could not be started");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    // A failed append leaves the old list whole and still owned by `headers`, which frees it as
    // this throws.
    if (!grown) throw UpdaterError(failed + ": out of memory");
    // Appending to a list that isn't empty returns the same head, so a reset without this release
    // would free the list it is about to keep.
    headers.release();
    headers.reset(grown);
  }

  // The first reading, 0 bytes now, starts the slow-transfer window before the connection is made,
  // so time spent connecting counts too.
  Transfer transfer{c, request, options, sink, 0, false, false, nullptr, {{Clock::now(), 0}}};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 asks that the certificate's name match the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Sets the lowest version accepted; newer ones can still be agreed on.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // curl leaves the progress function uncalled by default; without this the slow-transfer rule
  // would not run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (request.timeLimit.count() > 0) {
    // Bounds the whole request, from connecting through redirects to the last byte.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
  }
  if (request.maxBytes > 0) {
    // Stops an answer that states too large a length before its body is read; onBody counts the
    // others.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
  }
  if (!request.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_blob ca{};
  if (!options.caPem.empty()) {
    // These certificates take the place of the default CA file. The cast only suits the field's
    // type: curl copies the data and doesn't write to it.
    ca.data = const_cast<char*>(options.caPem.data());
    ca.len = options.caPem.size();
    ca.flags = CURL_BLOB_COPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(c);
  // Comes first because a callback that stops the transfer leaves just a general code in curl,
  // while the kept exception says why.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  const long status = statusOf(c);
  // A status is only known once a whole answer head arrived over a checked connection.
  if (status != 0 && (status < 200 || status > 299) && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
    // CURLE_WRITE_ERROR is let in because onBody refuses the body of such an answer; one without a
    // body ends with CURLE_OK. With other codes, such as too many redirects, curl's own text below
    // tells more than the status.
    throw UpdaterError(failed + " with status: " + statusText(status));
  }
  if (code != CURLE_OK) {
    // curl doesn't fill the buffer for each error, so the code's general text stands in when it is
    // empty.
    throw UpdaterError(failed + ": " + (errorText[0] ? std::string(errorText) : curl_easy_strerror(code)));
  }
}

}  // namespace lumatrope::updates
