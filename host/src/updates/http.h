// HTTPS GET requests of the updater over libcurl: secure addresses only, certificates checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatrope::updates {

struct HttpOptions {
  // Trust anchors in PEM that replace the system's certificate store; empty uses the system's store.
  // Only tests set it, so that a loopback server can be checked like any other.
  std::string caPem;
  // A check fails once it has taken this long in all, however the server trickles.
  std::chrono::milliseconds checkDeadline{30'000};
  // A transfer is given up once it has moved less than `minBytesPerSecond` on average over `slowWindow`,
  // waiting for the answer's head included. Tests shorten both to seconds.
  std::uint64_t minBytesPerSecond = 1024;
  std::chrono::milliseconds slowWindow{30'000};
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string userAgent;
  std::uint64_t maxBytes = 0;              // a longer body fails the request
  std::string what;                        // starts the error texts: "<what> request failed…" ("Download")
  std::chrono::milliseconds timeLimit{0};  // for the whole request; none when 0
};

// Called for each received piece of a successful answer's body, with the announced total when known.
using BodySink = std::function<void(std::string_view piece, std::optional<std::uint64_t> total)>;

// True for an address that starts with "https://" (any letter case) and names a host.
bool isHttpsUrl(std::string_view url);

// "1 second", "30 seconds", "1.5 seconds".
std::string secondsText(std::chrono::milliseconds time);

// The status code with its standard reason phrase: "404 Not Found".
std::string statusText(long status);

// Fetches `request.url`, following up to ten redirects to secure addresses only. The body of an answer with a
// status of 200–299 goes to `sink`. Throws UpdaterError: "<what> request failed with status: 404 Not Found"
// for any other final status, and "<what> request failed: <reason>" when the address is not secure, the
// connection or the certificate check fails, the body is cut short or too long, `sink` throws, the time
// limit runs out, or the transfer is slower than the options allow.
void httpGet(const HttpRequest& request, const HttpOptions& options, const BodySink& sink);

}  // namespace lumatrope::updates
