// The limits of one transfer, kept in one place for every downloader type:
// a low-speed limit (fewer than kLowSpeedBytes over kLowSpeedMs ends the
// call as a time-out), a size bound (an announced length or received bytes
// past it end the call at once), an optional bound on the whole call, and
// the cancel flag. A watchdog thread ends a call blocked in the system (a
// socket wait) by the abort the downloader armed for it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

// Far below the downloaders' own ceiling of one 4 KiB block per Sleep(1)
// (some MiB/s): one read block in 15 s. 15 s is the longest wait any caller
// gives a single receive, so the limit never cuts a wait it allowed.
const uint32_t kLowSpeedBytes = 4096;
const uint32_t kLowSpeedMs = 15000;
// Without a caller's bound: the largest length every downloader type counts.
const uint64_t kDefaultSizeBound = 0x7FFFFFFF;

// Why a call was ended by its budget.
enum DownLoadBudgetEnd {
  BUDGET_RUNNING = 0,
  BUDGET_TOO_SLOW,
  BUDGET_OVERTIME,
  BUDGET_TOO_BIG,
  BUDGET_CANCELLED,
};

// What a downloader is told by its owner; kept across calls.
struct DownLoadBounds {
  uint64_t size = kDefaultSizeBound;
  uint32_t timeMs = 0;  // the whole call; 0 = none
};

class CDownLoadBudget {
 public:
  CDownLoadBudget() { Start(DownLoadBounds()); }
  CDownLoadBudget(const CDownLoadBudget&) = delete;
  CDownLoadBudget& operator=(const CDownLoadBudget&) = delete;

  // A new call: the clock starts, the counters and the end are cleared. A
  // cancel that came before the call is forgotten.
  void Start(const DownLoadBounds& bounds);

  // The downloading thread: `total` is the length the file will have when
  // the response is complete; false (too big) past the bound.
  [[nodiscard]] bool Announce(uint64_t total);
  // `bytes` arrived and the side file now holds `held`; false once ended.
  [[nodiscard]] bool Count(uint32_t bytes, uint64_t held);
  // False once the call must end; safe from any thread.
  [[nodiscard]] bool Check();
  [[nodiscard]] bool Ended() const { return m_end.load() != BUDGET_RUNNING; }
  DownLoadBudgetEnd End() const { return static_cast<DownLoadBudgetEnd>(m_end.load()); }
  // The Download result for an ended call (cancelled or time-out).
  int Result() const;

  // Any thread.
  void Cancel();

  // The abort that ends the call now blocked (closing its socket or handle),
  // run at most once per arming by the watchdog when the budget ends.
  void Arm(std::function<void()> abort);
  void Disarm();
  // Runs the armed abort once the budget has ended; the watchdog's tick.
  void AbortIfEnded();

 private:
  [[nodiscard]] bool EndWith(DownLoadBudgetEnd end);

  DownLoadBounds m_bounds;
  std::atomic<int> m_end{BUDGET_RUNNING};
  std::atomic<DWORD> m_start{0};
  std::atomic<DWORD> m_windowStart{0};  // the last time the call kept up
  uint32_t m_windowBytes = 0;           // downloading thread only
  SRWLOCK m_abortLock = SRWLOCK_INIT;
  std::function<void()> m_abort;
  bool m_aborted = false;
};

// The thread that ticks a budget while one call runs: ended with the call.
class CDownLoadWatchdog {
 public:
  explicit CDownLoadWatchdog(CDownLoadBudget& budget);
  ~CDownLoadWatchdog();
  CDownLoadWatchdog(const CDownLoadWatchdog&) = delete;
  CDownLoadWatchdog& operator=(const CDownLoadWatchdog&) = delete;

 private:
  static unsigned __stdcall Body(void* self);
  CDownLoadBudget& m_budget;
  HANDLE m_stop;
  HANDLE m_thread;
};

// Ends the call with the budget's result (cancelled, or failed for the
// other ends), the side file removed; reports what ended it.
[[nodiscard]] int EndByBudget(const CDownLoadBudget& budget, const char* sideFile, const char* url);
