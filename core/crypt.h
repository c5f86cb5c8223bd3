// Password hashing: the traditional 13-character DES hash of Unix crypt(3).
#pragma once

// The one salt of every stored password hash; a stored hash begins with it.
inline constexpr const char kPasswordSalt[] = "qv";

// Writes the 13-character hash of password with the two-character salt and
// a NUL into out (at least 14 characters) and returns out. Only the first 8
// characters of the password count; a missing salt character counts as 'A'.
char* desCrypt(char* out, const char* password, const char* salt);
// desCrypt into one process-wide buffer, overwritten by the next call.
char* ZarnCrypt(const char* password, const char* salt);
// 1 when the two hashes are equal. Takes the same time wherever they differ,
// so a password gate does not tell how much of a guess was right.
int bHashesEqual(const char* a, const char* b);
