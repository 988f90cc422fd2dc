#include "DownLoadBudget.h"

#include <process.h>

#include "IDownLoad.h"
#include "common/EngineFun/Helper.h"

namespace {

const DWORD kWatchdogTickMs = 100;

struct SrwHold {
  explicit SrwHold(SRWLOCK* lock) : lock(lock) { AcquireSRWLockExclusive(lock); }
  ~SrwHold() { ReleaseSRWLockExclusive(lock); }
  SRWLOCK* lock;
};

}  // namespace

void CDownLoadBudget::Start(const DownLoadBounds& bounds) {
  m_bounds = bounds;
  if (m_bounds.size == 0) m_bounds.size = kDefaultSizeBound;
  const DWORD now = GetTickCount();
  m_start = now;
  m_windowStart = now;
  m_windowBytes = 0;
  m_end = BUDGET_RUNNING;
  SrwHold hold(&m_abortLock);
  m_abort = nullptr;
  m_aborted = false;
}

bool CDownLoadBudget::EndWith(DownLoadBudgetEnd end) {
  int running = BUDGET_RUNNING;
  m_end.compare_exchange_strong(running, end);
  return false;
}

bool CDownLoadBudget::Announce(uint64_t total) {
  if (Ended()) return false;
  return total > m_bounds.size ? EndWith(BUDGET_TOO_BIG) : true;
}

bool CDownLoadBudget::Count(uint32_t bytes, uint64_t held) {
  if (held > m_bounds.size) return EndWith(BUDGET_TOO_BIG);
  m_windowBytes += bytes;
  if (m_windowBytes >= kLowSpeedBytes) {  // kept up: a new window opens
    m_windowBytes = 0;
    m_windowStart = GetTickCount();
  }
  return Check();
}

bool CDownLoadBudget::Check() {
  if (Ended()) return false;
  const DWORD now = GetTickCount();
  if (m_bounds.timeMs != 0 && now - m_start.load() >= m_bounds.timeMs) return EndWith(BUDGET_OVERTIME);
  if (now - m_windowStart.load() >= kLowSpeedMs) return EndWith(BUDGET_TOO_SLOW);
  return true;
}

int CDownLoadBudget::Result() const {
  switch (End()) {
    case BUDGET_CANCELLED: return DOWNLOAD_RESULT_CANCELLED;
    case BUDGET_TOO_BIG: return DOWNLOAD_RESULT_TOO_LARGE;
    case BUDGET_TOO_SLOW:
    case BUDGET_OVERTIME: return DOWNLOAD_RESULT_TIMEDOUT;
    default: return DOWNLOAD_RESULT_FAILED;
  }
}

void CDownLoadBudget::Cancel() {
  (void)EndWith(BUDGET_CANCELLED);  // an end already set stays; either way the call is aborted
  AbortIfEnded();
}

void CDownLoadBudget::Arm(std::function<void()> abort) {
  {
    SrwHold hold(&m_abortLock);
    m_abort = std::move(abort);
    m_aborted = false;
  }
  AbortIfEnded();  // a cancel that came while nothing was armed
}

void CDownLoadBudget::Disarm() {
  SrwHold hold(&m_abortLock);
  m_abort = nullptr;
}

void CDownLoadBudget::AbortIfEnded() {
  // Under the lock: the downloader disarms before it closes what the abort
  // names, so the abort never reaches a handle that was reused since.
  SrwHold hold(&m_abortLock);
  if (!Ended() || m_aborted || !m_abort) return;
  m_aborted = true;
  m_abort();
}

CDownLoadWatchdog::CDownLoadWatchdog(CDownLoadBudget& budget)
    : m_budget(budget), m_stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread(nullptr) {
  if (m_stop != nullptr) m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 64 * 1024, &Body, this, 0, nullptr));
  // Without a watchdog the call still ends by its own checks between waits.
  if (m_thread == nullptr) ENGINE_REPORT("false&&\"启动线程失败\"");
}

CDownLoadWatchdog::~CDownLoadWatchdog() {
  if (m_thread != nullptr) {
    SetEvent(m_stop);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
  }
  if (m_stop != nullptr) CloseHandle(m_stop);
}

unsigned __stdcall CDownLoadWatchdog::Body(void* arg) {
  CDownLoadWatchdog* self = static_cast<CDownLoadWatchdog*>(arg);
  while (WaitForSingleObject(self->m_stop, kWatchdogTickMs) == WAIT_TIMEOUT) {
    (void)self->m_budget.Check();  // ends the budget when it is spent; the abort below acts on it
    self->m_budget.AbortIfEnded();
  }
  return 0;
}

int EndByBudget(const CDownLoadBudget& budget, const char* sideFile, const char* url) {
  if (sideFile != nullptr) {
    SetFileAttributesA(sideFile, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(sideFile);
  }
  static const char* const kWhy[] = {"", "速度过低", "超时", "文件过大", "已取消"};
  const int end = budget.End();
  if (end != BUDGET_CANCELLED)
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "下载中止(%s):%s", kWhy[end], url ? url : "");
  return budget.Result();
}
