/*
 * A dialog that starts a pack-compaction run. OnOK refuses when the game client runs or free space
 * is short, using the function pointers in OptimisationChecks; DefaultOptimisationChecks wires in
 * the real checks. It then disables both buttons and gives a PackOptimisation the progress bar,
 * the percent label and a private finished message. The run posts that message at its end, and
 * OnRunFinished turns closing back on and reports any failed packs. OnCancel refuses while
 * m_running because the progress thread still writes to this window.
 */
#include "OptimizationDlg.h"

#include <cstdio>

#include "LauncherText.h"
#include "PopupDrag.h"
#include "PopupIds.h"
#include "ProcessChecks.h"
#include "VersionChain.h"
#include "common/EngineFun/ReportSink.h"

namespace {

// wParam is nonzero when there was something to compact; lParam carries the count of failed packs.
const UINT WM_OPTIMISATION_FINISHED = WM_APP + 130;
// 2 GiB, as low and high halves.
const uint32_t kNeededLow = 0x80000000u, kNeededHigh = 0;

void ShowRefusal(int textId) {
  EngineFunc::ShowMessageBox(nullptr, LauncherText(textId).c_str(), LauncherText(16).c_str(), MB_OK);
}

}  // namespace

OptimisationChecks DefaultOptimisationChecks(const std::string& exeName) {
  return OptimisationChecks{exeName, &IsGameClientRunning, &HasEnoughDiskSpace};
}

BEGIN_MESSAGE_MAP(CDlg_Optimization, CDialog)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_OPTIMISATION_FINISHED, &CDlg_Optimization::OnRunFinished)
END_MESSAGE_MAP()

CDlg_Optimization::CDlg_Optimization(CWnd* parent, const OptimisationChecks& checks, const OptimisedPacks packs)
    : CDialog(IDD, parent), m_checks(checks) {
  // Without explicit packs, the dialog uses the fixed list from GetOptimisedPacks.
  if (packs != nullptr)
    for (int i = 0; i < kOptimisedPackCount; ++i) m_packs[i] = packs[i];
  else
    GetOptimisedPacks(m_packs);
}

CDlg_Optimization::~CDlg_Optimization() = default;

BOOL CDlg_Optimization::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemTextA(m_hWnd, IDC_OPT_LABEL1, LauncherText(23).c_str());
  SetDlgItemTextA(m_hWnd, IDC_OPT_LABEL2, LauncherText(24).c_str());
  SetDlgItemTextA(m_hWnd, IDC_OPT_LABEL3, LauncherText(25).c_str());
  SetDlgItemTextA(m_hWnd, IDC_OPT_LABEL4, LauncherText(26).c_str());
  return TRUE;
}

void CDlg_Optimization::OnOK() {
  // m_run stays set after a run ends, so a dialog never starts a second run, even one whose start
  // failed.
  if (m_running || m_run) return;  // one run per dialog
  if (m_checks.gameRunning != nullptr && m_checks.gameRunning(m_checks.gameExeName)) {
    ShowRefusal(27);
    return;
  }
  // A check left null is skipped.
  if (m_checks.enoughSpace != nullptr && !m_checks.enoughSpace(kNeededLow, kNeededHigh)) {
    ShowRefusal(34);
    return;
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
  SetDlgItemTextA(m_hWnd, IDC_OPT_PERCENT, "");
  OptimisationView view;
  view.dialog = m_hWnd;
  view.barId = IDC_OPT_PROGRESS;
  view.labelId = IDC_OPT_PERCENT;
  view.finishedMessage = WM_OPTIMISATION_FINISHED;
  m_run.reset(new PackOptimisation(view, m_packs));
  m_running = m_run->Start();
  // When the progress thread cannot start, only Cancel is turned back on; OK stays off.
  if (!m_running) ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), TRUE);
}

void CDlg_Optimization::OnCancel() {
  if (m_running) return;  // the progress thread still talks to this window
  CDialog::OnCancel();
}

LRESULT CDlg_Optimization::OnRunFinished(WPARAM withTotal, LPARAM failed) {
  // Cleared before anything else so that Cancel works again from here on.
  m_running = false;
  // With nothing to compact the close button stays off; the close box works.
  if (withTotal != 0) ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), TRUE);
  if (failed != 0) {
    // A pack that failed kept its old files; the bar alone would say all went well.
    char text[160];
    std::snprintf(text, sizeof(text), "%d个资源包优化失败,文件可能正被其他程序占用,请关闭后再试。", static_cast<int>(failed));
    EngineFunc::ShowMessageBox(nullptr, text, LauncherText(16).c_str(), MB_OK);
  }
  return 0;
}

void CDlg_Optimization::OnLButtonDown(UINT, CPoint) {
  // Default handling runs first, then the click starts dragging the popup.
  Default();
  StartPopupDrag(m_hWnd);
}
