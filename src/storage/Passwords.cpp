#include "storage/Passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qv {

namespace {

// "$q1$" names this form: PBKDF2-HMAC-SHA256, 100000 rounds, 12-byte salt, 18-byte digest.
// Base64 of 12 and 18 bytes needs no padding: 4 + 16 + 1 + 24 = 45 characters.
constexpr const char* kPrefix = "$q1$";
constexpr size_t kPrefixLen = 4;
constexpr int kIterations = 100000;
constexpr size_t kSaltBytes = 12, kDigestBytes = 18;
constexpr size_t kSaltChars = 16, kDigestChars = 24;
constexpr size_t kHashLen = kPrefixLen + kSaltChars + 1 + kDigestChars;

std::string Base64(const unsigned char* data, size_t n) {
    std::string out(4 * ((n + 2) / 3), '\0');
    int len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

bool IsBase64(const std::string& s, size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::string Digest(const std::string& password, const unsigned char* salt) {
    unsigned char out[kDigestBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          static_cast<int>(kSaltBytes), kIterations, EVP_sha256(),
                          static_cast<int>(kDigestBytes), out) != 1)
        throw std::runtime_error("Das Kennwort konnte nicht verschlüsselt werden.");
    return Base64(out, kDigestBytes);
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool IsHashedPassword(const std::string& stored) {
    return stored.size() == kHashLen && stored.compare(0, kPrefixLen, kPrefix) == 0 &&
           stored[kPrefixLen + kSaltChars] == '$' && IsBase64(stored, kPrefixLen, kSaltChars) &&
           IsBase64(stored, kPrefixLen + kSaltChars + 1, kDigestChars);
}

std::string HashPassword(const std::string& password) {
    if (password.empty()) return {};
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, static_cast<int>(kSaltBytes)) != 1)
        throw std::runtime_error("Für das Kennwort stehen keine Zufallszahlen zur Verfügung.");
    return std::string(kPrefix) + Base64(salt, kSaltBytes) + "$" + Digest(password, salt);
}

bool PasswordMatches(const std::string& typed, const std::string& stored) {
    if (!IsHashedPassword(stored)) return SameText(typed, stored);  // written by older files
    unsigned char salt[kSaltBytes + 3];
    int n =
        EVP_DecodeBlock(salt, reinterpret_cast<const unsigned char*>(stored.data()) + kPrefixLen,
                        static_cast<int>(kSaltChars));
    if (n != static_cast<int>(kSaltBytes)) return false;
    return SameText(Digest(typed, salt), stored.substr(kPrefixLen + kSaltChars + 1));
}

}  // namespace qv
