/*
 * Decides whether a name taken from a patch may become a path under the client folder. A name is
 * split at '/' and '\' into components. It is refused when it is empty, starts with a separator,
 * contains ':', or has any component that climbs up or names a Windows device. A folder must also
 * have a component with real characters, and the Check variants report each refusal.
 */
#include "PatchPath.h"

#include <cstring>
#include <string>

#include "PackFormat.h"
#include "common/EngineFun/Helper.h"

namespace PackClient {
namespace {

[[nodiscard]] bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Windows drops trailing dots and spaces, so ". ." and "... " climb too.
[[nodiscard]] bool ClimbsUp(const std::string& part) {
  if (part.find_first_not_of(". ") != std::string::npos) return false;
  size_t dots = 0;
  for (char c : part) dots += c == '.';
  // "." has one dot and passes, while "..", ". ." and "... " are refused; empty components, as in
  // "a//b", have no dots and pass.
  return dots >= 2;
}

// Windows opens a device for these base names whatever the folder or
// extension ("data/nul.txt" writes nowhere, "COM1" opens a port).
[[nodiscard]] bool NamesDevice(const std::string& part) {
  std::string base = part.substr(0, part.find('.'));
  // Trailing dots and spaces are trimmed the way Windows trims them, so "nul .txt" yields "NUL"
  // and "com1.log" yields "COM1".
  base.erase(base.find_last_not_of(". ") + 1);
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

// Calls visit for every component; stops at the first false.
template <typename Visit>
[[nodiscard]] bool EachComponent(const char* name, Visit visit) {
  std::string part;
  for (const char* p = name;; ++p) {
    // The terminator also ends a component, so a trailing separator visits one empty part.
    if (*p == '\0' || IsSeparator(*p)) {
      if (!visit(part)) return false;
      part.clear();
      if (*p == '\0') return true;
    } else {
      part += *p;
    }
  }
}

void ReportRejected(const char* name) {
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "路径不在客户端目录内:%s", name ? name : "(null)");
}

}  // namespace

[[nodiscard]] bool IsSafeClientPath(const char* name) {
  if (name == nullptr || *name == '\0' || IsSeparator(*name)) return false;
  // A ':' anywhere is refused, which covers drive letters and alternate data streams.
  if (strchr(name, ':') != nullptr) return false;
  return EachComponent(name, [](const std::string& part) { return !ClimbsUp(part) && !NamesDevice(part); });
}

[[nodiscard]] bool IsMicroDownloadPath(const char* name) {
  if (!IsSafeClientPath(name)) return false;
  const std::string key = FilePack::NormalizeKey(name), folder = std::string(kMicroDownloadFolder) + "/";
  // With folder "F/", "F/a.pkg" passes, while "F/" (no longer than the folder) and "F/s/a.pkg" (a
  // further '/') fail.
  return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
         key.find('/', folder.size()) == std::string::npos;
}

[[nodiscard]] bool IsResourceRecordName(const std::string& name) {
  // Only the last five characters go through NormalizeKey and are compared.
  return name.size() >= 5 && FilePack::NormalizeKey(name.c_str() + name.size() - 5) == ".pkg3";
}

[[nodiscard]] bool IsSafeClientFolder(const char* name) {
  if (!IsSafeClientPath(name)) return false;
  bool namesSomething = false;
  (void)EachComponent(name, [&namesSomething](const std::string& part) {  // the visit never stops it
    // A name such as "./." passes IsSafeClientPath but names nothing; refusing it keeps a folder
    // delete from targeting the client folder itself.
    if (part.find_first_not_of(". ") != std::string::npos) namesSomething = true;
    return true;
  });
  return namesSomething;
}

[[nodiscard]] bool CheckClientPath(const char* name) {
  if (IsSafeClientPath(name)) return true;
  ReportRejected(name);
  return false;
}

[[nodiscard]] bool CheckClientFolder(const char* name) {
  if (IsSafeClientFolder(name)) return true;
  ReportRejected(name);
  return false;
}

}  // namespace PackClient
