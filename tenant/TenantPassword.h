#pragma once
// The tenant password as the tenant file keeps it: encrypted and authenticated, never
// in the clear. Every program that reads the tenant file reads the password through
// decryptTenantPassword(), which also accepts what older files hold (clear text and the
// earlier "enc1:" form).
//
// Stored form: "enc2:" followed by the cipher text packed 17 bits to a character (the
// characters U+10000 to U+2FFFF), so that it fits the file's 40-character password field:
//   nonce (12 random bytes) | ChaCha20-Poly1305 (IETF) of the password with its 16-byte tag
// The key is 32 random bytes of the user, kept away from the program's folder and the
// tenant file: the file "tenant.key" (mode 0600, created on first use) in the user's
// configuration folder ($XDG_CONFIG_HOME/qavaddon50, else ~/.config/qavaddon50). Whoever
// holds only the program's folder, its INI and the tenant file cannot read the password.
// A password of up to 46 bytes (UTF-8) can be stored: every password of 40 plain characters.
#include <optional>
#include <string>
#include <string_view>

namespace qav::tenant {

inline constexpr std::string_view kEncryptedPasswordPrefix = "enc2:";
inline constexpr std::string_view kOlderEncryptedPasswordPrefix = "enc1:";
inline constexpr size_t kMaxTenantPasswordBytes = 46;

// The stored form of a password; nullopt when it cannot be stored (too long, or the
// user's key can be neither read nor created), with the German reason in problem.
std::optional<std::string> encryptTenantPassword(std::string_view password, std::string* problem = nullptr);
// The password of a stored value: an encrypted one decrypted (nullopt when it was
// altered, made with another key, or the key is missing); any other value is a
// clear-text password of an older file and comes back unchanged.
std::optional<std::string> decryptTenantPassword(std::string_view stored);
// True for both encrypted forms.
bool isEncryptedPassword(std::string_view stored);
// True when the stored value is in an older form (clear text or "enc1:") and is to be
// written anew when the record is saved next.
bool isOlderPasswordForm(std::string_view stored);

// The file that holds the user's key (whether it exists or not).
std::string tenantKeyFile();
// Forgets the keys read so far (the key file is read again on next use).
void forgetTenantKeys();

// The default tenant's password: a setting of the installation (INI section
// "Sicherheit", entry "Standardpasswort"; default "mq38Vx27").
std::string defaultTenantPassword();

} // namespace qav::tenant
