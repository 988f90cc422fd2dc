/*
 * Holds the text rules used by the socket downloaders: address checking and splitting, resolving a
 * Location value against the current address, building the Range line, and reading status, fields,
 * lengths and dates out of a header. Each function works on copies of its inputs and returns
 * results only through reference parameters. Numbers must be all digits and within range before
 * they are stored. The anonymous-namespace helpers serve the public functions; ResolveRelative
 * relies on AddressRoot so it never cuts into the host.
 */
#include "HttpText.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/EngineFun/Helper.h"

namespace HttpText {

namespace {

// Only ASCII blank, tab, CR and LF count, so Trim leaves every other byte alone.
[[nodiscard]] bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[nodiscard]] bool AllDigits(const std::string& s) {
  // An empty string is not a number, so a field with no value after its name fails every strict
  // parse.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Leading decimal digits of a short field, as the date rules read them.
int LeadingNumber(const std::string& s, int& value) {
  size_t i = 0;
  value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 9) value = value * 10 + (s[i++] - '0');
  // Callers treat 0 as no number and 2 as a complete two-digit field.
  return static_cast<int>(i);
}

// "http://host[:port]" of an address (empty when it has no "://").
CString AddressRoot(const CString& address) {
  int scheme = address.Find("://");
  if (scheme < 0) return CString();
  int slash = address.Find('/', scheme + 3);
  return slash < 0 ? address : address.Left(slash);
}

CString ResolveRelative(const CString& address, CString value) {
  int ups = 0;
  // Everything up to and including each "../" is dropped and counted, so "../../x" gives ups 2 and
  // value "x".
  for (int at; (at = value.Find("../")) >= 0; ++ups) value = value.Mid(at + 3);
  CString base(address);
  int rootLen = AddressRoot(base).GetLength();
  // The file name, then one directory per "../"; the host is never cut.
  for (int i = 0; i <= ups && base.GetLength() > rootLen; ++i) {
    int slash = base.ReverseFind('/');
    if (slash < rootLen) break;
    base = base.Left(slash);
  }
  return base + "/" + value;
}

}  // namespace

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Lower(const std::string& s) {
  CString c(s);
  c.MakeLower();  // DBCS-aware: trail bytes of Chinese names stay as they are
  return c.Str();
}

int FindControlByte(const char* text) {
  // A null text counts as having no control byte and yields -1.
  for (int i = 0; text != nullptr && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return -1;
}

[[nodiscard]] bool AddressBytesOk(const char* address) {
  int at = FindControlByte(address);
  if (at < 0) return true;
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "下载地址含控制字符:第%d字节0x%02X", at,
                                     static_cast<unsigned char>(address[at]));
  return false;
}

[[nodiscard]] bool SplitAddress(const CString& address, CString& host, CString& path, uint16_t& port) {
  // Redirect targets pass here too.
  if (FindControlByte(address) >= 0) return false;
  CString a(address);
  a.Trim();
  // Spaces are encoded first so the request line keeps exactly three space-separated parts.
  a.Replace(" ", "%20");
  int scheme = a.Find("://");
  if (scheme < 0) return false;
  CString prefix = a.Left(scheme + 3);
  // The scheme is compared case-insensitively, and any scheme other than http is refused.
  prefix.MakeLower();
  if (prefix != "http://") return false;
  CString rest = a.Mid(scheme + 3);
  int slash = rest.Find('/');
  if (slash < 0) return false;
  CString hostPart = rest.Left(slash);
  int colon = hostPart.Find(':');
  uint16_t p = 80;
  if (colon >= 0) {
    std::string digits = hostPart.Mid(colon + 1).Str();
    // "host:" with nothing after the colon fails AllDigits; more than five digits is refused
    // before strtol runs.
    if (!AllDigits(digits) || digits.size() > 5) return false;
    long v = std::strtol(digits.c_str(), nullptr, 10);
    if (v < 1 || v > 65535) return false;
    p = static_cast<uint16_t>(v);
    hostPart = hostPart.Left(colon);
  }
  if (hostPart.IsEmpty()) return false;
  host = hostPart;
  path = rest.Mid(slash);
  port = p;
  return true;
}

CString RedirectTarget(const CString& address, CString value) {
  if (value.Find("http://") >= 0) return value;
  value.Replace("\\", "/");
  if (value.GetLength() > 0 && value.GetAt(0) == '/') return AddressRoot(address) + value;
  return ResolveRelative(address, value);
}

std::string RangeLine(uint32_t start, uint32_t end) {
  char line[64];
  // An end of 0 asks for everything from start, as in "bytes=100-".
  if (end != 0)
    EngineFunc::EngineFunc_Sprintf(line, sizeof(line), "Range: bytes=%d-%d\r\n", static_cast<int>(start),
                                   static_cast<int>(end));
  else
    EngineFunc::EngineFunc_Sprintf(line, sizeof(line), "Range: bytes=%d-\r\n", static_cast<int>(start));
  return line;
}

[[nodiscard]] bool ParseStatus(const std::string& header, int& status) {
  size_t eol = header.find("\r\n");
  if (eol == std::string::npos) return false;
  std::string line = Trim(header.substr(0, eol));
  size_t first = line.find(' ');
  if (first == std::string::npos) return false;
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return false;
  // "http/1.1 206 partial content" gives "206"; a line with no reason phrase has no second space
  // and is refused.
  std::string code = line.substr(first + 1, second - first - 1);
  if (!AllDigits(code) || code.size() != 3) return false;
  status = std::atoi(code.c_str());
  return true;
}

[[nodiscard]] bool FindField(const std::string& lowerHeader, const char* name, std::string& value) {
  // The leading "\r\n" anchors the name at a line start, so "x-content-length:" and the status
  // line never match.
  std::string key = std::string("\r\n") + name;
  size_t at = lowerHeader.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  size_t eol = lowerHeader.find("\r\n", at);
  if (eol == std::string::npos) return false;
  value = Trim(lowerHeader.substr(at, eol - at));
  return true;
}

[[nodiscard]] bool ParseLength(const std::string& value, uint32_t& length) {
  // The ten-digit limit keeps strtoull in range; the bound then refuses values like "2147483648".
  if (!AllDigits(value) || value.size() > 10) return false;
  unsigned long long v = std::strtoull(value.c_str(), nullptr, 10);
  if (v > 0x7FFFFFFFull) return false;
  length = static_cast<uint32_t>(v);
  return true;
}

[[nodiscard]] bool ParseRangeStart(const std::string& value, uint32_t& start) {
  if (value.compare(0, 6, "bytes ") != 0) return false;
  std::string rest = Trim(value.substr(6));
  size_t dash = rest.find('-');
  // "bytes 100-199/200" gives 100; the value must already be lower case.
  return dash != std::string::npos && ParseLength(rest.substr(0, dash), start);
}

[[nodiscard]] bool ParseHttpDate(const std::string& value, int64_t& seconds) {
  static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  size_t comma = value.find(',');
  if (comma == std::string::npos) return false;
  std::string s = value.substr(comma + 1);
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b);
  if (s.size() < 6) return false;
  int day = 0, month = 1, year = 2000, hour = 0, minute = 0, second = 0;
  if (LeadingNumber(s.substr(0, 2), day) == 0) return false;
  std::string mon = s.substr(3, 3);
  for (int i = 0; i < 12; ++i)
    if (mon == kMonths[i]) month = i + 1;
  s = s.substr(6);
  b = s.find_first_not_of(" \t");
  s = (b == std::string::npos) ? std::string() : s.substr(b);
  size_t sep = s.find_first_of(" \t");
  if (sep != std::string::npos) {
    LeadingNumber(s.substr(0, sep), year);
    std::string t = s.substr(sep + 1);
    // Each time part must be exactly two digits at offsets 0, 3 and 6, as in "08:49:37".
    if (t.size() < 8 || LeadingNumber(t.substr(0, 2), hour) != 2 || LeadingNumber(t.substr(3, 2), minute) != 2 ||
        LeadingNumber(t.substr(6, 2), second) != 2)
      return false;
  }
  if (year < 1970 || year > 3000 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // With tm_isdst at -1, mktime decides daylight saving itself and reads the fields as local time.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  // mktime returns -1 for a time it cannot represent.
  if (t == static_cast<time_t>(-1)) return false;
  seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace HttpText
