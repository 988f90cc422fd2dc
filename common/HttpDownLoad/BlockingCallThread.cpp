#include "BlockingCallThread.h"

#include <process.h>

#include <atomic>
#include <deque>

#include "DownLoadBudget.h"

namespace {

const DWORD kTickMs = 100;
// After the abort (or for a close): time for a call that does end (WinINet
// on Windows) to come back.
const DWORD kLeaveAfterMs = 1000;
// Reserved, not committed: a left thread costs its address space only.
const unsigned kStackBytes = 256 * 1024;

std::atomic<long> g_liveThreads{0};

}  // namespace

struct CBlockingCallThread::Shared {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::deque<std::function<void()>> calls;
  bool running = false;
  bool quit = false;
  bool Idle() const { return calls.empty() && !running; }
};

long CBlockingCallThread::LiveThreads() { return g_liveThreads.load(); }

bool CBlockingCallThread::StartThread() {
  if (++g_liveThreads > kMaxCallThreads) {
    --g_liveThreads;
    return false;
  }
  m_shared = std::make_shared<Shared>();
  auto* held = new std::shared_ptr<Shared>(m_shared);
  m_thread = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, kStackBytes, &Body, held, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (m_thread != nullptr) return true;
  --g_liveThreads;
  delete held;
  m_shared.reset();
  return false;
}

unsigned __stdcall CBlockingCallThread::Body(void* arg) {
  {
    std::unique_ptr<std::shared_ptr<Shared>> held(static_cast<std::shared_ptr<Shared>*>(arg));
    Shared& s = **held;
    AcquireSRWLockExclusive(&s.lock);
    for (;;) {
      while (s.calls.empty() && !s.quit) SleepConditionVariableSRW(&s.changed, &s.lock, INFINITE, 0);
      if (s.calls.empty()) break;  // what was queued runs even after a leave
      std::function<void()> call = std::move(s.calls.front());
      s.calls.pop_front();
      s.running = true;
      ReleaseSRWLockExclusive(&s.lock);
      call();
      call = nullptr;  // what it owns goes before the caller hears of it
      AcquireSRWLockExclusive(&s.lock);
      s.running = false;
      WakeAllConditionVariable(&s.changed);
    }
    ReleaseSRWLockExclusive(&s.lock);
  }
  --g_liveThreads;
  return 0;
}

bool CBlockingCallThread::Ready() {
  if (m_left) {  // the left thread ends by itself; a new one takes over
    Quit();
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_shared.reset();
    m_left = false;
  }
  return m_thread != nullptr || StartThread();
}

bool CBlockingCallThread::Post(std::function<void()> call) {
  if (!Ready()) return false;
  Shared& s = *m_shared;
  AcquireSRWLockExclusive(&s.lock);
  s.calls.push_back(std::move(call));
  WakeAllConditionVariable(&s.changed);
  ReleaseSRWLockExclusive(&s.lock);
  return true;
}

// Once nothing more is queued: the thread ends when its calls come back.
void CBlockingCallThread::Quit() {
  AcquireSRWLockExclusive(&m_shared->lock);
  m_shared->quit = true;
  WakeAllConditionVariable(&m_shared->changed);
  ReleaseSRWLockExclusive(&m_shared->lock);
}

bool CBlockingCallThread::Wait(CDownLoadBudget& budget) {
  if (m_left || m_thread == nullptr) return false;
  Shared& s = *m_shared;
  AcquireSRWLockExclusive(&s.lock);
  DWORD endedAt = 0;
  bool ended = false;
  while (!s.Idle()) {
    if (SleepConditionVariableSRW(&s.changed, &s.lock, kTickMs, 0) || s.Idle()) continue;
    ReleaseSRWLockExclusive(&s.lock);
    if (!ended && !budget.Check()) {
      ended = true;
      endedAt = GetTickCount();
    }
    budget.AbortIfEnded();
    AcquireSRWLockExclusive(&s.lock);
    if (ended && !s.Idle() && GetTickCount() - endedAt >= kLeaveAfterMs) {
      m_left = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&s.lock);
  return !m_left;
}

void CBlockingCallThread::Finish(std::function<void()> last) {
  if (m_thread == nullptr) return;
  Shared& s = *m_shared;
  AcquireSRWLockExclusive(&s.lock);
  s.calls.push_back(std::move(last));
  WakeAllConditionVariable(&s.changed);
  const DWORD start = GetTickCount();
  while (!m_left && !s.Idle()) {
    const DWORD waited = GetTickCount() - start;
    if (waited >= kLeaveAfterMs) {
      m_left = true;
      break;
    }
    SleepConditionVariableSRW(&s.changed, &s.lock, kLeaveAfterMs - waited, 0);
  }
  ReleaseSRWLockExclusive(&s.lock);
}

CBlockingCallThread::~CBlockingCallThread() {
  if (m_thread == nullptr) return;
  AcquireSRWLockExclusive(&m_shared->lock);
  if (!m_shared->Idle()) m_left = true;  // it ends when its call comes back
  ReleaseSRWLockExclusive(&m_shared->lock);
  Quit();
  if (!m_left) WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
}
