// Settings ini files that a program writes back at its start.
#pragma once

namespace IniFile {

// Writes key = value only when the key is missing or holds another value:
// the system rewrites the whole file on a write, and a power loss in that
// window can leave it empty. True when the key holds value afterwards.
[[nodiscard]] bool WriteKeyIfChanged(const char* path, const char* section, const char* key, const char* value);

}  // namespace IniFile
