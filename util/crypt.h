// Password hashing. New passwords are stored with the system crypt(3) in a
// salted modern scheme (yescrypt, or SHA-512 where that is missing) with a
// random salt from the system; every hash keeps its scheme and salt in its
// own text, so a stored field simply holds a longer text than before.
// Hashes stored earlier are the traditional 13-character DES hash with the
// one fixed salt below (only 8 characters counting); they are still
// accepted, and a save that knows the password replaces them.
#pragma once

#include <cstddef>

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

// The longest stored hash that the settings' password field (300
// characters with the NUL) must hold; modern hashes are far shorter.
inline constexpr size_t kPasswordHashMax = 299;

// Writes a new hash of password (modern scheme, fresh random salt) into
// out. Returns 1, or 0 when the system could not make one (out is then
// empty and nothing must be stored).
int bMakePasswordHash(char* out, size_t size, const char* password);
// 1 when typed is the password that stored was made from, in either form.
// An empty stored hash matches nothing.
int bPasswordMatches(const char* typed, const char* stored);
// 1 when stored is a traditional DES hash, due to be replaced.
int bIsLegacyPasswordHash(const char* stored);
// 1 when the traditional hash reads all of the typed text: at most 8
// characters, all of them ASCII (it keeps 7 bits of each of the first 8).
int bLegacyHashTookWhole(const char* typed);
