// Tests that end their program with 0 before its tests and its exit work
// are done: run through run-tests each must fail (premature_exit_check and
// premature_exit_atexit_check). Not part of any suite.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(PrematureExit, Exit) { exit(0); }

// A failed test whose program's exit work ends it with 0.
TEST(PrematureExit, FailureThenExitZeroAtExit) {
  atexit([] { _exit(0); });
  ADD_FAILURE() << "this failure must not pass";
}
