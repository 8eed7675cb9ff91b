// Minisign parsing and verification. The legacy "Ed" signature form (no prehash) is refused, so every
// accepted signature covers a hash of the whole file and its trusted comment.
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "updates/error.h"

namespace lumatrope::updates {
namespace {

// The two prefixes are matched differently. `kTrusted` includes the space after the colon because
// `parseSignature` cuts off exactly this prefix, and what remains must be byte for byte the text
// that was signed.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void initSodium() {
  // Safe to call from several threads; later calls only report that it is done.
  if (sodium_init() < 0) throw UpdaterError("The signature library could not be started");
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Decodes strictly: no characters are skipped, so a space or line break inside the text gives
// nullopt. Empty text decodes to an empty vector, which is why callers check the size as well.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  // An upper bound: 56 characters give room for 45 bytes, of which 42 are used. The extra 3 cover
  // the remainder lost in the division.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium reports success even if it stopped early, so `end` must
  // be compared with the end of the text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The views point into `text`, whose buffer must outlive them. Blank lines at the end are dropped
// but inner ones count: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Does no bounds check: the caller must first have checked that `from` holds at least `at` + N
// bytes.
template <std::size_t N>
void take(std::array<std::uint8_t, N>& into, const std::vector<std::uint8_t>& from, std::size_t at) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, into.begin());
}

}  // namespace

// Base64 is undone twice: once for the configured text, which wraps the whole key file, and once
// for that file's second line.
PublicKey parsePublicKey(std::string_view configured) {
  initSodium();
  configured = trim(configured);
  if (configured.empty()) throw UpdaterError("No public key is configured for updates, so none can be verified");
  const auto file = fromBase64(configured);
  if (!file) throw UpdaterError("The updates' public key is not base64 text");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto keyLines = lines(text);
  if (keyLines.size() != 2 || !keyLines[0].starts_with(kUntrusted)) {
    throw UpdaterError("The updates' public key is not a minisign public-key file");
  }
  const auto key = fromBase64(trim(keyLines[1]));
  // 42 bytes: 2 of algorithm, 8 of key id from offset 2, and 32 of key from offset 10.
  if (!key || key->size() != 42) throw UpdaterError("The updates' public key line is malformed");
  if ((*key)[0] != 'E' || (*key)[1] != 'd') throw UpdaterError("The updates' public key is not an Ed25519 key");
  PublicKey out;
  take(out.keyId, *key, 2);
  take(out.key, *key, 10);
  return out;
}

Signature parseSignature(std::string_view text) {
  initSodium();
  text = trim(text);
  // Declared outside the branch because `text`, and later the views in `sigLines`, point into it.
  std::string decoded;
  // A signature file may come as plain text or wrapped whole in base64; its first line tells
  // which.
  if (!text.starts_with(kUntrusted)) {
    const auto file = fromBase64(text);
    if (!file) throw UpdaterError("The update's signature is neither a minisign signature nor base64 text");
    decoded.assign(file->begin(), file->end());
    text = decoded;
  }
  const auto sigLines = lines(text);
  if (sigLines.size() != 4 || !sigLines[0].starts_with(kUntrusted) || !sigLines[2].starts_with(kTrusted)) {
    throw UpdaterError("The update's signature is not a minisign signature");
  }
  const auto sig = fromBase64(trim(sigLines[1]));
  // 74 bytes: 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) throw UpdaterError("The update's signature line is malformed");
  const auto global = fromBase64(trim(sigLines[3]));
  if (!global || global->size() != 64) throw UpdaterError("The update's trusted-comment signature is malformed");
  Signature out;
  take(out.algorithm, *sig, 0);
  take(out.keyId, *sig, 2);
  take(out.signature, *sig, 10);
  // Copied without trimming, since a space at its end is part of what was signed.
  out.trustedComment = std::string(sigLines[2].substr(kTrusted.size()));
  take(out.globalSignature, *global, 0);
  return out;
}

// Success is a normal return; each mismatch throws. Comparing key ids only gives a clearer error
// for a wrong key, and the proof lies in the two signature checks after it.
void verifySignature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  initSodium();
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') {
    throw UpdaterError("The update's signature is not in the prehashed form (ED), so it is refused");
  }
  if (signature.keyId != key.keyId) {
    throw UpdaterError("The update was signed with another key (key id " + keyIdText(signature.keyId) + ", expected " +
                       keyIdText(key.keyId) + ")");
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  static_assert(crypto_generichash_BYTES_MAX == 64, "minisign prehashes with BLAKE2b-512");
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    throw UpdaterError("The update's signature does not match the downloaded file");
  }
  // The trusted comment is signed together with the file's signature, so neither can be swapped alone.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  // The order matters: the 64 signature bytes come first, then the comment without its prefix, so
  // a 20-byte comment makes an 84-byte message.
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    throw UpdaterError("The update signature's trusted comment does not match its signature");
  }
}

std::string keyIdText(const KeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // Runs from the last byte to the first, showing the id as a little-endian number: bytes 01 02 up
  // to 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    text += digits[id[i] >> 4];
    text += digits[id[i] & 0xF];
  }
  return text;
}

}  // namespace lumatrope::updates
