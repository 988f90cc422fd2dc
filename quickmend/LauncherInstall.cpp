/*
 * Carries out the updater's work in the current folder. It derives the package address and the
 * required launcher version from the command-line address, and checks that the launcher program is
 * present. It unpacks launcher.pak over the launcher, deletes the package, records the packaged
 * version as PatchVer in the update config, and then starts the launcher. WritePatchVersion runs
 * only after a successful unpack.
 */
#include "LauncherInstall.h"

#include <io.h>
#include <windows.h>

#include <string>

#include "UpdateCfgEdit.h"
#include "XmlSave.h"
#include "common/EngineFun/Helper.h"
#include "common/LauncherPack/LauncherPack.h"
#include "common/Pack/XmlParse.h"
#include "common/ScopedHandle.h"
#include "tinyxml.h"

const char* const kLauncherExe = "zarn_launcher.exe";
const char* const kLauncherPackage = "launcher.pak";

CString PackageUrl(const CString& url) {
  CString lower(url);
  lower.MakeLower();
  return lower + ".pak";
}

// "a/b/1.2" gives "1.2"; an address without a slash is taken whole as the version.
CString RequiredLauncherVersion(const CString& url) {
  int slash = url.ReverseFind('/');
  return slash < 0 ? url : url.Mid(slash + 1);
}

[[nodiscard]] bool LauncherFolderOk() {
  char folder[255];
  DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
  // 0 is a failure; the buffer size or more is the size the folder needs.
  if (length == 0 || length >= sizeof(folder)) return false;
  char path[255];
  if (EngineFunc::EngineFunc_Sprintf(path, sizeof(path), "%s/%s", folder, kLauncherExe) != 1) return false;
  return _access(path, 0) == 0;
}

[[nodiscard]] InstallResult InstallLauncherPackage(const char* requiredVersion) {
  std::string version;
  // The callback gets the required version through its context pointer. It refuses a package only
  // when the required version is newer, so an equal version passes. A null required version
  // unpacks with no check at all.
  LauncherPackAccept notOlder = [](const std::string& packaged, void* required) {
    return !LauncherCfg::VersionNewer(static_cast<const char*>(required), packaged);
  };
  LauncherPackResult rc = UnpackLauncherPack(kLauncherPackage, kLauncherExe, &version,
                                             requiredVersion != nullptr ? notOlder : nullptr,
                                             const_cast<char*>(requiredVersion));
  if (rc == LAUNCHERPACK_REFUSED) return INSTALL_OUTDATED;
  if (rc != LAUNCHERPACK_OK) return INSTALL_UNPACK_FAILED;
  LauncherCfg::MakeWritable(kLauncherPackage);
  // The deletion's result is not checked: once unpacked, the install goes on to record the
  // version.
  DeleteFileA(kLauncherPackage);
  return WritePatchVersion(version.c_str()) ? INSTALL_OK : INSTALL_VERSION_FAILED;
}

[[nodiscard]] bool WritePatchVersion(const char* version) {
  const char* path = LauncherCfg::kUpdateCfgPath;
  LauncherCfg::MakeWritable(path);
  TiXmlDocument doc;
  if (!LoadXmlFile(doc, path) || !LauncherCfg::SetUpdateCfgPatchVer(&doc, version)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "写入版本号失败:%s", path);
    return false;
  }
  return LauncherCfg::SaveXmlDocumentReplacing(doc, path);
}

[[nodiscard]] bool StartLauncher() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  char commandLine[] = "1";
  if (!CreateProcessA(kLauncherExe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "启动%s失败,错误代码%lu", kLauncherExe,
                                       GetLastError());
    return false;
  }
  // The handles are taken only to be released when this scope ends; the launcher is not waited
  // for.
  ScopedHandle thread(info.hThread), process(info.hProcess);
  return true;
}
