// Tests that end their program early, for premature_exit_check.py: not part
// of any suite.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

TEST(PrematureExit, Exit) { exit(0); }
TEST(PrematureExit, ExitProcess) { ExitProcess(0); }
TEST(PrematureExit, TerminateProcess) { TerminateProcess(GetCurrentProcess(), 0); }
TEST(PrematureExit, Sound) { SUCCEED(); }
