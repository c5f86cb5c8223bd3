// Browser, platform, department and domain of a log entry. The naming rules
// are tables, tried in order; the first rule that applies names the value.
#include "traffic/classify.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "install/vsr.h"
#include "util/escape.h"
#include "util/helpers.h"

namespace {

constexpr size_t kOutSize = 1000;   // the callers' name buffers
constexpr size_t kWorkSize = 1000;  // work copies: 999 characters
constexpr size_t kDomainSize = 51;

constexpr long kUnknownName = 749;
constexpr long kNumericHost = 751;
constexpr long kNoDomain = 527;

void LanguageText(long id, char* out, size_t size) {
  char text[1100];
  text[0] = 0;
  GetVSR(id, text);
  text[sizeof text - 1] = 0;
  BoundedCopy(out, size, text);
}

// The first group, in list order, with an element that matches: kind 1
// elements test other, the rest test host.
const char* MatchGroups(const char* host, const char* other, long count, const udtGroup* groups) {
  if (!groups) return nullptr;
  for (long g = 0; g < count; ++g) {
    const udtGroup& group = groups[g];
    if (group.elementCount < 1 || !group.elements) continue;
    for (long e = 0; e < group.elementCount; ++e) {
      const udtGroupElement& element = group.elements[e];
      const char* value = element.kind == 1 ? other : host;
      size_t length = strnlen(element.pattern, sizeof element.pattern);
      char pattern[sizeof element.pattern + 1];
      std::memcpy(pattern, element.pattern, length);
      pattern[length] = 0;
      if (bZarnMatch(value, element.matchMode, pattern, static_cast<long>(length))) return group.name;
    }
  }
  return nullptr;
}

void CutAt(std::string& text, const char* marker) {
  size_t pos = text.find(marker);
  if (pos != std::string::npos) text.erase(pos);
}

bool Holds(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

// "%d.x" of the whole number in at most digits characters of text from start.
std::string WholeVersion(const std::string& text, size_t start, size_t digits) {
  if (start > text.size()) start = text.size();
  std::string part = text.substr(start, digits);
  char out[32];
  std::snprintf(out, sizeof out, "%d.x", std::atoi(part.c_str()));
  return out;
}

// The same, starting offset characters after the first anchor in text.
std::string VersionAfter(const std::string& text, const char* anchor, size_t offset, size_t digits) {
  size_t pos = text.find(anchor);
  if (pos == std::string::npos) return WholeVersion(text, text.size(), digits);
  return WholeVersion(text, pos + offset, digits);
}

// Gives a name taken from the lower-cased agent back the agent's own case,
// character for character from the start of the agent.
void Recase(std::string& name, const char* agent) {
  size_t n = std::strlen(agent);
  for (size_t i = 0; i < name.size() && i < n; ++i) name[i] = agent[i];
}

// Offline-subscription crawlers announce themselves with this word; it is
// taken out of the agent (with the character after it) and the version
// gets a mark.
void ApplySubscription(char* agent, std::string& version, int& subscription) {
  if (!agent) return;
  char* word = std::strstr(agent, "Crawler");
  if (!word) return;
  size_t remove = 7 + (word[7] ? 1 : 0);
  std::memmove(word, word + remove, std::strlen(word + remove) + 1);
  version += " Subscription";
  subscription = 1;
}

// Browsers that announce themselves as "mozilla", told apart by the comment.
enum class MozillaVersion { None, AfterAnchor, FirstDigits };

struct MozillaRule {
  const char* commentHolds;  // null: every comment
  const char* name;
  MozillaVersion version;
  size_t offset;  // AfterAnchor: characters after the start of commentHolds
  size_t digits;
  bool subscription;
};

const MozillaRule kMozillaRules[] = {
    {"webtv", "WebTV", MozillaVersion::None, 0, 0, false},
    {"aol-iweng", "America Online", MozillaVersion::None, 0, 0, false},
    {"wildcat", "Wildcat", MozillaVersion::None, 0, 0, false},
    {"mspie", "Microsoft Pocket Internet Explorer", MozillaVersion::AfterAnchor, 6, 3, true},
    {"msie", "Microsoft Internet Explorer", MozillaVersion::AfterAnchor, 5, 3, true},
    {"opera", "Opera", MozillaVersion::AfterAnchor, 6, 3, false},
    {nullptr, "Netscape Navigator", MozillaVersion::FirstDigits, 0, 3, false},
};

// Every other product.
enum class ProductName {
  Fixed,          // the rule's name
  Recased,        // the product in the agent's case
  WholeAgent,     // the agent as it stands
  FromComment,    // product, blank, comment up to its first '/', re-cased
  FromCommentBuild,  // the same, plus " (build ...)" when a blank follows
};
enum class ProductVersion {
  None,
  Keep,
  FirstDigits,         // whole number of the first digits characters
  CommentAfterSlash,   // whole number after the comment's first '/'
  AgentAfterVersion,   // whole number after "version " in the agent, else none
  SkipFirst,           // whole number of characters 2 to 4
  SkipFirstOrV,        // the same, from the 3rd when the 2nd is 'v'
};

struct ProductRule {
  const char* product;
  bool prefix;               // product begins with (else equals) the text
  const char* commentHolds;  // null: every comment
  ProductName naming;
  const char* name;
  ProductVersion version;
};

const ProductRule kProductRules[] = {
    {"microsoft", false, "/", ProductName::FromCommentBuild, nullptr, ProductVersion::Keep},
    {"microsoft", false, "url control", ProductName::Fixed, "Microsoft URL Control", ProductVersion::None},
    {"microsoft", false, "interpreter for java", ProductName::Fixed, "Microsoft Interpreter for Java",
     ProductVersion::None},
    {"microsoft", false, nullptr, ProductName::WholeAgent, nullptr, ProductVersion::None},
    {"java", true, nullptr, ProductName::Fixed, "Java", ProductVersion::None},
    {"wildcat", false, nullptr, ProductName::Fixed, "Wildcat", ProductVersion::None},
    {"msproxy", false, nullptr, ProductName::Fixed, "Microsoft Proxy Server", ProductVersion::None},
    {"netscape-proxy", false, nullptr, ProductName::Fixed, "Netscape Proxy Server", ProductVersion::None},
    {"aolbrowser", false, nullptr, ProductName::Fixed, "America Online", ProductVersion::None},
    {"iweng", false, nullptr, ProductName::Fixed, "America Online", ProductVersion::None},
    {"lynx", false, nullptr, ProductName::Fixed, "Lynx", ProductVersion::None},
    {"prodigy-wb", false, nullptr, ProductName::Fixed, "Prodigy", ProductVersion::None},
    {"ncsa", false, "/", ProductName::FromComment, nullptr, ProductVersion::CommentAfterSlash},
    {"ncsa", false, nullptr, ProductName::WholeAgent, nullptr, ProductVersion::None},
    {"spry_mosaic", false, nullptr, ProductName::Fixed, "SPRY Mosaic", ProductVersion::SkipFirst},
    {"enhanced_mosaic", false, nullptr, ProductName::Fixed, "Enhanced Mosaic", ProductVersion::FirstDigits},
    {"quarterdeck", false, nullptr, ProductName::Fixed, "Quarterdeck Mosaic", ProductVersion::AgentAfterVersion},
    {"spyglass_mosaic", false, nullptr, ProductName::Fixed, "Spyglass Mosaic", ProductVersion::FirstDigits},
    {"ibm webexplorer", false, nullptr, ProductName::Fixed, "IBM WebExplorer", ProductVersion::SkipFirstOrV},
    {"lotus-notes", false, nullptr, ProductName::Fixed, "Lotus Notes", ProductVersion::FirstDigits},
};

bool ProductApplies(const ProductRule& rule, const std::string& product, const std::string& comment) {
  bool named = rule.prefix ? product.compare(0, std::strlen(rule.product), rule.product) == 0
                           : product == rule.product;
  return named && (!rule.commentHolds || Holds(comment, rule.commentHolds));
}

void NameMozilla(const std::string& comment, std::string& product, std::string& version, char* agent,
                 int& subscription) {
  for (const MozillaRule& rule : kMozillaRules) {
    if (rule.commentHolds && !Holds(comment, rule.commentHolds)) continue;
    product = rule.name;
    switch (rule.version) {
      case MozillaVersion::None: version.clear(); break;
      case MozillaVersion::AfterAnchor: version = VersionAfter(comment, rule.commentHolds, rule.offset, rule.digits); break;
      case MozillaVersion::FirstDigits: version = WholeVersion(version, 0, rule.digits); break;
    }
    if (rule.subscription) ApplySubscription(agent, version, subscription);
    return;
  }
}

void NameProduct(const std::string& comment, const std::string& lowerAgent, std::string& product,
                 std::string& version, const char* agent) {
  const ProductRule* rule = nullptr;
  for (const ProductRule& r : kProductRules) {
    if (ProductApplies(r, product, comment)) {
      rule = &r;
      break;
    }
  }
  if (!rule) {
    Recase(product, agent);
    return;
  }
  size_t slash = comment.find('/');
  switch (rule->naming) {
    case ProductName::Fixed: product = rule->name; break;
    case ProductName::Recased: Recase(product, agent); break;
    case ProductName::WholeAgent: product = agent; break;
    case ProductName::FromComment:
    case ProductName::FromCommentBuild: {
      std::string name = product + " " + comment.substr(0, slash);
      Recase(name, agent);
      if (rule->naming == ProductName::FromCommentBuild) {
        size_t blank = comment.find(' ', slash + 1);
        if (blank != std::string::npos) name += " (build " + comment.substr(slash + 1, blank - slash - 1) + ")";
      }
      product = name;
      break;
    }
  }
  switch (rule->version) {
    case ProductVersion::None: version.clear(); break;
    case ProductVersion::Keep: break;
    case ProductVersion::FirstDigits: version = WholeVersion(version, 0, 3); break;
    case ProductVersion::CommentAfterSlash: version = WholeVersion(comment, slash + 1, 3); break;
    case ProductVersion::AgentAfterVersion:
      version = Holds(lowerAgent, "version ") ? VersionAfter(lowerAgent, "version ", 8, 2) : std::string();
      break;
    case ProductVersion::SkipFirst: version = WholeVersion(version, 1, 3); break;
    case ProductVersion::SkipFirstOrV: {
      size_t start = version.size() > 1 && version[1] == 'v' ? 2 : 1;
      version = WholeVersion(version, start, 4 - start);
      break;
    }
  }
}

// Platforms: the agent itself must hold agentHolds (with case) and the
// lower-cased copy one of copyHolds; a null entry asks nothing.
struct PlatformRule {
  const char* agentHolds;
  const char* copyHolds[3];
  const char* name;
};

const PlatformRule kPlatformRules[] = {
    {"Mac", {}, "Macintosh"},
    {"Win", {"95", "97", "98"}, "Windows 95 / 98"},
    {"Win", {"nt"}, "Windows NT"},
    {"Win", {"2000"}, "Windows 2000"},
    {"Win", {"32"}, "Windows (32-bit)"},
    {"Win", {"16"}, "Windows 3.x"},
    {"Win", {"windows ce"}, "Windows CE"},
    {"Win", {}, "Windows 3.x"},
    {nullptr, {"x11"}, "X-Windows"},
    {nullptr, {"os/2"}, "OS/2"},
    {nullptr, {"webtv"}, "WebTV"},
};

bool PlatformApplies(const PlatformRule& rule, const char* agent, const std::string& copy) {
  if (rule.agentHolds && !std::strstr(agent, rule.agentHolds)) return false;
  if (!rule.copyHolds[0]) return true;
  for (const char* needle : rule.copyHolds) {
    if (needle && Holds(copy, needle)) return true;
  }
  return false;
}

}  // namespace

void GetBrowser(char* agent, char* host, int& robot, int& subscription, char* browser, long groupCount,
                udtGroup* groups) {
  robot = 0;
  subscription = 0;
  if (!browser) return;
  browser[0] = 0;
  const char* agentText = agent ? agent : "";
  if (const char* name = MatchGroups(host ? host : "", agentText, groupCount, groups)) {
    BoundedCopy(browser, kOutSize, name);
    robot = 1;
    return;
  }

  char lowered[kWorkSize];
  BoundedCopy(lowered, sizeof lowered, agentText);
  ToLower(lowered);
  std::string copy = lowered;
  if (copy.empty() || copy == "-" || copy == "unknown") {
    LanguageText(kUnknownName, browser, kOutSize);
    return;
  }
  const std::string lowerAgent = copy;
  CutAt(copy, " via ");
  CutAt(copy, "http://");

  // "product/version (comment)" or "product/version comment".
  std::string product = copy, comment;
  size_t slash = copy.find('/');
  size_t blank = slash == std::string::npos ? std::string::npos : copy.find(' ', slash + 1);
  if (blank != std::string::npos) {
    product = copy.substr(0, blank);
    comment = copy.substr(blank + 1);
  }
  CutAt(product, " (");
  std::string version;
  slash = product.find('/');
  if (slash != std::string::npos) {
    version = product.substr(slash + 1);
    product.erase(slash);
  }
  while (!product.empty() && (product.back() == ' ' || product.back() == ':')) product.pop_back();

  if (product.compare(0, 7, "mozilla") == 0) {
    NameMozilla(comment, product, version, agent, subscription);
  } else {
    NameProduct(comment, lowerAgent, product, version, agentText);
  }
  if (!version.empty()) product += " " + version;
  BoundedCopy(browser, kOutSize, product.c_str());
}

void BrowserNames::Get(char* agent, char* host, int& robot, int& subscription, char* browser, long groupCount,
                       udtGroup* groups) {
  if (groups != groups_ || groupCount != groupCount_) {
    kept_.clear();
    groups_ = groups;
    groupCount_ = groupCount;
    byAgent_ = true;
    for (long g = 0; groups && g < groupCount; ++g) {
      if (groups[g].elementCount < 1 || !groups[g].elements) continue;
      for (long e = 0; e < groups[g].elementCount; ++e) byAgent_ = byAgent_ && groups[g].elements[e].kind == 1;
    }
  }
  if (!byAgent_ || !agent || !browser) {
    GetBrowser(agent, host, robot, subscription, browser, groupCount, groups);
    return;
  }
  auto it = kept_.find(std::string_view(agent));
  if (it == kept_.end()) {
    if (kept_.size() >= kMaxKept) kept_.clear();
    std::string before = agent;
    GetBrowser(agent, host, robot, subscription, browser, groupCount, groups);
    bool changed = before != agent;
    kept_.emplace(std::move(before), Named{browser, changed ? agent : "", robot, subscription, changed});
    return;
  }
  const Named& n = it->second;
  robot = n.robot;
  subscription = n.subscription;
  BoundedCopy(browser, kOutSize, n.browser.c_str());
  // The naming only ever takes a word out of the agent: what it left fits.
  if (n.agentChanged) std::memcpy(agent, n.agent.c_str(), n.agent.size() + 1);
}

namespace {

// The rule that names the platform of agent, or -1 when none does.
int PlatformRuleOf(const char* agent) {
  char lowered[kWorkSize];
  BoundedCopy(lowered, sizeof lowered, agent);
  for (char* p = lowered; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  std::string copy = lowered;
  CutAt(copy, " via ");
  // The "Mac" and "Win" tests look at the whole agent.
  for (size_t i = 0; i < std::size(kPlatformRules); ++i)
    if (PlatformApplies(kPlatformRules[i], agent, copy)) return static_cast<int>(i);
  return -1;
}

// ... remembered by agent: a log names the same few agents on most of its
// lines, and each new visit's platform was named by lowering a copy of the
// agent and searching it rule by rule, a twentieth of a run with a new
// visitor on every line. The rule depends on the agent alone (the name of
// none is the language's, read at each call). At most kMaxKeptAgents: a
// log of ever new agents starts the memory afresh rather than growing it.
constexpr size_t kMaxKeptAgents = 4096;
struct AgentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

int RememberedPlatformRule(const char* agent) {
  thread_local std::unordered_map<std::string, int, AgentHash, std::equal_to<>> kept;
  auto it = kept.find(std::string_view(agent));
  if (it != kept.end()) return it->second;
  int rule = PlatformRuleOf(agent);
  if (kept.size() >= kMaxKeptAgents) kept.clear();
  kept.emplace(agent, rule);
  return rule;
}

}  // namespace

void GetPlatform(const char* agent, char* platform) {
  if (!platform) return;
  platform[0] = 0;
  int rule = RememberedPlatformRule(agent ? agent : "");
  if (rule >= 0)
    BoundedCopy(platform, kOutSize, kPlatformRules[static_cast<size_t>(rule)].name);
  else
    LanguageText(kUnknownName, platform, kOutSize);
}

void GetDepartment(const char* host, const char* user, char* department, long groupCount, udtGroup* groups) {
  if (!department) return;
  department[0] = 0;
  const char* name = MatchGroups(host ? host : "", user ? user : "", groupCount, groups);
  if (name) {
    BoundedCopy(department, kOutSize, name);
  } else {
    LanguageText(kUnknownName, department, kOutSize);
  }
}

void GetDomain(const char* host, char* domain, long groupCount, udtGroup* groups) {
  if (!domain) return;
  std::memset(domain, 0, kDomainSize - 1);
  if (!host) host = "";
  if (groups) {
    for (long g = 0; g < groupCount; ++g) {
      if (std::strncmp(groups[g].name, host, sizeof groups[g].name) == 0 &&
          std::strlen(host) < sizeof groups[g].name) {
        char value[sizeof groups[g].value + 1];
        size_t n = strnlen(groups[g].value, sizeof groups[g].value);
        std::memcpy(value, groups[g].value, n);
        value[n] = 0;
        BoundedCopy(domain, kDomainSize, value);
        return;
      }
    }
  }
  const char* dot = std::strrchr(host, '.');
  size_t length = std::strlen(host);
  if (!dot) {
    LanguageText(kNoDomain, domain, kDomainSize);
  } else if (std::isdigit(static_cast<unsigned char>(host[length - 1]))) {
    LanguageText(kNumericHost, domain, kDomainSize);
  } else if (dot[1] == 0) {
    LanguageText(kNoDomain, domain, kDomainSize);
  } else {
    BoundedCopy(domain, kDomainSize, dot + 1);
  }
}
