// A thread that makes a downloader's blocking calls one at a time, so that
// the downloader can leave a call that a stalled peer never ends: Wine's
// WinINet ends a read neither by its time-outs nor when its handle is
// closed, and closing a request reads what is left of its body first.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>

class CDownLoadBudget;

// Live call threads of the process, running or left: each left one keeps
// its stack, a connection and its buffers until the peer lets go, so a
// thread past this many is never started.
const long kMaxCallThreads = 32;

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
  // still running when the object goes is left to its thread. Post fails
  // as Ready does.
  [[nodiscard]] bool Post(std::function<void()> call);
  [[nodiscard]] bool Wait(CDownLoadBudget& budget);
  // A thread to post to, started when there is none (or the last one was
  // left); false when none can start: at kMaxCallThreads or out of memory.
  [[nodiscard]] bool Ready();
  // Runs `last` on the thread after what it is doing, and gives both
  // kLeaveAfterMs; a thread that has not come back by then is left with
  // `last` still to run. Never runs on the caller's thread; nothing runs
  // when no thread was ever started.
  void Finish(std::function<void()> last);

  // Call threads now alive in the process.
  static long LiveThreads();

 private:
  struct Shared;
  static unsigned __stdcall Body(void* arg);
  [[nodiscard]] bool StartThread();
  void Quit();

  std::shared_ptr<Shared> m_shared;
  HANDLE m_thread = nullptr;
  bool m_left = false;
};
