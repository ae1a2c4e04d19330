// Stored passwords and the program settings file.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "StorageTestSupport.h"
#include "storage/Passwords.h"
#include "storage/Settings.h"

namespace qv {
namespace {

// Pins down how passwords are stored and compared, and how the program settings are read from a
// directory. The password tests run the same functions over each shape a stored value can have: a
// current hash with the prefix $q2$, an older one with $q1$, a plain text and the empty value.
// OldForm builds the older hash straight from OpenSSL, so that comparison does not rest on the
// code under test. The settings test writes one ini file twice and loads the settings anew after
// each change.
TEST(Passwords, HashedFormIsShortSaltedAndChecked) {
    const std::string a = HashPassword("Geheim1");
    const std::string b = HashPassword("Geheim1");
    for (const std::string& h : {a, b}) {
        EXPECT_LE(h.size(), 50u);
        EXPECT_EQ(h.rfind("$q2$", 0), 0u) << h;
        EXPECT_TRUE(IsHashedPassword(h));
        EXPECT_EQ(h.find("Geheim1"), std::string::npos);
    }
    EXPECT_NE(a, b);  // a fresh salt each time
    EXPECT_TRUE(PasswordMatches("Geheim1", a));
    EXPECT_TRUE(PasswordMatches("Geheim1", b));
    EXPECT_FALSE(PasswordMatches("geheim1", a));  // letter case counts
    EXPECT_FALSE(PasswordMatches("Geheim", a));
    EXPECT_FALSE(PasswordMatches("", a));
    // A damaged hash matches nothing; it is not taken for a plain value either.
    std::string damaged = a;
    // Picks a letter that surely differs from the last one: a fixed A would leave a hash that
    // already ends in A undamaged.
    damaged.back() = damaged.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(PasswordMatches("Geheim1", damaged));

    const std::string umlauts = HashPassword("Schlüßel-ÄÖÜ");
    EXPECT_LE(umlauts.size(), 50u);
    EXPECT_TRUE(PasswordMatches("Schlüßel-ÄÖÜ", umlauts));
}

// The form of 100,000 rounds that earlier versions stored, made here independently.
std::string OldForm(const std::string& password) {
    const unsigned char salt[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    unsigned char digest[18];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, 12,
                                100000, EVP_sha256(), 18, digest),
              1);
    // EVP_EncodeBlock writes four characters for every three bytes begun, then a zero that falls
    // on the string's own terminator. 12 bytes give 16 characters and 18 give 24, neither with
    // padding.
    auto b64 = [](const unsigned char* d, int n) {
        std::string out(static_cast<std::size_t>(4 * ((n + 2) / 3)), '\0');
        out.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, n)));
        return out;
    };
    return "$q1$" + b64(salt, 12) + "$" + b64(digest, 18);
}

TEST(Passwords, OlderFormsKeepWorkingAndAskToBeStoredAnew) {
    const std::string old = OldForm("Geheim1");
    // Prefix 4, salt 16, separator 1 and digest 24 make 45.
    ASSERT_EQ(old.size(), 45u);
    EXPECT_TRUE(IsHashedPassword(old));
    EXPECT_TRUE(PasswordMatches("Geheim1", old));
    EXPECT_FALSE(PasswordMatches("Geheim2", old));
    // The same salt and digest under the new prefix are not the same password.
    EXPECT_FALSE(PasswordMatches("Geheim1", "$q2$" + old.substr(4)));

    // An old hash and a plain text ask to be stored anew; the empty value does not, since hashing
    // it gives the empty value again.
    struct Case {
        std::string stored;
        bool rehash;
    } cases[] = {{old, true}, {"klartext", true}, {"", false}, {HashPassword("x"), false}};
    for (const auto& k : cases) EXPECT_EQ(NeedsRehash(k.stored), k.rehash) << k.stored;
}

TEST(Passwords, EmptyStaysEmptyAndOlderPlainValuesCompareExactly) {
    EXPECT_EQ(HashPassword(""), "");
    EXPECT_TRUE(PasswordMatches("", ""));
    EXPECT_FALSE(PasswordMatches("x", ""));
    // The last two stored values begin like an old hash but lack its form, so they count as plain
    // text and match themselves.
    struct Case {
        const char* typed;
        const char* stored;
        bool match;
    } cases[] = {
        {"alt", "alt", true}, {"ALT", "alt", false},  {"alt ", "alt", false},
        {"", "alt", false},   {"$q1$", "$q1$", true}, {"$q1$x$y", "$q1$x$y", true},
    };
    for (const auto& k : cases) {
        EXPECT_FALSE(IsHashedPassword(k.stored)) << k.stored;
        EXPECT_EQ(PasswordMatches(k.typed, k.stored), k.match) << k.typed << " / " << k.stored;
    }
}

TEST(Settings, DefaultsAndTheOptionalIniFile) {
    test::TempDir dir;
    ProgramSettings s = LoadProgramSettings(dir.Dir());
    EXPECT_EQ(s.BookDbPassword, "t3u8k2o7v4b");
    EXPECT_EQ(s.SystemDbPassword, "p7r2y9f4c3");
    {
        std::ofstream out(dir.File("Quorvane.ini"), std::ios::binary);
        // Covers a byte order mark before the first line, a key of the same name in another
        // section, blanks around key and value, and a value with its own equals sign: only the
        // first one separates.
        out << "\xEF\xBB\xBF; Kommentar\r\n[Andere]\r\nBookDbPassword=falsch\r\n"
               "[Datenbank]\r\n  BookDbPassword = buch=1 \r\nSystemDbPassword=\r\n";
    }
    s = LoadProgramSettings(dir.Dir());
    EXPECT_EQ(s.BookDbPassword, "buch=1");
    EXPECT_EQ(s.SystemDbPassword, "p7r2y9f4c3");  // empty keeps the default
    {
        std::ofstream out(dir.File("Quorvane.ini"), std::ios::binary);
        out << "[Datenbank]\nSystemDbPassword=\"sys pw\"\n";
    }
    s = LoadProgramSettings(dir.Dir());
    // The second file replaced the first and no longer names this key, so the default is back;
    // nothing carries over from the earlier load.
    EXPECT_EQ(s.BookDbPassword, "t3u8k2o7v4b");
    EXPECT_EQ(s.SystemDbPassword, "sys pw");
}

}  // namespace
}  // namespace qv
