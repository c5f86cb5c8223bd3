/*
 * Keeps a 32-byte secret in a file and uses it to make and check values that carry their own time.
 * A caller gets the secret from bInstallSecret and passes it to the minting and checking
 * functions. A check splits the value, holds its time against now, and computes the HMAC again
 * from the caller's own scope, or report and hash. Nothing is recorded per value, so it stays good
 * until its time is over or one of the hashed inputs changes.
 */
#include "util/formkey.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr size_t kSecretBytes = 32;

bool ReadSecret(const std::string& path, std::string* secret) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The type is checked on the open descriptor, so it is the file about to be read that is tested,
  // whatever happens to the path meanwhile.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[kSecretBytes];
  ssize_t got = ok ? read(fd, buffer, sizeof buffer) : -1;
  close(fd);
  // A shorter file is refused instead of giving a weaker key; of a longer one only the first 32
  // bytes count.
  if (got != static_cast<ssize_t>(kSecretBytes)) return false;
  secret->assign(buffer, sizeof buffer);
  return true;
}

// Makes the secret under a temporary name and links it into place, so that
// a reader never sees it half written and two first uses at once end with
// one secret.
bool MakeSecret(const std::string& path) {
  unsigned char bytes[kSecretBytes];
  size_t have = 0;
  // getrandom may be interrupted by a signal, which is retried, or return fewer bytes than asked,
  // so the loop goes on until all 32 are there.
  while (have < sizeof bytes) {
    ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  std::string temp = path + ".new" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fchmod sets the exact mode whatever the umask took away at open. fsync comes before link, so
  // the final name is not given to contents that have yet to reach the disk.
  bool ok = fchmod(fd, 0600) == 0 && write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
            fsync(fd) == 0;
  // close stands first so that the descriptor is closed even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  // link() never replaces: a secret another process made first is kept.
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  // Only the temporary name goes; a linked secret lives on under its final name.
  unlink(temp.c_str());
  return ok;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// The purpose word keeps a token from ever passing as a cookie, and the
// lengths keep one split of the fields from passing as another.
std::string Keyed(const std::string& secret, const std::string& purpose, std::initializer_list<std::string> fields) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, secret.size(), reinterpret_cast<const uint8_t*>(secret.data()));
  std::string message = purpose;
  // For example, the purpose form with the fields ab and 12 hashes form, then 2:ab, then 2:12,
  // each on its own line. Changing this layout invalidates all values already handed out.
  for (const std::string& f : fields) message += "\n" + std::to_string(f.size()) + ":" + f;
  hmac_sha256_update(&ctx, message.size(), reinterpret_cast<const uint8_t*>(message.data()));
  unsigned char digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

// Splits "<seconds>-<hex>"; false for anything else.
bool Split(const std::string& value, std::time_t* when, std::string* mac) {
  size_t dash = value.find('-');
  // At most 12 digits are let through, so strtoll cannot overflow. A negative time starts with the
  // dash and is refused.
  if (dash == 0 || dash == std::string::npos || dash > 12) return false;
  std::string digits = value.substr(0, dash);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *when = static_cast<std::time_t>(std::strtoll(digits.c_str(), nullptr, 10));
  *mac = value.substr(dash + 1);
  return mac->size() == 2 * SHA256_DIGEST_SIZE;
}

bool SameText(const std::string& a, const std::string& b) {
  // The sizes must match first, because memeql_sec reads the same number of bytes from both.
  return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size());
}

}  // namespace

bool bInstallSecret(const std::string& dataDir, std::string* secret) {
  std::string path = dataDir + kInstallSecretName;
  if (ReadSecret(path, secret)) return true;
  if (errno != ENOENT) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return false;  // there, but not ours to read or replace
  }
  // The file is read back because MakeSecret also succeeds when another process linked its secret
  // first; that one must then be used by both.
  return MakeSecret(path) && ReadSecret(path, secret);
}

std::string MintFormToken(const std::string& secret, const std::string& scope, std::time_t when) {
  std::string seconds = std::to_string(static_cast<long long>(when));
  return seconds + "-" + Keyed(secret, "form", {scope, seconds});
}

bool bFormTokenValid(const std::string& secret, const std::string& scope, const std::string& token, std::time_t now) {
  std::time_t when;
  std::string mac;
  // An empty secret would be a key that anyone can compute with, so nothing is accepted under it.
  if (secret.empty() || !Split(token, &when, &mac)) return false;
  if (when > now + 60 || now - when > kFormTokenSeconds) return false;
  // The digits are hashed as they stand in the token, so a changed time, or even an added leading
  // zero, gives another HMAC.
  return SameText(mac, Keyed(secret, "form", {scope, token.substr(0, token.find('-'))}));
}

std::string MintUnlock(const std::string& secret, const std::string& report, const std::string& hash,
                       std::time_t expiry) {
  std::string seconds = std::to_string(static_cast<long long>(expiry));
  return seconds + "-" + Keyed(secret, "unlock", {report, hash, seconds});
}

bool bUnlockValid(const std::string& secret, const std::string& report, const std::string& hash,
                  const std::string& value, std::time_t now) {
  std::time_t expiry;
  std::string mac;
  // A report with an empty stored hash has no password to stand for, so no value unlocks it.
  if (secret.empty() || hash.empty() || !Split(value, &expiry, &mac)) return false;
  // A value still counts in the very second it expires. One that expires more than 14460 seconds
  // ahead (four hours and a minute of clock difference) is refused, even with a matching HMAC.
  if (expiry < now || expiry - now > kUnlockSeconds + 60) return false;
  return SameText(mac, Keyed(secret, "unlock", {report, hash, value.substr(0, value.find('-'))}));
}
