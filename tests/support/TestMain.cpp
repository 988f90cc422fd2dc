#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {
void InstallHooks();
}

namespace {

// A crash outside a test's checks (in a test body, a helper thread, the
// shutdown) ends the program with the exception's code at once: Wine's
// debugger would show its dialog and wait for a click.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* info) {
  char line[96];
  const int n = snprintf(line, sizeof(line), "unhandled exception 0x%08lx at %p\n",
                         static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                         info->ExceptionRecord->ExceptionAddress);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The runner (tests/support/run-tests) makes an empty file and names it: the
// program writes into it when its tests start and removes it after the
// runtime's exit work. A program that ends inside a test (by exit(0) in the
// code under test, say) or in that exit work leaves it written; one that
// never took it leaves it empty. Either way the runner fails the program,
// whatever its exit code. Programs a test starts do not inherit the name.
class TestsRunningMarker {
 public:
  TestsRunningMarker() {
    char name[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("ZARN_TESTS_RUNNING", name, sizeof(name));
    if (n == 0 || n >= sizeof(name)) return;
    SetEnvironmentVariableA("ZARN_TESTS_RUNNING", nullptr);
    char full[MAX_PATH] = {};
    const DWORD m = GetFullPathNameA(name, sizeof(full), full, nullptr);
    if (m == 0 || m >= sizeof(full)) return;
    m_path = full;  // a later change of the current folder cannot move it
    const HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    static const char kRunning[] = "running\n";
    DWORD written = 0;
    m_made = WriteFile(file, kRunning, sizeof(kRunning) - 1, &written, nullptr) && written == sizeof(kRunning) - 1;
    CloseHandle(file);
  }
  // Asked for but not made: the runner could not tell an early exit.
  bool Failed() const { return !m_path.empty() && !m_made; }
  void Done() const {
    if (m_made) DeleteFileA(m_path.c_str());
  }

 private:
  std::string m_path;
  bool m_made = false;
};

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(&EndOnCrash);
  testsupport::InstallHooks();
  testing::InitGoogleTest(&argc, argv);
  const TestsRunningMarker marker;
  if (marker.Failed()) {
    fprintf(stderr, "cannot make the file that marks the tests as running\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  // Not ExitProcess: under Wine it tells the server the process has gone
  // before the Unix side has exited, and the server kills a process still
  // there half a second later. The emulated 32-bit programs on a loaded
  // machine can take that long, and a program whose tests passed died by
  // SIGKILL. The runtime's exit work (static destructors, atexit) runs here,
  // so a crash in it still fails the program; TerminateProcess of ourselves
  // ends the Unix side at once.
  _cexit();
  fflush(nullptr);
  marker.Done();  // last: an exit in the exit work above leaves it standing
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
