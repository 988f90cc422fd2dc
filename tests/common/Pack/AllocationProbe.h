// Allocation hooks for the test programs that link AllocationProbe.cpp,
// which replaces operator new and operator delete. At most one
// FailingAllocation and one GuardedNextAllocation live at a time.
#pragma once
#include <cstddef>

namespace packtest {

// The largest single allocation, from any thread, since the probe was made.
class LargestAllocation {
 public:
  LargestAllocation();
  size_t Bytes() const;
};

// While one lives, this thread's failing-th allocation from its making on
// (from 1) throws std::bad_alloc: memory that runs out at that one place and
// is there again afterwards.
class FailingAllocation {
 public:
  explicit FailingAllocation(size_t failing);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  bool Failed() const;
};

// While one lives, this thread's allocations of at least minimum bytes
// throw std::bad_alloc (none when minimum is 0): a big buffer that memory
// cannot hold while small ones still come.
class FailingLargeAllocation {
 public:
  explicit FailingLargeAllocation(size_t minimum);
  ~FailingLargeAllocation();
  FailingLargeAllocation(const FailingLargeAllocation&) = delete;
  FailingLargeAllocation& operator=(const FailingLargeAllocation&) = delete;
};

// Runs work() with its first allocation failing, then its second, and so on,
// until a run in which none failed; check(failing) follows each run in which
// one did. Returns how many did.
template <typename Work, typename Check>
size_t FailEachAllocation(Work work, Check check) {
  for (size_t failing = 1;; ++failing) {
    bool failed = false;
    {
      FailingAllocation fail(failing);
      work();
      failed = fail.Failed();
    }
    if (!failed) return failing - 1;
    check(failing);
  }
}

// size bytes whose last one lies right before a page that may not be read;
// Bytes() is null when the page could not be made so.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t size);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  char* Bytes() const { return m_bytes; }

 private:
  char* m_base = nullptr;
  char* m_bytes = nullptr;
};

// While one lives, this thread's next allocation of at least minimum bytes
// is placed as a GuardedBlock of its size (byte-aligned: meant for the text
// buffers under test); Placed() tells whether it was.
class GuardedNextAllocation {
 public:
  explicit GuardedNextAllocation(size_t minimum);
  ~GuardedNextAllocation();
  GuardedNextAllocation(const GuardedNextAllocation&) = delete;
  GuardedNextAllocation& operator=(const GuardedNextAllocation&) = delete;
  bool Placed() const;
};

}  // namespace packtest
