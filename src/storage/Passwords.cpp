/*
 * Turns a typed password into a salted hash for storing and checks a typed password against a
 * stored value. RoundsOf decides the path: it takes a value apart at fixed positions and gives the
 * rounds to recompute with, or 0 for anything that is not a hash. PasswordMatches,
 * IsHashedPassword and NeedsRehash all rest on that answer, so a new form has to be added to
 * RoundsOf first. No state is kept between calls.
 */
#include "storage/Passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qv {

namespace {

// "$q2$" names the current form: PBKDF2-HMAC-SHA256, 600000 rounds (OWASP's figure), 12-byte
// salt, 18-byte digest. "$q1$" is the older form with 100000 rounds, still accepted.
// Base64 of 12 and 18 bytes needs no padding: 4 + 16 + 1 + 24 = 45 characters.
constexpr const char* kPrefix = "$q2$";
constexpr const char* kOldPrefix = "$q1$";
constexpr size_t kPrefixLen = 4;
constexpr int kIterations = 600000;
constexpr int kOldIterations = 100000;
constexpr size_t kSaltBytes = 12, kDigestBytes = 18;
constexpr size_t kSaltChars = 16, kDigestChars = 24;
constexpr size_t kHashLen = kPrefixLen + kSaltChars + 1 + kDigestChars;

std::string Base64(const unsigned char* data, size_t n) {
    // Four characters for each three bytes begun: 12 bytes give 16, 18 give 24. EVP_EncodeBlock
    // also writes a closing zero, which lands on the string's own terminator.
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

std::string Digest(const std::string& password, const unsigned char* salt,
                   int iterations = kIterations) {
    unsigned char out[kDigestBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          static_cast<int>(kSaltBytes), iterations, EVP_sha256(),
                          static_cast<int>(kDigestBytes), out) != 1)
        throw std::runtime_error("Das Kennwort konnte nicht verschlüsselt werden.");
    return Base64(out, kDigestBytes);
}

bool SameText(const std::string& a, const std::string& b) {
    // The sizes must agree first, because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The rounds the stored value's prefix names, or 0 when it is no hashed form.
int RoundsOf(const std::string& stored) {
    // The length is tested first, which keeps the fixed positions in range: salt at 4 to 19, '$'
    // at 20, digest at 21 to 44.
    if (stored.size() != kHashLen || stored[kPrefixLen + kSaltChars] != '$' ||
        !IsBase64(stored, kPrefixLen, kSaltChars) ||
        !IsBase64(stored, kPrefixLen + kSaltChars + 1, kDigestChars))
        return 0;
    if (stored.compare(0, kPrefixLen, kPrefix) == 0) return kIterations;
    if (stored.compare(0, kPrefixLen, kOldPrefix) == 0) return kOldIterations;
    return 0;
}

}  // namespace

bool NeedsRehash(const std::string& stored) {
    // An empty value means no password; HashPassword would give "" for it again, so there is
    // nothing to replace.
    return !stored.empty() && RoundsOf(stored) != kIterations;
}

bool IsHashedPassword(const std::string& stored) { return RoundsOf(stored) != 0; }

std::string HashPassword(const std::string& password) {
    if (password.empty()) return {};
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, static_cast<int>(kSaltBytes)) != 1)
        throw std::runtime_error("Für das Kennwort stehen keine Zufallszahlen zur Verfügung.");
    return std::string(kPrefix) + Base64(salt, kSaltBytes) + "$" + Digest(password, salt);
}

bool PasswordMatches(const std::string& typed, const std::string& stored) {
    const int rounds = RoundsOf(stored);
    // An empty stored value lands here too and matches only an empty typed password.
    if (rounds == 0) return SameText(typed, stored);  // written by older files
    // EVP_DecodeBlock writes 3 bytes for each 4 characters, so the 16 salt characters fill 12
    // bytes; Digest reads just those.
    unsigned char salt[kSaltBytes + 3];
    int n =
        EVP_DecodeBlock(salt, reinterpret_cast<const unsigned char*>(stored.data()) + kPrefixLen,
                        static_cast<int>(kSaltChars));
    if (n != static_cast<int>(kSaltBytes)) return false;
    return SameText(Digest(typed, salt, rounds), stored.substr(kPrefixLen + kSaltChars + 1));
}

}  // namespace qv
