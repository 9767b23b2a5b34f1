#include "tenant/TenantPassword.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"

namespace qav::tenant {

namespace {

// Bytes packed into characters of one contiguous block of code points, so that a few
// characters of the tenant file's text field carry many bytes.
struct Alphabet {
    char32_t first; // the first code point
    int bits;       // bits per character: the block holds 2^bits code points
};
// The earlier form: U+4E00 to U+CDFF, below the surrogates.
constexpr Alphabet kOlderAlphabet{0x4E00, 15};
// The current form: the planes 1 and 2 (U+10000 to U+2FFFF), four UTF-8 bytes each.
constexpr Alphabet kAlphabet{0x10000, 17};

void appendCodePoint(std::string& out, char32_t cp)
{
    if (cp < 0x10000) {
        appendUtf8(out, cp);
        return;
    }
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
}

// The last character is padded with zero bits.
std::string pack(const QByteArray& bytes, Alphabet alphabet)
{
    const quint64 mask = (quint64(1) << alphabet.bits) - 1;
    std::string out;
    quint64 acc = 0;
    int bits = 0;
    for (char c : bytes) {
        acc = (acc << 8) | quint8(c);
        bits += 8;
        while (bits >= alphabet.bits) {
            bits -= alphabet.bits;
            appendCodePoint(out, alphabet.first + char32_t((acc >> bits) & mask));
            acc &= (quint64(1) << bits) - 1;
        }
    }
    if (bits > 0)
        appendCodePoint(out, alphabet.first + char32_t((acc << (alphabet.bits - bits)) & mask));
    return out;
}

// Every whole byte the characters carry: up to bits/8 bytes of padding may follow the
// packed ones. chars receives the number of characters.
std::optional<QByteArray> unpack(std::string_view text, Alphabet alphabet, size_t* chars = nullptr)
{
    QByteArray out;
    quint64 acc = 0;
    int bits = 0;
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        const quint8 lead = quint8(text[i]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        char32_t cp = lead & (length == 4 ? 0x07 : 0x0F);
        for (size_t k = 1; k < length; ++k) {
            if ((quint8(text[i + k]) & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (quint8(text[i + k]) & 0x3F);
        }
        i += length;
        ++count;
        if (cp < alphabet.first || cp - alphabet.first >= (char32_t(1) << alphabet.bits))
            return std::nullopt;
        acc = (acc << alphabet.bits) | (cp - alphabet.first);
        bits += alphabet.bits;
        while (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
            acc &= (quint64(1) << bits) - 1;
        }
    }
    // Only one way to write a text: the padding bits are zero.
    if (acc != 0)
        return std::nullopt;
    if (chars)
        *chars = count;
    return out;
}

size_t packedChars(size_t bytes, Alphabet alphabet) { return (bytes * 8 + alphabet.bits - 1) / alphabet.bits; }

// ---------------------------------------------------------------- the user's key

using Key = std::array<unsigned char, crypto_aead_chacha20poly1305_ietf_KEYBYTES>;

std::mutex& keyMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Key>& keyCache()
{
    static std::map<std::string, Key> cache;
    return cache;
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// Reads the key of an open key file: a regular file of the user, of exactly the key's
// size. A file that others could read is closed to them first.
bool readKeyFile(int fd, const std::string& path, Key& key, std::string* problem)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        if (problem)
            *problem = "Die Schlüsseldatei " + path + " gehört nicht diesem Benutzer.";
        return false;
    }
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        if (problem)
            *problem = "Die Schlüsseldatei " + path + " ist für andere lesbar und kann nicht geschützt werden.";
        return false;
    }
    unsigned char buffer[sizeof(Key) + 1];
    size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    bool ok = got == sizeof(Key);
    if (ok)
        std::copy(buffer, buffer + sizeof(Key), key.begin());
    else if (problem)
        // Never replaced: the passwords stored with it would be lost.
        *problem = "Die Schlüsseldatei " + path + " ist beschädigt.";
    sodium_memzero(buffer, sizeof buffer);
    return ok;
}

// Creates the key file with a new random key. Written to a private temporary file and
// then linked into place, so that a key file is never seen half-written and a key that
// another process created meanwhile is kept (false with EEXIST in errno).
bool createKeyFile(const std::string& path, std::string* problem)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    bool created = fs::create_directories(folder, ec);
    if (ec) {
        if (problem)
            *problem = "Der Ordner " + folder.string() + " kann nicht angelegt werden: " + ec.message();
        return false;
    }
    if (created)
        ::chmod(folder.c_str(), 0700);
    std::string temp = asideFileTemplate(path);
    int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        if (problem)
            *problem = "Die Schlüsseldatei " + path + " kann nicht angelegt werden.";
        return false;
    }
    Key key;
    randombytes_buf(key.data(), key.size());
    bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    sodium_memzero(key.data(), key.size());
    ::close(fd);
    bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    int linkError = errno;
    ::unlink(temp.c_str());
    if (!linked) {
        if (written && linkError == EEXIST) {
            errno = EEXIST;
            return false;
        }
        if (problem)
            *problem = "Die Schlüsseldatei " + path + " kann nicht angelegt werden.";
        errno = 0;
        return false;
    }
    return true;
}

// The user's key; created on first use when create is set.
std::optional<Key> userKey(bool create, std::string* problem)
{
    if (!sodiumReady()) {
        if (problem)
            *problem = "Die Verschlüsselung kann nicht gestartet werden.";
        return std::nullopt;
    }
    const std::string path = tenantKeyFile();
    std::lock_guard lock(keyMutex());
    if (auto it = keyCache().find(path); it != keyCache().end())
        return it->second;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            Key key;
            bool ok = readKeyFile(fd, path, key, problem);
            ::close(fd);
            if (!ok)
                return std::nullopt;
            keyCache()[path] = key;
            return key;
        }
        if (errno != ENOENT) {
            if (problem)
                *problem = "Die Schlüsseldatei " + path + " kann nicht gelesen werden.";
            return std::nullopt;
        }
        if (!create) {
            if (problem)
                *problem = "Die Schlüsseldatei " + path + " fehlt.";
            return std::nullopt;
        }
        if (!createKeyFile(path, problem) && errno != EEXIST)
            return std::nullopt;
        // Created here or by another process: read it like any key file.
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the earlier form "enc1:"

// Read only, so that tenant files written before keep working until they are saved anew.
// Its key came from the INI or a key compiled into the program.
constexpr const char* kOlderApplicationKey = "QAVAddOn50/Mandant/7c1f0e9a-52b4-4f0b-a1de-3e6b94c2d871";
constexpr int kOlderNonceBytes = 8;
constexpr int kOlderTagBytes = 12;

QByteArray olderKey(const char* purpose)
{
    std::string key = AppIni().fetch("Sicherheit", "Schluessel", kOlderApplicationKey);
    return QCryptographicHash::hash(QByteArray(purpose) + '\0' + QByteArray::fromStdString(key),
                                    QCryptographicHash::Sha256);
}

QByteArray olderKeystream(const QByteArray& key, const QByteArray& nonce, int length)
{
    QByteArray out;
    for (quint32 block = 0; out.size() < length; ++block) {
        QByteArray counter(4, '\0');
        for (int i = 0; i < 4; ++i)
            counter[3 - i] = char((block >> (8 * i)) & 0xff);
        out += QCryptographicHash::hash(key + nonce + counter, QCryptographicHash::Sha256);
    }
    return out.left(length);
}

std::optional<std::string> decryptOlderForm(std::string_view packed)
{
    auto bytes = unpack(packed, kOlderAlphabet);
    if (!bytes || bytes->size() < kOlderNonceBytes + kOlderTagBytes + 1)
        return std::nullopt;
    QByteArray nonce = bytes->left(kOlderNonceBytes);
    QByteArray tag = bytes->mid(kOlderNonceBytes, kOlderTagBytes);
    QByteArray cipher = bytes->mid(kOlderNonceBytes + kOlderTagBytes);
    QByteArray stream = olderKeystream(olderKey("enc"), nonce, int(cipher.size()));
    int length = quint8(cipher[0] ^ stream[0]);
    qsizetype used = 1 + length;
    if (used > cipher.size() || cipher.size() - used > 1 || (cipher.size() > used && cipher.back() != '\0'))
        return std::nullopt;
    cipher.truncate(used);
    QByteArray message = QByteArray(kOlderEncryptedPasswordPrefix.data(), 4) + nonce + cipher;
    QByteArray expected = QMessageAuthenticationCode::hash(message, olderKey("mac"), QCryptographicHash::Sha256)
                              .left(kOlderTagBytes);
    if (sodium_memcmp(expected.constData(), tag.constData(), kOlderTagBytes) != 0)
        return std::nullopt;
    std::string password(size_t(length), '\0');
    for (int i = 0; i < length; ++i)
        password[size_t(i)] = char(cipher[1 + i] ^ stream[1 + i]);
    return password;
}

// ---------------------------------------------------------------- the current form

constexpr size_t kNonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;

// The marker is authenticated with the cipher text.
const unsigned char* markerBytes() { return reinterpret_cast<const unsigned char*>(kEncryptedPasswordPrefix.data()); }

std::optional<std::string> open(const Key& key, const QByteArray& bytes)
{
    if (size_t(bytes.size()) < kNonceBytes + kTagBytes)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t cipherSize = size_t(bytes.size()) - kNonceBytes;
    std::string password(cipherSize - kTagBytes, '\0');
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(password.data()), &length,
                                                  nullptr, data + kNonceBytes, cipherSize, markerBytes(),
                                                  kEncryptedPasswordPrefix.size(), data, key.data())
        != 0)
        return std::nullopt;
    password.resize(size_t(length));
    return password;
}

} // namespace

std::string tenantKeyFile()
{
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else
        base = fs::path(homeFolder()) / ".config";
    return (base / "qavaddon50" / "tenant.key").string();
}

void forgetTenantKeys()
{
    std::lock_guard lock(keyMutex());
    for (auto& [path, key] : keyCache())
        sodium_memzero(key.data(), key.size());
    keyCache().clear();
}

std::string defaultTenantPassword() { return AppIni().fetch("Sicherheit", "Standardpasswort", "mq38Vx27"); }

bool isEncryptedPassword(std::string_view stored)
{
    return stored.starts_with(kEncryptedPasswordPrefix) || stored.starts_with(kOlderEncryptedPasswordPrefix);
}

bool isOlderPasswordForm(std::string_view stored) { return !stored.starts_with(kEncryptedPasswordPrefix); }

std::optional<std::string> encryptTenantPassword(std::string_view password, std::string* problem)
{
    if (password.size() > kMaxTenantPasswordBytes) {
        if (problem)
            *problem = "Das Passwort ist zu lang: höchstens " + std::to_string(kMaxTenantPasswordBytes) + " Zeichen.";
        return std::nullopt;
    }
    auto key = userKey(true, problem);
    if (!key)
        return std::nullopt;
    QByteArray bytes(qsizetype(kNonceBytes + password.size() + kTagBytes), '\0');
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    randombytes_buf(data, kNonceBytes);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(data + kNonceBytes, &length,
                                              reinterpret_cast<const unsigned char*>(password.data()),
                                              password.size(), markerBytes(), kEncryptedPasswordPrefix.size(),
                                              nullptr, data, key->data());
    sodium_memzero(key->data(), key->size());
    return std::string(kEncryptedPasswordPrefix) + pack(bytes, kAlphabet);
}

std::optional<std::string> decryptTenantPassword(std::string_view stored)
{
    if (stored.starts_with(kOlderEncryptedPasswordPrefix))
        return decryptOlderForm(stored.substr(kOlderEncryptedPasswordPrefix.size()));
    if (!stored.starts_with(kEncryptedPasswordPrefix)) {
        // A clear-text password of an older tenant file (without its trailing blanks).
        while (!stored.empty() && stored.back() == ' ')
            stored.remove_suffix(1);
        return std::string(stored);
    }
    size_t chars = 0;
    auto bytes = unpack(stored.substr(kEncryptedPasswordPrefix.size()), kAlphabet, &chars);
    if (!bytes)
        return std::nullopt;
    auto key = userKey(false, nullptr);
    if (!key)
        return std::nullopt;
    // Zero bytes of padding may follow the packed bytes; the tag tells how many bytes
    // were written.
    std::optional<std::string> password;
    for (qsizetype length = bytes->size(); !password && length >= 0; --length) {
        if (packedChars(size_t(length), kAlphabet) != chars)
            break;
        password = open(*key, bytes->left(length));
        if (length > 0 && bytes->at(length - 1) != '\0')
            break;
    }
    sodium_memzero(key->data(), key->size());
    return password;
}

} // namespace qav::tenant
