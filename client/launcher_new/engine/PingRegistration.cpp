/*
 * Passes the areas' login servers to the process-wide ping list, starts the ping thread, and waits
 * on a flag that the thread's completion callback sets. The same area tables also build
 * server_list.ini: from the ping results normally, or in web mode from text lines built here for
 * one area and line.
 */
#include "PingRegistration.h"

#include <windows.h>

#include "ServerListIni.h"
#include "UpdateContext.h"
#include "common/EngineFun/Helper.h"

namespace {

const size_t kLineBuffer = 259;

// The completion callback gets the run back through the context pointer given to SetCompletion.
void OnPingFinished(void* context) { static_cast<UpdateContext*>(context)->pingDone = true; }

// Keeps only the low 16 bits, so 70000 becomes 4464.
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

}  // namespace

std::vector<ServerEntry> PingRowsOfAreas(const std::vector<AreaInfo>& areas) {
  std::vector<ServerEntry> rows;
  for (const AreaInfo& area : areas) {
    for (const LoginServerLine& server : area.servers) {
      ServerEntry row;
      row.kind = "server";
      row.state = "normal";
      row.name = server.name;
      row.ip = server.ip;
      row.areaIndex = Low16(area.index);
      row.recommend = Low16(server.recommend);
      row.port = Low16(server.port);
      row.resindex = Low16(server.resindex);
      row.doublelineindex = Low16(server.doublelineindex);
      row.pingport = Low16(server.pingport);
      rows.push_back(row);
    }
  }
  return rows;
}

void RegisterPingServers(UpdateContext& run) {
  // Cleared before the thread starts, so a wait cannot end on a flag left from an earlier ping.
  run.pingDone = false;
  ServerList& list = GetServerList();
  list.ReplaceRows(PingRowsOfAreas(run.Tables().areas));
  list.SetCompletion(&OnPingFinished, &run);
  // Without this, WaitForPingDone would poll until the launcher quits.
  if (!run.StartThread(GetPingThreadProc(), &list)) run.pingDone = true;
}

void WaitForPingDone(UpdateContext& run) {
  while (!run.pingDone && !run.quitting) Sleep(100);
}

std::vector<std::string> WebServerListLines(const std::vector<AreaInfo>& areas, int area, int line) {
  std::vector<std::string> lines;
  for (const AreaInfo& info : areas) {
    if (info.index != area) continue;
    for (const LoginServerLine& s : info.servers) {
      int sixth = s.doublelineindex;
      if (line != 0 && s.doublelineindex != 0) {
        if (s.line != line) continue;
        sixth = 0;
      }
      char text[kLineBuffer];
      // Any result other than 1 counts as too long: the server is reported and left out.
      if (EngineFunc::EngineFunc_Sprintf(text, sizeof(text), "node server normal %s %s %d %d %d %d %d\n",
                                         s.name.c_str(), s.ip.c_str(), s.recommend, s.port & 0xFFFF, s.resindex,
                                         sixth, s.pingport) != 1) {
        EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "服务器信息太长:%s", s.name.c_str());
        continue;
      }
      lines.push_back(text);
    }
    break;  // later areas with the same index are ignored
  }
  return lines;
}

[[nodiscard]] bool WriteServerListIni(UpdateContext& run) {
  // One copy of the settings, so the mode, area and line all come from the same moment.
  UpdateSettings settings = run.Settings();
  if (!settings.webMode) return WriteServerListIniFromPingList(GetServerList(), settings.selectedBigArea);
  std::vector<std::string> lines =
      WebServerListLines(run.Tables().areas, settings.selectedBigArea, settings.selectedLine);
  // An empty list is reported but still written.
  if (lines.empty())
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "服务器列表为空，当前选择线路：%d",
                                       settings.selectedLine);
  return WriteMaskedServerListFile(kServerListIni, lines);
}
