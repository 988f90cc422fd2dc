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

}  // namespace

// libstdc++'s other forms of new call this one, and its deletes call free.
void* operator new(size_t size) {
  for (size_t seen = g_largest.load(); size > seen && !g_largest.compare_exchange_weak(seen, size);) {
  }
  if (g_failThread.load() == GetCurrentThreadId() && ++g_counted == g_failing) throw std::bad_alloc();
  if (void* p = malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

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

}  // namespace packtest
