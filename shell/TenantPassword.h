#pragma once
// The tenant password as the tenant file keeps it: encrypted and authenticated, never
// in the clear. Every program that reads the tenant file reads the password through
// decryptTenantPassword(), which also accepts a clear-text password an older file holds.
//
// Stored form: "enc1:" followed by the cipher text packed 15 bits to a character (the
// characters U+4E00 to U+CDFF), so that it fits the file's 40-character password field:
//   nonce (8 random bytes) | tag (12 bytes) | encrypted( length byte | password )
// The cipher XORs with a keystream of SHA-256 blocks over key, nonce and block number;
// the tag is HMAC-SHA256 over the marker, nonce and cipher text, cut to 96 bits.
// Encryption and MAC keys are derived from the installation's key (INI section
// "Sicherheit", entry "Schluessel"; default a fixed application key).
// Passwords of up to 44 bytes (UTF-8) can be stored.
#include <optional>
#include <string>
#include <string_view>

namespace qav::shell {

inline constexpr std::string_view kEncryptedPasswordPrefix = "enc1:";
inline constexpr size_t kMaxTenantPasswordBytes = 44;

// The stored form of a password; nullopt when the password is longer than can be stored.
std::optional<std::string> encryptTenantPassword(std::string_view password);
// The password of a stored value: an encrypted one decrypted (nullopt when it was
// altered or made with another key); any other value is a clear-text password of an
// older file and comes back unchanged.
std::optional<std::string> decryptTenantPassword(std::string_view stored);
bool isEncryptedPassword(std::string_view stored);

// The installation's key and the default tenant's password (INI section "Sicherheit",
// entries "Schluessel" and "Standardpasswort"; the latter defaults to "mq38Vx27").
std::string tenantPasswordKey();
std::string defaultTenantPassword();

} // namespace qav::shell
