// Minisign public keys and signatures, verified with libsodium: Ed25519 over the BLAKE2b-512 hash of the
// file (the prehashed "ED" form), the key id matched, and the trusted comment covered by its own signature.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumatrope::updates {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::array<std::uint8_t, 2> algorithm{};
  KeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// The key as the updater configuration holds it: the base64 text of a minisign public-key file (an
// "untrusted comment:" line and the key line). Throws UpdaterError naming what is wrong.
PublicKey parsePublicKey(std::string_view configured);

// A signature as the release manifest holds it: the base64 text of a minisign signature file, or that
// file's four lines themselves. Throws UpdaterError.
Signature parseSignature(std::string_view text);

// Throws UpdaterError unless `data` carries a prehashed signature by `key`'s secret key with an intact
// trusted comment.
void verifySignature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string keyIdText(const KeyId& id);

}  // namespace lumatrope::updates
