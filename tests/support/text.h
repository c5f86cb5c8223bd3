// Small text helpers of the tests.
#pragma once

#include <string>

namespace vtest {

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The hidden fields of the form named name in a page, as "a=x&b=y" in their
// order, the form token left out (values as written, not unescaped); empty
// when there is no such form.
inline std::string HiddenFieldsOf(const std::string& page, const std::string& name) {
  size_t at = page.find("<FORM NAME=\"" + name + "\"");
  if (at == std::string::npos) return "";
  size_t end = page.find("</FORM>", at);
  std::string form = page.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::string fields;
  const std::string lead = "<INPUT TYPE=\"HIDDEN\" NAME=\"";
  for (size_t p = form.find(lead); p != std::string::npos; p = form.find(lead, p + 1)) {
    size_t nameEnd = form.find('"', p + lead.size());
    std::string field = form.substr(p + lead.size(), nameEnd - p - lead.size());
    size_t valueAt = form.find("VALUE=\"", nameEnd) + 7;
    std::string value = form.substr(valueAt, form.find('"', valueAt) - valueAt);
    if (field == "vstoken") continue;
    fields += (fields.empty() ? "" : "&") + field + "=" + value;
  }
  return fields;
}

// The page without the lines of its form tokens, which differ by the
// second.
inline std::string WithoutTokens(const std::string& page) {
  std::string out;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    end = end == std::string::npos ? page.size() : end + 1;
    std::string line = page.substr(start, end - start);
    if (line.find("NAME=\"vstoken\"") == std::string::npos) out += line;
    start = end;
  }
  return out;
}

}  // namespace vtest
