// The install's own secret, and the keyed hashes made under it: the token
// that our pages put in every form that changes something, and the value of
// the cookie that stands for a report's password for a while after it was
// typed. A token or a cookie can only be made by whoever can read the
// secret (the programs, and the tool that scripts use), so a form posted
// from another site's page, which cannot read our pages, carries none.
//
// The secret is made once, at install time or on first use, from the
// system's random source, in the data directory, readable by its owner
// only. Hashes are HMAC-SHA256 (nettle); comparisons take the same time
// whatever the bytes.
#pragma once

#include <ctime>
#include <string>

// How long a form token is accepted after it was made, and how long an
// unlock cookie lives.
constexpr long kFormTokenSeconds = 8 * 3600;
constexpr long kUnlockSeconds = 4 * 3600;

// The name of the secret's file in the data directory.
constexpr const char kInstallSecretName[] = "formkey.secret";

// Reads the secret from the data directory (ending with a separator),
// making it first when there is none. False when it can be neither read nor
// made (a link, a file of another shape, no random bytes): then nothing is
// accepted and no token is made.
[[nodiscard]] bool bInstallSecret(const std::string& dataDir, std::string* secret);

// A form token for the scope (a report name) made at the time:
// "<seconds>-<64 hex digits>".
std::string MintFormToken(const std::string& secret, const std::string& scope, std::time_t when);
// True when the token was made under the secret for the scope no more than
// kFormTokenSeconds before now (and not from the future beyond a minute).
bool bFormTokenValid(const std::string& secret, const std::string& scope, const std::string& token, std::time_t now);

// The unlock cookie's value for a report whose stored password hash is
// hash, expiring at expiry: "<seconds>-<64 hex digits>". A change of the
// password changes the hash, which ends every cookie made before.
std::string MintUnlock(const std::string& secret, const std::string& report, const std::string& hash,
                       std::time_t expiry);
bool bUnlockValid(const std::string& secret, const std::string& report, const std::string& hash,
                  const std::string& value, std::time_t now);
