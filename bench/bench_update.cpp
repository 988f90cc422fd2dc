// bench_update FOLDER
// FOLDER holds a running nginx serving the tree of bench/update.server.sh
// (bench/update_tree.py): two patch steps of 20 MiB, a client of 1,000
// files of 500 KiB and their checksums. Runs both steps as the engine
// does (download with the global downloader, MD5 check, apply to the client
// packs), then the checksum pass over the client, and prints per phase
//   update_download: ours <ms> ms      update_md5: ours <ms> ms
//   update_apply: ours <ms> ms         update_filecheck: ours <ms> ms
//   update_download_cap: ours <ms> ms  the bytes at 4 KiB per measured Sleep(1)
// bench/update.ref.sh does the same work with curl, md5sum -c and cp (and
// the apply's two synced writes per patch with cp, cat and sync:
// update_apply_durable).
//
// bench_update FOLDER chain N   the restart walk over an N-step chain
// bench_update FOLDER areas N   N one-server area rows of one index shown
//                               through a window whose every call is a
//                               round trip to its own thread and whose area
//                               selection saves config.xml
// print their time, the window's calls and saves, and the peak memory.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <psapi.h>

#include "BenchIo.h"
#include "BenchNoWindow.h"
#include "ClientCheck.h"
#include "EngineFiles.h"
#include "PatchDownload.h"
#include "UpdateContext.h"
#include "UpdateDriver.h"
#include "VersionChain.h"
#include "UserConfig.h"
#include "common/Pack/PackClient.h"

namespace {

using benchio::NoWindow;
using benchio::Now;
using benchio::ReadAll;

// A window on its own thread: every call the engine makes is one SendMessage
// there, and the area selection saves the player's settings as the panel's
// area handler does.
class ThreadWindow : public NoWindow {
 public:
  ThreadWindow() {
    m_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, &Pump, this, 0, nullptr);
    WaitForSingleObject(m_ready, INFINITE);
  }
  ~ThreadWindow() override {
    PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_ready);
  }
  void ShowAreas(const AreaChoice& choice) override {
    RoundTrip();
    if (!choice.select) return;
    m_user.bigArea = choice.area;
    LauncherCfg::SaveUserConfigFile("config.xml", m_user);
    ++saves;
  }
  // The player's area is the list's: every row of it selects it.
  UpdateSettings Settings() override {
    UpdateSettings s = NoWindow::Settings();
    s.selectedBigArea = 1;
    return s;
  }
  int calls = 0, saves = 0;

 private:
  void RoundTrip() {
    SendMessageA(m_hwnd, WM_NULL, 0, 0);
    ++calls;
  }
  static DWORD WINAPI Pump(void* arg) {
    ThreadWindow* self = static_cast<ThreadWindow*>(arg);
    self->m_hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetEvent(self->m_ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_CLOSE) break;
      DispatchMessageA(&msg);
    }
    DestroyWindow(self->m_hwnd);
    return 0;
  }
  HWND m_hwnd = nullptr;
  HANDLE m_ready = nullptr, m_thread = nullptr;
  LauncherCfg::UserConfig m_user;
};

double PeakMiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
}

// A chain whose first step restarts the launcher: the walk looks down the
// whole chain.
int BenchChain(int n) {
  std::vector<VersionStep> steps;
  for (int i = 0; i < n; ++i) {
    VersionStep step;
    step.Cur = "1.0." + std::to_string(i);
    step.Next = "1.0." + std::to_string(i + 1);
    step.Restart = i == 0 ? "TRUE" : "FALSE";
    steps.push_back(step);
  }
  const std::string newest = steps.back().Next;
  double t = Now();
  bool back = StepComesBack(VersionChainIndex(steps), steps.front(), newest, {});
  printf("update_chain_walk: ours %.0f ms (%d steps%s)\n", (Now() - t) * 1000, n, back ? ", refused" : "");
  printf("update_chain_peak: ours %.1f MiB\n", PeakMiB());
  return back ? 1 : 0;
}

int BenchAreas(int n, const std::string& dir) {
  if (!SetCurrentDirectoryA(dir.c_str())) return 1;
  LauncherCfg::ServerListTables tables;
  AreaInfo area;
  area.name = "area";
  area.index = 1;
  area.servers.resize(1);
  area.servers[0].name = "server";
  area.servers[0].ip = "127.0.0.1";
  tables.areas.assign(static_cast<size_t>(n), area);
  ThreadWindow window;
  UpdateRun run(&window);
  run.Context().SetTables(tables);
  tables = LauncherCfg::ServerListTables();
  double t = Now();
  ShowAreaButtons(run.Context());
  printf("update_areas_show: ours %.0f ms (%d rows, %d window calls, %d saves)\n", (Now() - t) * 1000, n,
         window.calls, window.saves);
  printf("update_areas_peak: ours %.1f MiB\n", PeakMiB());
  return 0;
}

std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  for (std::string a, b; in >> a >> b;) out.push_back({a, b});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_update FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (argc >= 4 && std::string(argv[2]) == "chain") return BenchChain(atoi(argv[3]));
  if (argc >= 4 && std::string(argv[2]) == "areas") return BenchAreas(atoi(argv[3]), dir);
  const int port = atoi(ReadAll(dir + "/port").c_str());
  const auto steps = Pairs(ReadAll(dir + "/steps.txt"));
  LauncherCfg::ServerListTables tables;
  for (const auto& row : Pairs(ReadAll(dir + "/checksums.txt"))) tables.checksums.push_back({row.second, row.first});
  if (port <= 0 || steps.size() != 2 || tables.checksums.size() != 1000 || !SetCurrentDirectoryA((dir + "/client").c_str())) {
    fprintf(stderr, "no bench tree in %s\n", dir.c_str());
    return 1;
  }
  NoWindow window;
  UpdateRun run(&window);
  UpdateContext& context = run.Context();
  context.SetupGlobalDownloader();
  context.SetTables(tables);
  PackClient::OpenAllPacks(false, false);

  const std::string folder = kPatchTemp, data = folder + "/Version.pkg", index = folder + "/Version.pkg1";
  double download = 0, md5 = 0, apply = 0;
  double bytes = 0;
  for (const auto& step : steps) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bench/patch/update/" + step.first + "/" +
                            step.first;
    double t = Now();
    bool ok = DownloadPatchFile(context, url, index, data, false);
    download += Now() - t;
    std::string held;
    ReadWholeFile(data, 1u << 30, &held);
    bytes += static_cast<double>(held.size());
    t = Now();
    ok = ok && VerifyFileMD5(data.c_str(), step.second.c_str(), nullptr, false);
    md5 += Now() - t;
    t = Now();
    ok = ok && ApplyDownloadedPatch(context, false);
    apply += Now() - t;
    if (!ok) {
      fprintf(stderr, "step %s failed at stage %d\n", step.first.c_str(), static_cast<int>(run.Stage()));
      return 1;
    }
  }
  double t = Now();
  bool checked = VerifyClientFiles(context);
  double check = Now() - t;
  PackClient::CloseAllPacks();
  if (!checked) {
    fprintf(stderr, "the file check failed\n");
    return 1;
  }
  printf("update_download: ours %.0f ms\n", download * 1000);
  printf("update_md5: ours %.0f ms\n", md5 * 1000);
  printf("update_apply: ours %.0f ms\n", apply * 1000);
  printf("update_apply_durable: ours %.0f ms\n", apply * 1000);
  printf("update_filecheck: ours %.0f ms\n", check * 1000);
  const int sleeps = 500;
  t = Now();
  for (int i = 0; i < sleeps; ++i) Sleep(1);
  const double perSleep = (Now() - t) / sleeps;
  printf("update_download_cap: ours %.0f ms (%.1f MiB at 4 KiB per Sleep(1) of %.2f ms)\n",
         bytes / 4096 * perSleep * 1000, bytes / (1 << 20), perSleep * 1000);
  return 0;
}
