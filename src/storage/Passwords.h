// Stored form of passwords: salted PBKDF2-HMAC-SHA256, self-describing, at most 50 characters.
#pragma once

#include <string>

namespace qv {

// "" for "", else "$q1$<salt>$<digest>" (base64) with a fresh random salt.
std::string HashPassword(const std::string& password);
// A value in the hashed form is checked by recomputing; any other stored value (files written
// earlier) is compared exactly. Letter case counts. Constant-time compare.
bool PasswordMatches(const std::string& typed, const std::string& stored);
// True when the stored value is in the form HashPassword makes.
bool IsHashedPassword(const std::string& stored);

}  // namespace qv
