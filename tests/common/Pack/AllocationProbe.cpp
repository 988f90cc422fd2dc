/*
 * Replaces global operator new and delete so tests can watch and steer allocation. Each new
 * records the largest size seen, then applies the current thread's armed hooks in order: fail the
 * n-th allocation, fail any large one, or place one allocation in a guard-paged block. Otherwise
 * it uses malloc. The hook objects only set the shared globals and clear the watched thread when
 * destroyed. Delete hands the placed block's bytes back to its destructor and all else to free.
 */
#include "AllocationProbe.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_largest{0};

// The armed hooks and the thread they watch; other threads allocate plainly.
std::atomic<DWORD> g_failThread{0};
size_t g_failing = 0;
size_t g_counted = 0;
std::atomic<DWORD> g_failLargeThread{0};
size_t g_failLargeMinimum = 0;
std::atomic<DWORD> g_guardThread{0};
size_t g_guardMinimum = 0;
std::atomic<packtest::GuardedBlock*> g_guarded{nullptr};  // the placed allocation, until deleted
bool g_placed = false;

alignas(packtest::GuardedBlock) unsigned char g_guardedStorage[sizeof(packtest::GuardedBlock)];

// Places at most one block per arming: none while one is live, none once g_placed is set, and only
// for the armed thread and sizes of at least the minimum. If the guard page could not be set up,
// the block is destroyed and the caller falls back to malloc.
void* GuardedOrNull(size_t size) {
  if (g_guardThread.load() != GetCurrentThreadId() || g_guarded != nullptr || g_placed || size < g_guardMinimum)
    return nullptr;
  packtest::GuardedBlock* block = new (g_guardedStorage) packtest::GuardedBlock(size);
  if (block->Bytes() == nullptr) {
    block->~GuardedBlock();
    return nullptr;
  }
  g_placed = true;
  g_guarded = block;
  return block->Bytes();
}

}  // namespace

// libstdc++'s other forms of new call this one, and its deletes this delete.
void* operator new(size_t size) {
  // Only ever raises g_largest: a failed exchange reloads seen, and the loop ends once size is no
  // larger or the store succeeds.
  for (size_t seen = g_largest.load(); size > seen && !g_largest.compare_exchange_weak(seen, size);) {
  }
  // g_counted grows only on the watched thread. With failing 3 the third allocation throws, and
  // the fourth, at count 4, passes.
  if (g_failThread.load() == GetCurrentThreadId() && ++g_counted == g_failing) throw std::bad_alloc();
  if (g_failLargeThread.load() == GetCurrentThreadId() && size >= g_failLargeMinimum) throw std::bad_alloc();
  if (void* p = GuardedOrNull(size)) return p;
  // A zero-byte request still gets a distinct non-null block.
  if (void* p = malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  packtest::GuardedBlock* block = g_guarded.load();
  // Only the placed block's own bytes go to its destructor, which releases the pages; any other
  // pointer goes to free.
  if (p != nullptr && block != nullptr && p == block->Bytes()) {
    g_guarded = nullptr;
    block->~GuardedBlock();
    return;
  }
  free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace packtest {

LargestAllocation::LargestAllocation() { g_largest = 0; }

size_t LargestAllocation::Bytes() const { return g_largest.load(); }

FailingAllocation::FailingAllocation(size_t failing) {
  g_failing = failing;
  g_counted = 0;
  g_failThread = GetCurrentThreadId();
}

FailingAllocation::~FailingAllocation() { g_failThread = 0; }

bool FailingAllocation::Failed() const { return g_counted >= g_failing; }

FailingLargeAllocation::FailingLargeAllocation(size_t minimum) {
  g_failLargeMinimum = minimum;
  g_failLargeThread = minimum != 0 ? GetCurrentThreadId() : 0;
}

FailingLargeAllocation::~FailingLargeAllocation() { g_failLargeThread = 0; }

GuardedBlock::GuardedBlock(size_t size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  // Reserves one page more than size needs. With 4096-byte pages and size 100 that is two pages:
  // the second is made unreadable and the bytes start 100 before it.
  const size_t pages = (size + page - 1) / page + 1;
  m_base = static_cast<char*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD previous = 0;
  if (m_base == nullptr || !VirtualProtect(m_base + (pages - 1) * page, page, PAGE_NOACCESS, &previous)) return;
  m_bytes = m_base + (pages - 1) * page - size;
}

GuardedBlock::~GuardedBlock() {
  if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
}

GuardedNextAllocation::GuardedNextAllocation(size_t minimum) {
  g_guardMinimum = minimum;
  // Clearing g_placed lets this arming place one new block.
  g_placed = false;
  g_guardThread = GetCurrentThreadId();
}

GuardedNextAllocation::~GuardedNextAllocation() { g_guardThread = 0; }

bool GuardedNextAllocation::Placed() const { return g_placed; }

}  // namespace packtest
