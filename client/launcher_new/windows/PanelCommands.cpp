// What the panel's buttons do, and the panel operations the main window,
// the update run and the popups call.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "ChildControlDlg.h"
#include "FatalExit.h"
#include "PanelPopups.h"
#include "PatchDlg.h"
#include "ProcessChecks.h"
#include "UpdateProtocol.h"
#include "afx/AfxScoped.h"
#include "common/EngineFun/Helper.h"
#include "common/EngineFun/ReportSink.h"

namespace {

// Null when no button is mapped to the area.
CSkinButton* AreaButtonOf(std::map<int, CSkinButton*>& map, int area) {
  auto found = map.find(area);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

void CChildControlDlg::SaveSettings() { m_main->SaveUserConfig(); }

void CChildControlDlg::OnStart() {
  // A disabled-look Start or an unaccepted agreement leaves the click unanswered; a bigArea of -1
  // gets a message box instead of a run.
  if (m_buttons[PanelLayout::kStart].IsDisabledLook() || !m_main->User().agree) return;
  if (m_main->User().bigArea == -1) {
    EngineFunc::ShowMessageBox(m_hWnd, "请选择服务器!", nullptr, MB_OK);
    return;
  }
  // SendMessage runs the main window's version-update handler before OnStart returns.
  m_main->SendMessage(WM_RUN_VERSION_UPDATE);
}

void CChildControlDlg::OnMinimize() {
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd != nullptr) app->m_pMainWnd->ShowWindow(SW_MINIMIZE);
}

void CChildControlDlg::OnExit() { QuitLauncher(false); }

void CChildControlDlg::OnLink(UINT id) {
  static const struct {
    UINT id;
    size_t record;
  } kLinks[] = {{1003, 4}, {1004, 5}, {1006, 6}, {1007, 7}, {1008, 8}};
  const std::vector<LauncherCfg::ButtonStyle>& styles = m_main->LayoutData().buttons;
  for (const auto& link : kLinks) {
    if (link.id != id) continue;
    // A layout with fewer records leaves the link without effect.
    if (link.record >= styles.size()) return;
    HINSTANCE result =
        ::ShellExecuteA(nullptr, "open", styles[link.record].href.c_str(), nullptr, nullptr, SW_HIDE);
    // ShellExecute returns 32 or less on failure; the owner window is then sent the registered
    // link message with the panel's control id in wParam, and CPatchDlg answers it with a warning
    // box.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
      HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
      ::SendMessageA(owner, LinkClickedMessage(), static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), 0);
    }
    return;
  }
}

void CChildControlDlg::OnSettings() { StartSettingsProgram(); }

void CChildControlDlg::StartSettingsProgram() {
  if (m_buttons[PanelLayout::kSettings].IsDisabledLook()) return;
  const std::string& program = m_main->LayoutData().setExeName;
  // Processes are counted by their file name, so the layout's path is cut to it.
  size_t slash = program.find_last_of("\\/");
  std::string fileName = slash == std::string::npos ? program : program.substr(slash + 1);
  // Any running process with that file name blocks a second start.
  if (CountProcessesByName(fileName.c_str()) > 0) return;
  CRect r;
  GetWindowRect(&r);
  char line[100];
  // The panel's screen rectangle is the program's command line, e.g. "100,50,900,650;"; four ints
  // with their separators fit in 100 bytes.
  EngineFunc::EngineFunc_Sprintf(line, sizeof line, "%d,%d,%d,%d;", static_cast<int>(r.left), static_cast<int>(r.top),
                                 static_cast<int>(r.right), static_cast<int>(r.bottom));
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The program is not waited for: both handles are closed at once, and a failed start does
  // nothing.
  if (::CreateProcessA(program.c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    afx::ScopedHandle process(info.hProcess), thread(info.hThread);
  }
}

void CChildControlDlg::OnLine() { PanelPopups::RunLineChoice(this); }

void CChildControlDlg::OnOptimize() {
  if (m_buttons[PanelLayout::kOptimize].IsDisabledLook()) return;
  PanelPopups::RunOptimisation(this);
}

void CChildControlDlg::OnUpdateNotes() { PanelPopups::RunUpdateNotes(this); }

void CChildControlDlg::OnAgree() {
  if (!m_main->User().agree) {
    // Accepting goes through the notes popup; the box stays as it is here.
    PanelPopups::RunUpdateNotes(this);
    return;
  }
  // Clicking a ticked box unticks it: the agreement goes, Start is disabled with it, and the
  // choice is saved.
  m_main->User().agree = 0;
  m_buttons[PanelLayout::kAgree].DisableButton();
  m_buttons[PanelLayout::kStart].DisableButton();
  SaveSettings();
}

void CChildControlDlg::SetAgreeChecked(bool checked) {
  m_main->User().agree = checked ? 1 : 0;
  if (checked) {
    m_buttons[PanelLayout::kAgree].EnableButton();
    UpdateRun* run = m_main->Run();
    // Ticking enables Start only once the run has reached Done; before that, OnUpdateComplete
    // enables it.
    if (run != nullptr && run->Stage() == UpdateStage::Done) m_buttons[PanelLayout::kStart].EnableButton();
  } else {
    m_buttons[PanelLayout::kAgree].DisableButton();
    m_buttons[PanelLayout::kStart].DisableButton();
  }
  SaveSettings();
}

void CChildControlDlg::SetLineButtonText(int line) {
  const LauncherCfg::LauncherLayout& layout = m_main->LayoutData();
  const std::string& tip = line == 1 ? layout.lineTelecom.tip : line == 2 ? layout.lineNetcom.tip : layout.lineAuto.tip;
  CSkinButton& button = m_buttons[PanelLayout::kLine];
  button.SetButtonText(tip.c_str());
  button.SetTextColor(RGB(layout.font2.color.red & 0xFF, layout.font2.color.green & 0xFF,
                          layout.font2.color.blue & 0xFF));
  // A button not yet created is given the text and colour but not redrawn.
  if (button.m_hWnd != nullptr) button.Invalidate(TRUE);
}

// Area button ids must follow the first area button's id in order: that id gives area 0, the next
// id area 1.
void CChildControlDlg::OnAreaButton(UINT id) { OnArea(static_cast<int>(id) - PanelLayout::kButtonIds[PanelLayout::kFirstAreaButton]); }

void CChildControlDlg::OnArea(int area) {
  // Selection marks change only when every area button exists; the area is stored and saved either
  // way, and is not range-checked here.
  bool all = true;
  for (int i = 0; i < PanelLayout::kAreaCount; ++i)
    all = all && m_buttons[PanelLayout::kFirstAreaButton + i].m_hWnd != nullptr;
  if (all) {
    for (int i = 0; i < PanelLayout::kAreaCount; ++i) {
      CSkinButton& button = m_buttons[PanelLayout::kFirstAreaButton + i];
      button.SetSelected(i == area);
      button.Invalidate(TRUE);
    }
  }
  m_main->User().bigArea = area;
  SaveSettings();
}

void CChildControlDlg::ShowAreaButton(int area, bool move) {
  // The number comes from the downloaded area list.
  if (area < 0 || area >= PanelLayout::kAreaCount) return;
  CSkinButton* button = AreaButtonOf(m_areaMap, area);
  if (button == nullptr || button->m_hWnd == nullptr) return;
  LauncherCfg::LayoutRect to;
  // Without a move target, or with move false, the button is shown where it stands.
  if (move && PanelLayout::AreaMoveTarget(m_main->LayoutData().buttons, area, &to))
    button->MoveWindow(to.left, to.top, to.right, to.bottom, TRUE);
  button->ShowWindow(SW_SHOW);
}

void CChildControlDlg::NavigateBrowser() { PanelPopups::NavigateBrowser(this); }

void CChildControlDlg::QuitLauncher(bool restart) {
  // A disabled-look Exit refuses every quit, restarts included.
  if (m_buttons[PanelLayout::kExit].IsDisabledLook()) return;
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd != nullptr) app->m_pMainWnd->ShowWindow(SW_MINIMIZE);
  // The run is told to quit and given a second before the process ends.
  if (UpdateRun* run = m_main->Run()) run->BeginQuit();
  ::Sleep(1000);
  if (restart) {
    char path[MAX_PATH] = {};
    // A length of 0, or one filling the buffer, counts as no path: the restart is taken as failed
    // with code 0.
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path - 1);
    const INT_PTR started =
        length == 0 || length >= sizeof path - 1
            ? 0
            : reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", path, "zarn_restart", nullptr, SW_HIDE));
    // The run is already ended; the player is told rather than left with no launcher and no word.
    if (started <= 32) {
      EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "启动%s失败,错误代码%d", path, static_cast<int>(started));
      EngineFunc::ShowMessageBox(nullptr, (std::string("启动") + path + "失败").c_str(), nullptr, MB_OK | MB_ICONERROR);
    }
  }
  // Reached on every path past the Exit check, whatever the restart did.
  LauncherCfg::EndLauncherProcess(-1);
}
