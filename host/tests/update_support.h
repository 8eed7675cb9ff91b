// Fixtures of the updater's tests: a loopback HTTPS server with a certificate made at start, and a minisign
// key pair made in the test that signs fixtures the way the release process does.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "updates/minisign.h"

namespace lumatrope::testing {

// What the server answers for one path.
struct Route {
  Route() = default;
  Route(int status, std::string reason, std::string body, std::vector<std::string> headers = {},
        std::optional<std::size_t> declaredLength = std::nullopt, std::size_t holdUntil = 0)
      : status(status),
        reason(std::move(reason)),
        body(std::move(body)),
        headers(std::move(headers)),
        declaredLength(declaredLength),
        holdUntil(holdUntil) {}

  int status = 200;
  std::string reason = "Whatever";  // deliberately no standard phrase: clients must not repeat it
  std::string body;
  std::vector<std::string> headers;           // extra "Name: value" lines, such as a Location
  std::optional<std::size_t> declaredLength;  // a Content-Length other than the body's, to cut a body short
  std::size_t holdUntil = 0;                  // answer only once this many requests for the path came
  // When set, the body goes out `trickleBytes` at a time, one piece each `trickleEvery`: a server that
  // never quite stops and never finishes.
  std::size_t trickleBytes = 0;
  std::chrono::milliseconds trickleEvery{1000};
  // When set, the head and the first half of the body go out at once and the rest only once the test calls
  // `release` for the path: a download as slow as the test wants, without a clock.
  bool held = false;
};

struct SeenRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

// Serves https://127.0.0.1:<port>/ from a table of routes, every connection on a thread of its own, and
// records each request. A path without a route answers 404.
class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(std::string_view path) const;
  int port() const { return port_; }
  // The server's self-signed certificate, the one trust anchor a client needs for it.
  const std::string& certificatePem() const { return certificatePem_; }
  void serve(const std::string& path, Route route);
  std::vector<SeenRequest> requests() const;
  std::size_t count(std::string_view path) const;
  // Ends every trickling answer, now and from now on, by closing its connection.
  void hangUpTrickles();
  // Lets every held answer for `path` finish, now and from now on.
  void release(const std::string& path);

 private:
  void acceptLoop();
  void answer(int fd);

  struct Tls;
  Tls* tls_;
  std::string certificatePem_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Route> routes_;
  std::vector<SeenRequest> seen_;
  std::vector<std::thread> connections_;
  bool stopping_ = false;
  bool hungUp_ = false;
  std::vector<std::string> released_;
  std::thread acceptor_;
};

// A minisign key pair made with libsodium.
struct TestKey {
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 64> secretKey{};
  updates::KeyId keyId{};

  static TestKey generate();
  // The configuration's form: base64 of the two-line public-key file.
  std::string publicKeyConfig() const;
  // The manifest's form: base64 of the four-line signature file. `algorithm` "Ed" makes the legacy form,
  // which signs the file itself instead of its hash.
  std::string sign(std::string_view data, std::string_view trustedComment = "timestamp:1765000000\tfile:lumatrope",
                   std::string_view algorithm = "ED") const;
  // The same signature file with one line replaced (0-based), to tamper with it.
  std::string signWithLine(std::string_view data, std::size_t line, std::string_view replacement) const;
};

std::string base64(std::string_view bytes);
std::string fromBase64(std::string_view text);

}  // namespace lumatrope::testing
