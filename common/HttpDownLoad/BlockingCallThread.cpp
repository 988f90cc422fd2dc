#include "BlockingCallThread.h"

#include <process.h>

#include "DownLoadBudget.h"

namespace {

const DWORD kTickMs = 100;
// After the abort: time for a call that the abort does end (WinINet on
// Windows) to come back.
const DWORD kLeaveAfterMs = 1000;

}  // namespace

struct CBlockingCallThread::Shared {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::function<void()> call;
  bool pending = false;
  bool quit = false;
};

bool CBlockingCallThread::StartThread() {
  m_shared = std::make_shared<Shared>();
  auto* held = new std::shared_ptr<Shared>(m_shared);
  m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 64 * 1024, &Body, held, 0, nullptr));
  if (m_thread != nullptr) return true;
  delete held;
  m_shared.reset();
  return false;
}

unsigned __stdcall CBlockingCallThread::Body(void* arg) {
  std::unique_ptr<std::shared_ptr<Shared>> held(static_cast<std::shared_ptr<Shared>*>(arg));
  Shared& s = **held;
  AcquireSRWLockExclusive(&s.lock);
  for (;;) {
    while (!s.pending && !s.quit) SleepConditionVariableSRW(&s.changed, &s.lock, INFINITE, 0);
    if (!s.pending) break;
    std::function<void()> call = std::move(s.call);
    ReleaseSRWLockExclusive(&s.lock);
    call();
    call = nullptr;  // what it owns goes before the caller hears of it
    AcquireSRWLockExclusive(&s.lock);
    s.pending = false;
    WakeAllConditionVariable(&s.changed);
  }
  ReleaseSRWLockExclusive(&s.lock);
  return 0;
}

bool CBlockingCallThread::Post(std::function<void()> call) {
  if (m_left || (m_thread == nullptr && !StartThread())) return false;
  Shared& s = *m_shared;
  AcquireSRWLockExclusive(&s.lock);
  s.call = std::move(call);
  s.pending = true;
  WakeAllConditionVariable(&s.changed);
  ReleaseSRWLockExclusive(&s.lock);
  return true;
}

bool CBlockingCallThread::Wait(CDownLoadBudget& budget) {
  if (m_left || m_thread == nullptr) return false;
  Shared& s = *m_shared;
  AcquireSRWLockExclusive(&s.lock);
  DWORD endedAt = 0;
  bool ended = false;
  while (s.pending) {
    if (SleepConditionVariableSRW(&s.changed, &s.lock, kTickMs, 0) || !s.pending) continue;
    ReleaseSRWLockExclusive(&s.lock);
    if (!ended && !budget.Check()) {
      ended = true;
      endedAt = GetTickCount();
    }
    budget.AbortIfEnded();
    AcquireSRWLockExclusive(&s.lock);
    if (ended && s.pending && GetTickCount() - endedAt >= kLeaveAfterMs) {
      s.quit = true;  // the thread ends when the call comes back
      m_left = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&s.lock);
  return !m_left;
}

CBlockingCallThread::~CBlockingCallThread() {
  if (m_thread == nullptr) return;
  AcquireSRWLockExclusive(&m_shared->lock);
  m_shared->quit = true;
  if (m_shared->pending) m_left = true;  // it ends when its call comes back
  WakeAllConditionVariable(&m_shared->changed);
  ReleaseSRWLockExclusive(&m_shared->lock);
  if (!m_left) WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
}
