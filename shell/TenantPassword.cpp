/*
 * Turns a tenant password into its stored text and back. Encrypting puts a length byte before the
 * password, XORs both with a keystream, computes a tag over the result and packs nonce, tag and
 * cipher text into characters. Decrypting runs the same steps backwards and hands out a password
 * only after the tag matched. Both directions derive their keys from tenantPasswordKey(), so the
 * INI entry must be the same when a value is written and when it is read.
 */
#include "shell/TenantPassword.h"

#include "runtime/FixedText.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "runtime/IniFile.h"

namespace qav::shell {

namespace {

// Used when the INI file has no key of its own; changing it makes the passwords stored under it
// undecryptable.
constexpr const char* kApplicationKey = "QAVAddOn50/Mandant/7c1f0e9a-52b4-4f0b-a1de-3e6b94c2d871";
constexpr int kNonceBytes = 8;
constexpr int kTagBytes = 12;
constexpr char32_t kFirstCodePoint = 0x4E00; // 32768 code points up to U+CDFF, below the surrogates

// The zero byte ends the purpose, so purpose and key cannot run into each other. "enc" and "mac"
// thus give two unrelated 32-byte keys from one installation key.
QByteArray derivedKey(const char* purpose)
{
    return QCryptographicHash::hash(QByteArray(purpose) + '\0' + QByteArray::fromStdString(tenantPasswordKey()),
                                    QCryptographicHash::Sha256);
}

// Each block gives 32 bytes. The longest input, 45 bytes, takes blocks 0 and 1 and drops the last
// 19 of their 64 bytes. A shorter stream is the beginning of a longer one with the same key and
// nonce.
QByteArray keystream(const QByteArray& key, const QByteArray& nonce, int length)
{
    QByteArray out;
    for (quint32 block = 0; out.size() < length; ++block) {
        QByteArray counter(4, '\0');
        // Highest byte first; the byte order is part of the stored format.
        for (int i = 0; i < 4; ++i)
            counter[3 - i] = char((block >> (8 * i)) & 0xff);
        out += QCryptographicHash::hash(key + nonce + counter, QCryptographicHash::Sha256);
    }
    return out.left(length);
}

QByteArray tagOf(const QByteArray& nonce, const QByteArray& cipher)
{
    // Takes "enc1" without the colon. This too is part of the format: another length would make
    // every existing tag fail.
    QByteArray message = QByteArray(kEncryptedPasswordPrefix.data(), 4) + nonce + cipher;
    return QMessageAuthenticationCode::hash(message, derivedKey("mac"), QCryptographicHash::Sha256).left(kTagBytes);
}

// Bytes as characters carrying 15 bits each; the last character is padded with zeros.
std::string pack15(const QByteArray& bytes)
{
    // Bits go out highest first. A single byte 0xFF leaves 8 bits, is shifted left by 7 to 0x7F80
    // and becomes U+CD80.
    std::string out;
    quint64 acc = 0;
    int bits = 0;
    for (char c : bytes) {
        acc = (acc << 8) | quint8(c);
        bits += 8;
        while (bits >= 15) {
            bits -= 15;
            appendUtf8(out, kFirstCodePoint + char32_t((acc >> bits) & 0x7FFF));
            acc &= (quint64(1) << bits) - 1;
        }
    }
    if (bits > 0)
        appendUtf8(out, kFirstCodePoint + char32_t((acc << (15 - bits)) & 0x7FFF));
    return out;
}

// The result can be one zero byte longer than what was packed: 21 bytes (168 bits) fill 12
// characters (180 bits), which unpack to 22 bytes and 4 spare bits. A trailing blank gives
// nullopt, so the text must come without the field's padding.
std::optional<QByteArray> unpack15(std::string_view text)
{
    QByteArray out;
    quint64 acc = 0;
    int bits = 0;
    for (size_t i = 0; i < text.size();) {
        // Only three-byte UTF-8 sequences occur.
        if (i + 2 >= text.size() || (quint8(text[i]) & 0xF0) != 0xE0)
            return std::nullopt;
        char32_t cp = char32_t(quint8(text[i]) & 0x0F) << 12 | char32_t(quint8(text[i + 1]) & 0x3F) << 6
                      | char32_t(quint8(text[i + 2]) & 0x3F);
        i += 3;
        if (cp < kFirstCodePoint || cp > kFirstCodePoint + 0x7FFF)
            return std::nullopt;
        acc = (acc << 15) | (cp - kFirstCodePoint);
        bits += 15;
        while (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
            acc &= (quint64(1) << bits) - 1;
        }
    }
    // Only one way to write a text: the padding bits are zero.
    if (acc != 0)
        return std::nullopt;
    return out;
}

} // namespace

std::string tenantPasswordKey() { return AppIni().fetch("Sicherheit", "Schluessel", kApplicationKey); }

std::string defaultTenantPassword() { return AppIni().fetch("Sicherheit", "Standardpasswort", "mq38Vx27"); }

bool isEncryptedPassword(std::string_view stored) { return stored.substr(0, kEncryptedPasswordPrefix.size()) == kEncryptedPasswordPrefix; }

std::optional<std::string> encryptTenantPassword(std::string_view password)
{
    // At the limit 8 + 12 + 1 + 44 = 65 bytes pack into 35 characters, which with the 5 of the
    // prefix fill the 40-character field exactly.
    if (password.size() > kMaxTenantPasswordBytes)
        return std::nullopt;
    QByteArray plain;
    plain += char(password.size());
    plain += QByteArray(password.data(), qsizetype(password.size()));
    // A fresh nonce for each call, so the same password gets a different stored text each time.
    QByteArray nonce(kNonceBytes, '\0');
    quint64 random = QRandomGenerator::system()->generate64();
    for (int i = 0; i < kNonceBytes; ++i)
        nonce[i] = char((random >> (8 * i)) & 0xff);
    QByteArray stream = keystream(derivedKey("enc"), nonce, int(plain.size()));
    QByteArray cipher(plain.size(), '\0');
    for (qsizetype i = 0; i < plain.size(); ++i)
        cipher[i] = char(plain[i] ^ stream[i]);
    return std::string(kEncryptedPasswordPrefix) + pack15(nonce + tagOf(nonce, cipher) + cipher);
}

std::optional<std::string> decryptTenantPassword(std::string_view stored)
{
    if (!isEncryptedPassword(stored)) {
        // A clear-text password of an older tenant file (without its trailing blanks).
        while (!stored.empty() && stored.back() == ' ')
            stored.remove_suffix(1);
        return std::string(stored);
    }
    auto bytes = unpack15(stored.substr(kEncryptedPasswordPrefix.size()));
    // At least the length byte must follow nonce and tag, as cipher[0] is read below.
    if (!bytes || bytes->size() < kNonceBytes + kTagBytes + 1)
        return std::nullopt;
    QByteArray nonce = bytes->left(kNonceBytes);
    QByteArray tag = bytes->mid(kNonceBytes, kTagBytes);
    QByteArray cipher = bytes->mid(kNonceBytes + kTagBytes);
    QByteArray stream = keystream(derivedKey("enc"), nonce, int(cipher.size()));
    // The length is needed before the tag can be checked, because it tells where the cipher text
    // ends. Until then it serves only the bounds check below.
    int length = quint8(cipher[0] ^ stream[0]);
    // The packing may leave one padding byte behind the cipher text; it is zero.
    qsizetype used = 1 + length;
    if (used > cipher.size() || cipher.size() - used > 1 || (cipher.size() > used && cipher.back() != '\0'))
        return std::nullopt;
    // The tag was computed without the padding byte, so that byte must go first.
    cipher.truncate(used);
    QByteArray expected = tagOf(nonce, cipher);
    // Compared in constant time.
    quint8 diff = 0;
    for (int i = 0; i < kTagBytes; ++i)
        diff |= quint8(expected[i] ^ tag[i]);
    if (diff != 0)
        return std::nullopt;
    std::string password(size_t(length), '\0');
    // Position 0 of cipher and stream belongs to the length byte.
    for (int i = 0; i < length; ++i)
        password[size_t(i)] = char(cipher[1 + i] ^ stream[1 + i]);
    return password;
}

} // namespace qav::shell
