// A test that ends its program with 0 before the tests are done: run
// through run-tests it must fail (premature_exit_check). Not part of any suite.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(PrematureExit, Exit) { exit(0); }
