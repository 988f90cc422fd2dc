// bench_unpack_bounds FOLDER [CASE]
// FOLDER holds the inputs of bench/unpack_bounds_inputs.py and a running
// nginx that serves FOLDER/www: a launcher list of about 75 KB that unpacks
// to 524 MB of XML, and a server-list pack whose index of about 75 KB
// declares 1.94 M records. Each case runs in a process of its own, so that
// the peak it prints is its own:
//   list_read: ours <ms> ms          list_peak: ours <MiB> MiB
//   serverlist_load: ours <ms> ms    serverlist_peak: ours <MiB> MiB
//   idle_peak: ours <MiB> MiB        the same process doing nothing
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchIo.h"
#include "BenchNoWindow.h"
#include "ClientCheck.h"
#include "ServerListLoad.h"
#include "UpdateContext.h"
#include "UpdateRun.h"

namespace {

using benchio::NoWindow;
using benchio::Now;
using benchio::ReadAll;

double PeakMiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}

// The library list as the client check reads it: a list refused is fetched
// again from the bench's server, which serves the same list.
int ListCase(const std::string& dir, FILE* out) {
  NoWindow window;
  UpdateRun run(&window);
  UpdateContext& context = run.Context();
  context.SetupGlobalDownloader();
  LauncherCfg::ServerListTables tables;
  tables.microClientVersionUrl = "http://127.0.0.1:" + ReadAll(dir + "/port") + "/lists/";
  context.SetTables(tables);
  const double start = Now();
  std::vector<std::string> listed;
  ReadLibraryList(context, "launchercfg/dlllist.xml", &listed);
  const size_t names = listed.size();
  fprintf(out, "list_read: ours %.0f ms (%u names)\n", (Now() - start) * 1000, static_cast<unsigned>(names));
  fprintf(out, "list_peak: ours %.0f MiB\n", PeakMiB());
  return 0;
}

int ServerListCase(FILE* out) {
  const double start = Now();
  const bool loaded = LoadServerListFiles("serverlist");
  fprintf(out, "serverlist_load: ours %.0f ms (%s)\n", (Now() - start) * 1000, loaded ? "loaded" : "refused");
  fprintf(out, "serverlist_peak: ours %.0f MiB\n", PeakMiB());
  return 0;
}

// Runs this program on one case and passes its lines on.
bool RunCase(const std::string& dir, const char* name) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string command = "\"" + std::string(self) + "\" \"" + dir + "\" " + name;
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const std::string lines = ReadAll(dir + "/" + name + ".out");
  fputs(lines.c_str(), stdout);
  return !lines.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_unpack_bounds FOLDER [list|serverlist|idle]\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (argc < 3) {
    bool ok = true;
    for (const char* name : {"idle", "list", "serverlist"}) ok = RunCase(dir, name) && ok;
    return ok ? 0 : 1;
  }
  const std::string name = argv[2];
  if (!SetCurrentDirectoryA((dir + "/client").c_str())) return 1;
  FILE* out = fopen((dir + "/" + name + ".out").c_str(), "w");
  if (out == nullptr) return 1;
  int rc = 0;
  if (name == "list")
    rc = ListCase(dir, out);
  else if (name == "serverlist")
    rc = ServerListCase(out);
  else
    fprintf(out, "idle_peak: ours %.0f MiB\n", PeakMiB());
  fclose(out);
  return rc;
}
