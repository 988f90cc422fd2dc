/*
 * Holds the shared state of one update run: the stage, counters polled across threads, and version
 * strings read as copies under m_lock. The stage goes through SetStage, which turns a working
 * stage into its failure on WM_UPDATE_FAILED, turns a download failure into NoSpace when writes
 * were refused for space, and notifies an observer. The global downloader is swapped under
 * m_downLock, and m_downSettings keeps everything it was told so a replacement gets the same. The
 * destructor sets quitting, cancels the download and waits for the run's threads, pumping
 * messages, before it releases the downloader.
 */
#include "UpdateContext.h"

#include <windows.h>


#include "EngineFiles.h"
#include "common/EngineFun/Helper.h"
#include "common/EngineFun/ReportSink.h"
#include "common/HttpDownLoad/DownLoadFile.h"
#include "common/HttpDownLoad/HttpConfig.h"
#include "common/MicroClient/DownLoadPool.h"
#include "common/Pack/ApplyPack.h"
#include "common/Pack/PackClient.h"

const char* const kPatchTemp = "LauncherCfg/PatchTemp";

namespace {

// Read by the context-free progress callback; set by the newest context and cleared only by that
// one.
std::atomic<UpdateContext*> g_active{nullptr};

// The failure a run that ends during a working stage shows; a stage that
// already tells an end (idle, a failure, done) stays.
UpdateStage FailedStageOf(UpdateStage running) {
  // For example, a run that fails during Merging shows DownloadFailed.
  switch (running) {
    case UpdateStage::ServerListDownload: return UpdateStage::ServerListUnavailable;
    case UpdateStage::ServerListLoading: return UpdateStage::ServerListBroken;
    case UpdateStage::PatchDownload:
    case UpdateStage::PatchCheck: return UpdateStage::NoPatch;
    case UpdateStage::PatchApply: return UpdateStage::PatchApplyFailed;
    case UpdateStage::ClientFilesPrepare:
    case UpdateStage::ClientFilesDownload:
    case UpdateStage::Merging: return UpdateStage::DownloadFailed;
    case UpdateStage::VersionSave: return UpdateStage::VersionSaveFailed;
    case UpdateStage::ClientCheck:
    case UpdateStage::ClientVerify: return UpdateStage::ClientCheckFailed;
    default: return running;
  }
}

// A failure that puts the blame on the server or the download.
[[nodiscard]] bool BlamesDownload(UpdateStage stage) {
  return stage == UpdateStage::ServerListUnavailable || stage == UpdateStage::DownloadFailed ||
         stage == UpdateStage::NoPatch;
}

}  // namespace

UpdateContext::UpdateContext(IUpdateWindow* window) : m_window(window) {
  // What the window loaded at start-up; a step reloads the file itself.
  TakeUpdateCfg(LauncherCfg::GetLocalUpdateCfg());
  // The patch folder is set before the pack pairs are filled.
  PackClient::PatchFolder() = kPatchTemp;
  PackClient::FillPackPairsA();
  InitDownLoadPool();
  m_downloadType = CHttpConfig::GetInstance()->m_nHttpID;
  m_down.reset(CreateDownLoad(m_downloadType));
  // The refusal count at start, so only refusals after this can turn a failure into NoSpace.
  m_noSpaceMark = DownLoadNoSpaceWrites();
  g_active = this;
}

UpdateContext::~UpdateContext() {
  // The order matters: quitting ends loops that poll it and Cancel ends a transfer in progress, so
  // the wait can finish, and the downloader is released only once no thread uses it.
  quitting = true;
  CancelDownload();
  WaitForThreads();
  UpdateContext* self = this;
  // Cleared only if it still points here, so a newer context stays active.
  g_active.compare_exchange_strong(self, nullptr);
  CSALocker hold(&m_downLock);
  if (m_down) m_down->UnInit();
}

UpdateContext* UpdateContext::Active() { return g_active; }

void UpdateContext::Send(unsigned message) {
  // However a run fails, the status line stops showing work in progress.
  if (message == WM_UPDATE_FAILED) SetStage(FailedStageOf(Stage()));
  HWND window = m_window->MainWindow();
  // SendMessageA returns only after the window's handler has run.
  if (window != nullptr) SendMessageA(window, message, 0, 0);
}

int UpdateContext::ShowTextBox(const std::string& text, int32_t captionId, unsigned type, bool owned) {
  return EngineFunc::ShowMessageBox(owned ? m_window->MainWindow() : nullptr, text.c_str(), Text(captionId).c_str(),
                                    type);
}

int UpdateContext::ShowBox(int32_t textId, int32_t captionId, unsigned type, bool owned) {
  return ShowTextBox(Text(textId), captionId, type, owned);
}

void UpdateContext::SetStage(UpdateStage stage) {
  // A download that failed because its file could not be written for lack
  // of space is no fault of the server: the status says the disk is full.
  const uint32_t refused = DownLoadNoSpaceWrites();
  // A working stage records the current refusal count. For a later failure, if the mark was 3 and
  // the count is now 4, a DownloadFailed becomes NoSpace.
  if (FailedStageOf(stage) != stage)
    m_noSpaceMark = refused;  // a new working stage
  else if (BlamesDownload(stage) && refused != m_noSpaceMark)
    stage = UpdateStage::NoSpace;
  m_stage = static_cast<int16_t>(stage);
  UpdateRun::StageObserver observer;
  void* context;
  {
    CSALocker hold(&m_lock);
    observer = m_observer;
    context = m_observerContext;
  }
  // The observer is copied under the lock and called after it is released, so it may call
  // SetStageObserver itself.
  if (observer != nullptr) observer(context, stage);
}

void UpdateContext::SetStageObserver(UpdateRun::StageObserver observer, void* context) {
  CSALocker hold(&m_lock);
  m_observer = observer;
  m_observerContext = context;
}

void UpdateContext::SetMergeProgress(int32_t merged, int32_t toMerge) {
  PackClient::MergeProgress& progress = PackClient::PackMergeProgress();
  // Total is set before handled, so a reader that sees the new count also sees its total.
  InterlockedExchange(&progress.total, toMerge);
  InterlockedExchange(&progress.handled, merged);
}

LocalVersions UpdateContext::Local() const {
  CSALocker hold(&m_lock);
  return m_local;
}

void UpdateContext::TakeUpdateCfg(const LauncherCfg::UpdateCfg& cfg) {
  CSALocker hold(&m_lock);
  m_local.version = cfg.version;
  m_local.clientVersion = cfg.clientVersion;
  m_local.patchVer = cfg.patchVer;
  m_local.superVar = cfg.superVar;
  m_local.superVar1 = cfg.superVar1;
}

void UpdateContext::SetLocalVersion(const std::string& version, const std::string& clientVersion) {
  CSALocker hold(&m_lock);
  m_local.version = version;
  m_local.clientVersion = clientVersion;
}

std::string UpdateContext::RequiredLauncherVersion() const {
  CSALocker hold(&m_lock);
  return m_requiredLauncherVersion;
}

void UpdateContext::SetRequiredLauncherVersion(const std::string& version) {
  CSALocker hold(&m_lock);
  m_requiredLauncherVersion = version;
}

std::string UpdateContext::PendingShowVersion() const {
  CSALocker hold(&m_lock);
  return m_pendingShowVersion;
}

void UpdateContext::SetPendingShowVersion(const std::string& version) {
  CSALocker hold(&m_lock);
  m_pendingShowVersion = version;
}

std::string UpdateContext::LauncherLoginArgs() const {
  CSALocker hold(&m_lock);
  return m_loginArgs;
}

void UpdateContext::SetLauncherLoginArgs(const std::string& args) {
  CSALocker hold(&m_lock);
  m_loginArgs = args;
}

bool UpdateContext::BaseUrl(std::string* url) const {
  CSALocker hold(&m_lock);
  // When no URL has been set, *url is left unchanged.
  if (m_hasBaseUrl) *url = m_baseUrl;
  return m_hasBaseUrl;
}

void UpdateContext::SetBaseUrl(const std::string& url) {
  CSALocker hold(&m_lock);
  m_baseUrl = url;
  m_hasBaseUrl = true;
}

std::vector<std::string> UpdateContext::LeftVersions() const {
  CSALocker hold(&m_lock);
  return m_leftVersions;
}

void UpdateContext::LeaveVersion(const std::string& version) {
  CSALocker hold(&m_lock);
  m_leftVersions.push_back(version);
}

void UpdateContext::SetTables(const LauncherCfg::ServerListTables& tables) {
  CSALocker hold(&m_lock);
  m_tables = tables;
  // Built from the member copy and not the argument, since the index points into m_tables.
  m_chain = VersionChainIndex(m_tables.versionSteps);
}

void UpdateContext::VersionChain(std::vector<VersionStep>* steps, std::string* newVersion) const {
  CSALocker hold(&m_lock);
  *steps = m_tables.versionSteps;
  *newVersion = m_tables.newVersion;
}

std::string UpdateContext::NewShowVersion() const {
  CSALocker hold(&m_lock);
  return m_tables.newShowVersion;
}

IDownLoad* UpdateContext::Downloader() {
  CSALocker hold(&m_downLock);
  return m_down.get();
}

void UpdateContext::ApplySettings(IDownLoad* down) {
  const DownloaderSettings& s = m_downSettings;
  down->SetRetry(s.retryPolicy, s.retryInterval, s.retryTries);
  down->SetTimeouts(s.sendMs, s.recvMs, s.connectMs);
  down->SetNotify(s.notifyWindow, s.notifyMessage, s.notifyEnable, s.notifyDelta);
  down->SetProgressCallback(s.progress);
  down->SetSizeBound(s.sizeBound);
  down->SetTimeBound(s.timeBoundMs);
}

bool UpdateContext::SetDownloadType(int type) {
  InitDownLoadPool();
  // The new downloader is made and configured before the lock is taken; on failure the old one
  // stays.
  std::unique_ptr<IDownLoad> fresh(CreateDownLoad(type));
  if (!fresh) return false;
  ApplySettings(fresh.get());
  std::unique_ptr<IDownLoad> old;
  {
    CSALocker hold(&m_downLock);
    old.swap(m_down);
    m_down = std::move(fresh);
    m_downloadType = type;
  }
  // The old downloader is released outside the lock, so a CancelDownload call is not held up by
  // its shutdown.
  if (old) old->UnInit();
  return true;
}

namespace {
void OnPatchDownloadProgress(int32_t total, int32_t done) {
  // Between runs, when no context is active, progress is dropped.
  if (UpdateContext* run = UpdateContext::Active()) {
    run->progressDone = done;
    run->progressTotal = total;
  }
}
}  // namespace

void UpdateContext::SetupGlobalDownloader() {
  CSALocker hold(&m_downLock);
  m_downSettings.progress = &OnPatchDownloadProgress;
  m_downSettings.retryPolicy = DOWNLOAD_RETRY_LIMITED;
  m_downSettings.retryInterval = 1;
  m_downSettings.retryTries = 5;
  // Recorded in m_downSettings so that SetDownloadType applies them again to a new downloader.
  m_downSettings.sendMs = m_downSettings.recvMs = m_downSettings.connectMs = 5000;
  m_downSettings.notifyWindow = m_window->MainWindow();
  m_downSettings.notifyMessage = WM_DOWNLOAD_NOTIFY;
  m_downSettings.notifyEnable = 1;
  m_downSettings.notifyDelta = 0;
  if (m_down) ApplySettings(m_down.get());
}

void UpdateContext::SetDownloaderRetry(int policy, uint32_t intervalMs, uint32_t tries) {
  CSALocker hold(&m_downLock);
  m_downSettings.retryPolicy = policy;
  m_downSettings.retryInterval = intervalMs;
  m_downSettings.retryTries = tries;
  if (m_down) m_down->SetRetry(policy, intervalMs, tries);
}

void UpdateContext::SetDownloaderTimeouts(uint32_t ms) {
  CSALocker hold(&m_downLock);
  m_downSettings.sendMs = m_downSettings.recvMs = m_downSettings.connectMs = ms;
  if (m_down) m_down->SetTimeouts(ms, ms, ms);
}

void UpdateContext::SetDownloaderBounds(uint64_t sizeBound, uint32_t timeBoundMs) {
  CSALocker hold(&m_downLock);
  m_downSettings.sizeBound = sizeBound;
  m_downSettings.timeBoundMs = timeBoundMs;
  if (m_down) {
    m_down->SetSizeBound(sizeBound);
    m_down->SetTimeBound(timeBoundMs);
  }
}

void UpdateContext::CancelDownload() {
  CSALocker hold(&m_downLock);
  if (m_down) m_down->Cancel();
}

bool UpdateContext::StartThread(ThreadProc proc, void* arg) {
  CSALocker hold(&m_lock);
  return StartWorker(proc, arg, &m_threads);
}

void UpdateContext::WaitForThreads() {
  for (;;) {
    std::vector<ScopedHandle> threads;
    {
      CSALocker hold(&m_lock);
      // The list is swapped out, so threads started during the wait are picked up in the next
      // round; the loop ends when a round finds none.
      threads.swap(m_threads);
    }
    if (threads.empty()) return;
    for (const ScopedHandle& thread : threads) {
      HANDLE handle = thread.Get();
      // A worker may be waiting in SendMessage for this very thread.
      while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
    }
  }
}
