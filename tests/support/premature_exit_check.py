#!/usr/bin/env python3
"""premature_exit_check.py RUN_TESTS RUNNER PROBE WORK

A test program that ends with 0 in the middle of a test fails under the
test runner; one whose tests all ran still passes."""
import os
import shutil
import subprocess
import sys

# The probe's test, and whether the runner must pass it.
CASES = [("PrematureExit.Exit", False), ("PrematureExit.ExitProcess", False),
         ("PrematureExit.TerminateProcess", False), ("PrematureExit.Sound", True)]


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    run_tests, runner, probe, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failed = 0
    for test, passes in CASES:
        run = subprocess.run([run_tests, runner, probe, "--gtest_filter=" + test], cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=300)
        out = run.stdout.decode("utf-8", "replace")
        if (run.returncode == 0) != passes:
            print(out)
            print("FAIL: %s ended the runner with %d" % (test, run.returncode))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
