// A 64-bit fingerprint of a file's bytes, for telling whether two files hold the same bytes without
// keeping both in memory. Two 32-bit FNV-1a lanes with different offsets and primes; not cryptographic.
export function byteHash(bytes: Uint8Array): string {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ bytes.length;
  for (let i = 0; i < bytes.length; i++) {
    a = Math.imul(a ^ bytes[i], 0x01000193);
    b = Math.imul(b ^ bytes[i], 0x5bd1e995);
    b ^= b >>> 15;
  }
  return `${bytes.length}:${(a >>> 0).toString(16)}:${(b >>> 0).toString(16)}`;
}
