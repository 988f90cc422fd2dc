/*
 * Keeps the launcher's texts by id and formats them with printf conversions only when a text's
 * conversions match the argument kinds the caller names. Get returns the stored text, or an empty
 * one, and reports each missing id once under m_reportLock. FormatMatchesKinds checks a format
 * against the kinds letters, conversion by conversion. FormatV then either hands the arguments to
 * StrUtil::FormatV or appends them to the raw text. FormatCheckedText and FormatLauncherText only
 * open and close the va_list around FormatV.
 */
#include "LauncherText.h"

#include <cstdarg>
#include <cstring>

#include "common/EngineFun/Helper.h"
#include "common/Singleton.h"
#include "common/StrUtil.h"

void LauncherTextTable::Clear() {
  m_texts.clear();
  CSALocker hold(&m_reportLock);
  // Emptying the reported ids lets a missing id be reported again after the table is refilled.
  m_reported.clear();
}

void LauncherTextTable::Set(int32_t id, const std::string& text) { m_texts[id] = text; }

bool LauncherTextTable::Has(int32_t id) const { return m_texts.count(id) != 0; }

std::string LauncherTextTable::Get(int32_t id) const {
  auto found = m_texts.find(id);
  if (found != m_texts.end()) return found->second;
  CSALocker hold(&m_reportLock);
  // insert(...).second is true only the first time an id is added, so each missing id gives one
  // report.
  if (m_reported.insert(id).second)
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "界面配置缺少文字:%d", static_cast<int>(id));
  return std::string();
}

LauncherTextTable& GetLauncherTextTable() { return util::Singleton<LauncherTextTable>::GetInstance(); }

std::string LauncherText(int32_t id) { return GetLauncherTextTable().Get(id); }

namespace {

// The kind letter of one conversion, or 0 for one we never pass.
char KindOf(char conversion) {
  // A format ending right after '%' or its flags has no conversion and is refused.
  if (conversion == '\0') return 0;
  // Every integer conversion, 'c' included, maps to 'd' because callers pass an int for each.
  if (strchr("diuxXoc", conversion) != nullptr) return 'd';
  if (conversion == 's') return 's';
  // Varargs promote float to double, so every floating conversion reads a double.
  if (strchr("feEgG", conversion) != nullptr) return 'f';
  return 0;
}

// Widths and precisions of a few digits: a huge one makes the C library's
// formatter pad on its stack until the process ends.
const int kMaxFieldDigits = 3;

[[nodiscard]] bool SkipShortNumber(const char** p) {
  int digits = 0;
  // Stops at the first non-digit. For example "12" passes and "1234" fails on its fourth digit.
  for (; **p >= '0' && **p <= '9'; ++*p)
    if (++digits > kMaxFieldDigits) return false;
  return true;
}

std::string FormatV(const std::string& format, const char* kinds, va_list args) {
  std::string out;
  if (FormatMatchesKinds(format.c_str(), kinds)) {
    StrUtil::FormatV(out, format.c_str(), args);
    return out;
  }
  // Fallback example: format "Got %s" with kinds "d" and 5 gives "Got %s 5". The text is never
  // used as a format, and each argument is read with the type its kind letter promises.
  out = format;
  for (const char* k = kinds; *k != '\0'; ++k) {
    out += ' ';
    if (*k == 'd') {
      out += std::to_string(va_arg(args, int));
    } else if (*k == 's') {
      const char* text = va_arg(args, const char*);
      out += text != nullptr ? text : "";
    } else if (*k == 'f') {
      out += std::to_string(va_arg(args, double));
    }
  }
  return out;
}

}  // namespace

[[nodiscard]] bool FormatMatchesKinds(const char* format, const char* kinds) {
  if (format == nullptr || kinds == nullptr) return false;
  const char* k = kinds;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    // "%%" prints a percent and takes no argument.
    if (*p == '%') continue;
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr) ++p;
    if (!SkipShortNumber(&p)) return false;
    if (*p == '.') {
      ++p;
      if (!SkipShortNumber(&p)) return false;
    }
    // '*', length modifiers, %n and anything else take arguments we do not pass.
    char kind = KindOf(*p);
    // For example "%-5.2f%%" with kinds "f": the '-' flag, width 5 and precision 2 are skipped,
    // 'f' matches, and "%%" is passed over.
    if (kind == 0 || *k != kind) return false;
    ++k;
  }
  // Kinds left over, meaning arguments no conversion uses, make the format refused too.
  return *k == '\0';
}

std::string FormatCheckedText(const std::string& format, const char* kinds, ...) {
  va_list args;
  va_start(args, kinds);
  std::string out = FormatV(format, kinds, args);
  va_end(args);
  return out;
}

std::string FormatLauncherText(int32_t id, const char* kinds, ...) {
  va_list args;
  va_start(args, kinds);
  std::string out = FormatV(LauncherText(id), kinds, args);
  va_end(args);
  return out;
}
