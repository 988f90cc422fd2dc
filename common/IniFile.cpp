#include "IniFile.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace IniFile {

namespace {

// A default that no settings file holds: tells a missing key from any value.
const char kMissing[] = "\x01\x02";
const size_t kLongestValue = 1 << 16;

}  // namespace

[[nodiscard]] bool WriteKeyIfChanged(const char* path, const char* section, const char* key, const char* value) {
  if (path == nullptr || section == nullptr || key == nullptr || value == nullptr) return false;
  std::vector<char> stored(strlen(value) + 2);
  // A result that fills the buffer may be cut: read again with more room.
  while (GetPrivateProfileStringA(section, key, kMissing, stored.data(), static_cast<DWORD>(stored.size()), path) + 1 >=
             stored.size() &&
         stored.size() < kLongestValue)
    stored.resize(stored.size() * 2);
  if (strcmp(stored.data(), kMissing) != 0 && strcmp(stored.data(), value) == 0) return true;
  return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

}  // namespace IniFile
