// A thread that makes a downloader's blocking calls one at a time, so that
// the downloader can leave a call that a stalled peer never ends: Wine's
// WinINet ends a read neither by its time-outs nor when its handle is closed.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>

class CDownLoadBudget;

class CBlockingCallThread {
 public:
  CBlockingCallThread() {}
  // Ends the thread; one left in a call ends by itself when the call returns.
  ~CBlockingCallThread();
  CBlockingCallThread(const CBlockingCallThread&) = delete;
  CBlockingCallThread& operator=(const CBlockingCallThread&) = delete;

  // Runs `call` on the thread and waits for it, ticking the budget; once
  // the budget has ended, its armed abort runs, and a call that has not come
  // back kLeaveAfterMs later is left to its thread. False when the call was
  // left (or no thread could be started): `call` must own all it touches.
  [[nodiscard]] bool Run(std::function<void()> call, CDownLoadBudget& budget) { return Post(std::move(call)) && Wait(budget); }
  // The two halves, so that the caller can work while the call runs. A call
  // still running when the object goes is left to its thread.
  [[nodiscard]] bool Post(std::function<void()> call);
  [[nodiscard]] bool Wait(CDownLoadBudget& budget);

 private:
  struct Shared;
  static unsigned __stdcall Body(void* arg);
  [[nodiscard]] bool StartThread();

  std::shared_ptr<Shared> m_shared;
  HANDLE m_thread = nullptr;
  bool m_left = false;
};
