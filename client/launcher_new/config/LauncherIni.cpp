/*
 * Reads the Default section of launcher.ini into a shared LauncherIniSettings. A key table gives
 * each setting's fallback, read size and destination field. With writeBack set, each value read is
 * also stored back into the ini. Addresses written later must first pass a length and
 * control-character check. LoadLauncherIni fills the shared instance from the fixed path.
 */
#include "LauncherIni.h"

#include <windows.h>

#include <cstring>

#include "common/EngineFun/Helper.h"
#include "common/IniFile.h"
#include "common/Singleton.h"

namespace LauncherCfg {

const char* const kLauncherIniPath = ".\\launcher.ini";
const char* const kLauncherIniSection = "Default";

namespace {

// At 512, both the read buffer and storable addresses are limited. An address of up to 510
// characters plus the appended "/" and its terminator fits.
const size_t kAddressBuffer = 512;

struct IniKey {
  const char* name;
  const char* fallback;
  size_t buffer;
  // Each row uses a pointer-to-member so that one loop can assign every field.
  std::string LauncherIniSettings::*field;
};

const char kServerListDefault[] = "http://patch.zarngame.com/zarngameindex/serverlist/serverlist";

// No row's buffer may exceed kAddressBuffer, because every row is read into that one array.
const IniKey kKeys[] = {
    {"LauncherCfg", "LauncherCfg\\LauncherCfg.xml", 256, &LauncherIniSettings::launcherCfg},
    {"URL", kServerListDefault, kAddressBuffer, &LauncherIniSettings::url},
    {"BackURL", kServerListDefault, kAddressBuffer, &LauncherIniSettings::backUrl},
    {"MicroClientURL", "http://patch.zarngame.com/zarngameindex/zarnmicroclient", kAddressBuffer,
     &LauncherIniSettings::microClientUrl},
    {"browser", "http://www.zarngame.com/load/pclauncher", kAddressBuffer, &LauncherIniSettings::browser},
};

}  // namespace

void ReadLauncherIni(const char* path, LauncherIniSettings* settings, bool writeBack) {
  char buffer[kAddressBuffer];
  for (const IniKey& key : kKeys) {
    // When the key is absent, the fallback is copied; values longer than the buffer are truncated.
    GetPrivateProfileStringA(kLauncherIniSection, key.name, key.fallback, buffer, static_cast<DWORD>(key.buffer), path);
    // The value read stands either way; a read-only ini keeps its old text.
    if (writeBack) (void)IniFile::WriteKeyIfChanged(path, kLauncherIniSection, key.name, buffer);
    settings->*key.field = buffer;
  }
  // The "/" is added unconditionally, so a URL that already ends in "/" gets a second one.
  settings->microClientUrl += "/";
}

[[nodiscard]] bool IsStorableAddress(const char* address) {
  if (address == nullptr || strlen(address) + 1 >= kAddressBuffer) return false;  // room for the "/"
  // Bytes below 0x20 and 0x7F are rejected; bytes 0x80 and above pass.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

[[nodiscard]] bool WriteLauncherIniAddress(const char* path, const char* key, const char* address) {
  if (!IsStorableAddress(address)) {
    ENGINE_REPORT("false&&\"下载的地址含有控制字符或太长\"");
    return false;
  }
  return IniFile::WriteKeyIfChanged(path, kLauncherIniSection, key, address);
}

LauncherIniSettings& GetLauncherIni() { return util::Singleton<LauncherIniSettings>::GetInstance(); }

}  // namespace LauncherCfg

void LoadLauncherIni() {
  LauncherCfg::ReadLauncherIni(LauncherCfg::kLauncherIniPath, &LauncherCfg::GetLauncherIni());
}
