// The loopback HTTPS server and the test signer.
#include "update_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace lumatrope::testing {
namespace {

// Runs a TLS server inside the test process on a loopback port that the kernel picks, and signs
// test data in minisign's text layout with libsodium. An accept thread gives each connection a
// thread of its own, which reads one request, records it, copies the matching route and sends the
// answer whole, in halves or in small pieces. Routes, seen requests and stop flags share one
// mutex, and one condition variable wakes answers that wait for more requests, a release, a
// hang-up or the destructor. The signing code shares no state with the server.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what + " failed");
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject because it signs itself. The "hash" key identifier
  // is computed from the subject's public key, so the key must be set before extensions are added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so ext still frees its own object; -1 appends at the end.
  check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "adding a certificate extension");
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Keeps the OpenSSL types out of the header, which holds a bare pointer that the server's
// destructor deletes.
struct HttpsServer::Tls {
  KeyPtr key;
  CertPtr cert;
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> context;
};

HttpsServer::HttpsServer() : tls_(new Tls) {
  // A client that gives up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  tls_->key.reset(EVP_EC_gen("P-256"));
  check(tls_->key != nullptr, "making a key");
  tls_->cert.reset(X509_new());
  X509* cert = tls_->cert.get();
  // The stored number counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  check(X509_set_version(cert, 2) == 1, "setting the version");
  std::uint32_t serial = 0;
  randombytes_buf(&serial, sizeof serial);
  // Clearing the top bit leaves 0 to 2147483647, which stays non-negative even where long has 32
  // bits.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, tls_->key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_subject_key_identifier, "hash");
  addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // The signature covers the fields and extensions, so nothing in the certificate may change after
  // this.
  check(X509_sign(cert, tls_->key.get(), EVP_sha256()) > 0, "signing the certificate");
  BioPtr pem(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(pem.get(), cert) == 1, "writing the certificate");
  char* data = nullptr;
  // The pointer leads into the BIO's own memory and the text has no terminating zero, hence the
  // copy by length.
  const long length = BIO_get_mem_data(pem.get(), &data);
  certificatePem_.assign(data, static_cast<std::size_t>(length));

  tls_->context.reset(SSL_CTX_new(TLS_server_method()));
  check(tls_->context && SSL_CTX_use_certificate(tls_->context.get(), cert) == 1 &&
            SSL_CTX_use_PrivateKey(tls_->context.get(), tls_->key.get()) == 1,
        "setting up TLS");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  check(::listen(listener_, 16) == 0, "listen");
  // The address was bound with port 0, which lets the kernel choose a free one; asking the socket
  // for its name tells which.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  check(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
  // Started last, since the loop uses the listener and the wake pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpsServer::~HttpsServer() {
  {
    // Setting the flag under the mutex means a waiting answer can't test it, miss the notification
    // and then sleep on.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  arrived_.notify_all();
  // A byte in the pipe ends the accept loop's poll, which has no timeout.
  [[maybe_unused]] const auto n = ::write(wake_[1], "x", 1);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // No thread can be added once the acceptor is joined. The list is taken out under the lock but
    // joined without it, because the answers need the same mutex to finish.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  delete tls_;
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::serve(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<SeenRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t HttpsServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(seen_.begin(), seen_.end(), [&](const SeenRequest& r) { return r.path == path; }));
}

void HttpsServer::hangUpTrickles() {
  {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
  }
  arrived_.notify_all();
}

void HttpsServer::release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    released_.push_back(path);
  }
  arrived_.notify_all();
}

void HttpsServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Tested before accepting, so a connection that arrives together with the stop signal is not
    // taken.
    if (fds[1].revents) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Finished threads stay in the list until the destructor joins them. Holding the mutex here
    // keeps the list consistent with the swap there.
    connections_.emplace_back([this, fd] { answer(fd); });
  }
}

void HttpsServer::answer(int fd) {
  // A client that stalls cannot hold the server past the test.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // A failed handshake leaves the head empty, so the connection closes without an answer and
  // without being recorded. Tests rely on this to show that a client gave up at the certificate.
  SslPtr ssl(SSL_new(tls_->context.get()));
  SSL_set_fd(ssl.get(), fd);
  std::string head;
  if (SSL_accept(ssl.get()) == 1) {
    char buffer[4096];
    // Reads up to the blank line that ends the head and gives up at about 64 KiB; a request body
    // is not looked at.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (head.find("\r\n\r\n") != std::string::npos) {
    std::istringstream lines(head);
    std::string line, method, target;
    std::getline(lines, line);
    std::istringstream(line) >> method >> target;
    SeenRequest request{target, {}};
    // getline removes the line feed but not the carriage return, so the blank line after the
    // headers reads as "\r".
    while (std::getline(lines, line) && line != "\r") {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      // For a value of nothing but spaces the search gives npos, and erase then empties the
      // string.
      value.erase(0, value.find_first_not_of(' '));
      request.headers[lower(line.substr(0, colon))] = value;
    }
    Route route{404, "Nobody Here", "", {}, std::nullopt, 0};
    {
      std::unique_lock lock(mutex_);
      // Recorded before any waiting, so a held request counts itself: with holdUntil 2, the first
      // waits at a count of 1 and the second raises it to 2 and wakes the first.
      seen_.push_back(request);
      arrived_.notify_all();
      // The route is copied under the lock, so a later serve for the same path doesn't alter an
      // answer under way.
      if (auto found = routes_.find(target); found != routes_.end()) route = found->second;
      if (route.holdUntil > 0) {
        // After 10 seconds the answer goes out even if the expected requests never came.
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
          return stopping_ || static_cast<std::size_t>(std::count_if(seen_.begin(), seen_.end(), [&](auto& r) {
                                return r.path == target;
                              })) >= route.holdUntil;
        });
      }
    }
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
    response += "Content-Length: " + std::to_string(route.declaredLength.value_or(route.body.size())) + "\r\n";
    response += "Connection: close\r\n";
    for (const std::string& h : route.headers) response += h + "\r\n";
    response += "\r\n";
    const auto sendAll = [&ssl](std::string_view bytes) {
      while (!bytes.empty()) {
        const int n = SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
    if (route.held) {
      // The division rounds down: a body of 5 bytes goes out as 2 and then 3.
      const std::size_t half = route.body.size() / 2;
      if (sendAll(response + route.body.substr(0, half))) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] {
          return stopping_ || std::find(released_.begin(), released_.end(), target) != released_.end();
        });
        const bool go = !stopping_;
        // Sending can block on a slow client, so the mutex is released first; otherwise the other
        // connections would stop too.
        lock.unlock();
        if (go && sendAll(std::string_view(route.body).substr(half))) SSL_shutdown(ssl.get());
      }
    } else if (route.trickleBytes == 0) {
      if (sendAll(response + route.body)) SSL_shutdown(ssl.get());
    } else if (sendAll(response)) {
      for (std::size_t at = 0; at < route.body.size(); at += route.trickleBytes) {
        std::unique_lock lock(mutex_);
        // The pause comes before each piece, the first included. The call returns true when the
        // server stops or hangs up, and the body is then left unfinished.
        if (arrived_.wait_for(lock, route.trickleEvery, [this] { return stopping_ || hungUp_; })) break;
        lock.unlock();
        if (!sendAll(std::string_view(route.body).substr(at, route.trickleBytes))) break;
      }
    }
  }
  // SSL_set_fd leaves the descriptor with the caller, so the TLS object goes first and the socket
  // is closed after it.
  ssl.reset();
  ::close(fd);
}

std::string base64(std::string_view bytes) {
  // The computed length includes the terminating zero: 42 bytes need 57 characters here, and 56
  // remain.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string fromBase64(std::string_view text) {
  // Four characters give at most three bytes, so a buffer as long as the text always suffices.
  // With no characters to ignore and no end pointer, any stray character is an error.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  bytes.resize(length);
  return bytes;
}

TestKey TestKey::generate() {
  // sodium_init gives 1 when the library was already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  TestKey key;
  crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
  // The id is random and not derived from the key, which lets a test give two keys the same id.
  randombytes_buf(key.keyId.data(), key.keyId.size());
  return key;
}

std::string TestKey::publicKeyConfig() const {
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
  line.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
  return base64("untrusted comment: minisign public key " + updates::keyIdText(keyId) + "\n" + base64(line) + "\n");
}

namespace {

// Builds the four lines: a comment, the record with the data's signature, the trusted comment, and
// a second signature that ties that comment to the first one.
std::string signatureFile(const TestKey& key, std::string_view data, std::string_view trustedComment,
                          std::string_view algorithm) {
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  // "ED" signs the 64-byte BLAKE2b hash of the data; any other algorithm text signs the data
  // directly.
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), key.secretKey.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         key.secretKey.data());
  }
  std::string line(algorithm);
  line.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  // The second signature covers the first one's raw bytes followed by the comment text, without
  // the "trusted comment: " prefix.
  std::string global(reinterpret_cast<const char*>(sig.data()), sig.size());
  global += trustedComment;
  std::array<unsigned char, crypto_sign_BYTES> globalSig{};
  crypto_sign_detached(globalSig.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       key.secretKey.data());
  return "untrusted comment: signature from minisign secret key\n" + base64(line) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(globalSig.data()), globalSig.size())) + "\n";
}

}  // namespace

std::string TestKey::sign(std::string_view data, std::string_view trustedComment, std::string_view algorithm) const {
  return base64(signatureFile(*this, data, trustedComment, algorithm));
}

std::string TestKey::signWithLine(std::string_view data, std::size_t line, std::string_view replacement) const {
  std::istringstream in(signatureFile(*this, data, "timestamp:1765000000\tfile:lumatrope", "ED"));
  std::string out, text;
  for (std::size_t i = 0; std::getline(in, text); ++i) out += (i == line ? std::string(replacement) : text) + "\n";
  return base64(out);
}

}  // namespace lumatrope::testing
