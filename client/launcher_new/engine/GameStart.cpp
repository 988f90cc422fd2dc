// Leaving the launcher for the game client or for the emergency updater.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "EngineFiles.h"
#include "MicroClientCheck.h"
#include "PingRegistration.h"
#include "ServerListIni.h"
#include "UpdateContext.h"
#include "UpdateDriver.h"
#include "common/EngineFun/Helper.h"
#include "common/Pack/PackClient.h"

[[nodiscard]] bool StartGameClient(UpdateContext& run) {
  // The game reads the packs without their journals: a replace still pending
  // would show it new data under the old index.
  std::string held;
  if (!PackClient::FinishPendingReplaces(&held)) {
    run.ShowTextBox("文件" + held + "正被其他程序占用,游戏无法启动。请关闭占用它的程序后再试。", 16,
                    MB_OK | MB_ICONERROR, true);
    return false;
  }
  // Without its server list the game would come up with none, or with the
  // servers of an earlier start.
  if (!WriteServerListIni(run)) {
    run.ShowTextBox(std::string("文件") + kServerListIni +
                        "无法写入,游戏无法启动。请确认磁盘有剩余空间、没有其他程序占用它后再试。",
                    16, MB_OK | MB_ICONERROR, true);
    return false;
  }
  const UpdateSettings settings = run.Settings();
  if (settings.exeName.empty()) return true;
  std::string args = settings.webMode ? run.LauncherLoginArgs() : std::string();
  std::vector<char> commandLine(args.begin(), args.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(settings.exeName.c_str(), settings.webMode ? commandLine.data() : nullptr, nullptr, nullptr,
                     FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ScopedHandle thread(process.hThread), owned(process.hProcess);
  } else {
    // The launcher leaves all the same; the report says why no game came up.
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "启动%s失败,错误代码%lu", settings.exeName.c_str(),
                                       GetLastError());
  }
  return true;
}

namespace {

// The hand-over did not happen: the launcher stays, and says why (told,
// when not empty, in a box).
[[nodiscard]] bool FailHandOver(UpdateContext& run, const std::string& told) {
  // The player sees the hand-over fail, as when its resources cannot be had.
  run.SetStage(UpdateStage::DownloadFailed);
  if (!told.empty()) run.ShowTextBox(told, 16, MB_OK | MB_ICONERROR, true);
  run.Send(WM_UPDATE_FAILED);
  return false;
}

}  // namespace

[[nodiscard]] bool StartLauncherSelfUpdate(UpdateContext& run) {
  run.SetStage(UpdateStage::Merging);
  if (!PrepareMicroClientUpdate(run)) return FailHandOver(run, std::string());
  std::string base;
  if (!GetPatchBaseUrl(run, &base)) return false;
  char parameters[256];
  // A cut address would hand the updater the wrong package.
  if (EngineFunc::EngineFunc_Sprintf(parameters, sizeof(parameters), "%slauncher/%s", base.c_str(),
                                     run.RequiredLauncherVersion().c_str()) != 1) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "更新程序参数太长:%s", base.c_str());
    return FailHandOver(run, std::string());
  }
  // An updater that does not start (missing, held by a scanner) must not
  // take the launcher with it: the player would see nothing at every start.
  const std::string updater = run.Settings().emergencyExeName;
  const INT_PTR started = updater.empty() ? 0
                                          : reinterpret_cast<INT_PTR>(ShellExecuteA(
                                                nullptr, "open", updater.c_str(), parameters, nullptr, SW_HIDE));
  if (started <= 32) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "启动%s失败,错误代码%d", updater.c_str(),
                                       static_cast<int>(started));
    return FailHandOver(run, "启动" + updater + "失败");
  }
  return true;
}
