// Stored form of passwords: salted PBKDF2-HMAC-SHA256, self-describing, at most 50 characters.
#pragma once

#include <string>

namespace qv {

// "" for "", else "$q2$<salt>$<digest>" (base64) with a fresh random salt.
std::string HashPassword(const std::string& password);
// A value in the hashed form is checked by recomputing; any other stored value (files written
// earlier) is compared exactly. Letter case counts. Constant-time compare.
bool PasswordMatches(const std::string& typed, const std::string& stored);
// True when the stored value is in a hashed form (the current one or an older one).
bool IsHashedPassword(const std::string& stored);
// True when a non-empty stored value is not in the current form (plain, or fewer rounds): after
// a successful sign-in it is replaced by HashPassword of the typed password.
bool NeedsRehash(const std::string& stored);

}  // namespace qv
