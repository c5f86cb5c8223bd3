// Fuzz target of the request reader: the input is a query string or POST
// body. Every name it holds must read back the value of its last
// occurrence, as a plain second parse of the text says; texts over the
// reader's limit must be refused whole; and URL encoding must decode back
// to the bytes it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "cgi/cgi.h"
#include "util/escape.h"
#include "util/formkey.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "request reader invariant broken: %s\n", what);
    std::abort();
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// URL decoding written out again from the rule: '+' a blank, '%' and two
// hex digits a byte, anything else itself.
std::string Decode(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%' && i + 2 < in.size() + 0 && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
      out += static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// The pairs of a request text, the last occurrence of a name winning. A
// decoded text ends at its first NUL, as the reader's C strings do.
std::map<std::string, std::string> Pairs(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string pair = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    if (!pair.empty() && eq != std::string::npos) {
      std::string name = Decode(pair.substr(0, eq)), value = Decode(pair.substr(eq + 1));
      pairs[name.substr(0, name.find('\0'))] = value.substr(0, value.find('\0'));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = bytes.substr(0, bytes.find('\0'));  // what a C string of it holds

  CZarnCGI request(text.c_str());
  if (text.size() > 4999) {
    Check(request.bTooLong() == 1, "long text not refused");
    Check(request.GetValue("")[0] == 0, "refused text parsed");
  } else {
    Check(request.bTooLong() == 0, "short text refused");
    std::map<std::string, std::string> pairs = Pairs(text);
    for (const auto& [name, value] : pairs) Check(value == request.GetValue(name.c_str()), "value of a name");
    // Asked again in another order, through the cached pair.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
      Check(it->second == request.GetValue(it->first.c_str()), "value asked again");
    Check(request.GetValue(nullptr)[0] == 0, "null name");
    // The form token and the unlock cookie's value, read from what a
    // stranger sends: only a value made under the secret passes.
    const std::string secret(32, 's');
    const std::time_t now = 1797500000;
    std::string token = request.GetValue("vstoken");
    if (bFormTokenValid(secret, "r", token, now))
      Check(token == MintFormToken(secret, "r", std::atoll(token.c_str())), "a token not made by us passed");
    std::string unlock = request.GetValue("vsunlock");
    if (bUnlockValid(secret, "r", "$y$hash", unlock, now))
      Check(unlock == MintUnlock(secret, "r", "$y$hash", std::atoll(unlock.c_str())), "an unlock not made by us passed");
  }

  // Encoding: every byte escaped, or only the unsafe ones; both decode back.
  std::string plain = text.substr(0, 2000);
  std::string encoded(plain.size() * 3 + 1, '\0'), decoded(plain.size() * 3 + 1, '\0');
  for (int all : {0, 1}) {
    long n = lCGIEncode(encoded.data(), plain.c_str(), all);
    Check(n == static_cast<long>(std::strlen(encoded.c_str())), "encoded length");
    for (long i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(encoded[static_cast<size_t>(i)]);
      Check(c > ' ' && c < 0x7F, "encoded byte outside printable ASCII");
      if (all) Check(c != '+', "blank as '+' with all set");
    }
    lCGIDecode(decoded.data(), encoded.c_str());
    // With all 0 a '%' passes unescaped, so a '%' and two hex digits in the
    // text would decode to a byte: compare only texts without '%' then.
    if (all || plain.find('%') == std::string::npos) Check(plain == decoded.c_str(), "encoding decodes back");
  }
  return 0;
}
