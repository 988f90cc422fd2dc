/*
 * Shared helpers for the test programs. Once InstallHooks has run, every report line and message
 * box that goes through the engine's hooks is recorded in one process-wide state, and each
 * ReportCapture reads only the lines added after its own start mark. WaitFor polls a condition
 * while pumping this thread's messages, so windows the test owns keep answering. The rest reads
 * and writes fixture files, sets and checks file write times, copies and removes folder trees, and
 * reports thread CPU time and thread ids.
 */
#include "TestSupport.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/EngineFun/ReportSink.h"

namespace testsupport {
namespace {

// One instance is shared by every thread that reports, and lock guards all three fields. answer is
// what each hooked box returns: IDOK until SetBoxAnswer changes it.
struct Captured {
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<ShownBox> boxes;
  int answer = IDOK;
};

// A function-local static, so the state is built on its first use.
Captured& State() {
  static Captured state;
  return state;
}

// A null text is stored as an empty line, so the line indexes that captures keep still count every
// report.
void OnReport(const char* text) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().lines.emplace_back(text ? text : "");
}

int OnBox(HWND__*, const char* text, const char* caption, unsigned type) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().boxes.push_back({text ? text : "", caption ? caption : "", type});
  return State().answer;
}

}  // namespace

void InstallHooks() {
  EngineFunc::SetReportHook(&OnReport);
  EngineFunc::SetMessageBoxHook(&OnBox);
}

// Marks the current end of the shared lines. If 5 lines exist now and 8 exist later, Lines returns
// the last 3.
ReportCapture::ReportCapture() {
  std::lock_guard<std::mutex> hold(State().lock);
  m_start = State().lines.size();
}

std::vector<std::string> ReportCapture::Lines() const {
  std::lock_guard<std::mutex> hold(State().lock);
  // When nothing has been reported since the mark, the result is an empty list.
  if (m_start >= State().lines.size()) return {};
  return std::vector<std::string>(State().lines.begin() + static_cast<long>(m_start), State().lines.end());
}

bool ReportCapture::Contains(const std::string& part) const {
  for (const std::string& line : Lines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

void ReportCapture::Clear() {
  std::lock_guard<std::mutex> hold(State().lock);
  m_start = State().lines.size();
}

std::vector<ShownBox> ShownBoxes() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().boxes;
}

void ClearShownBoxes() {
  std::lock_guard<std::mutex> hold(State().lock);
  State().boxes.clear();
}

void SetBoxAnswer(int answer) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().answer = answer;
}

// done is checked before any wait, so a condition that is already true returns at once. Otherwise
// each round pumps messages and then pauses for at most 20 ms, and the last pause shrinks so the
// wait ends at the timeout.
testing::AssertionResult WaitFor(const std::string& what, const std::function<bool()>& done,
                                 unsigned long timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return testing::AssertionSuccess();
    const DWORD waited = GetTickCount() - start;
    if (waited >= timeoutMs)
      return testing::AssertionFailure() << "waited " << waited / 1000.0 << " s for " << what;
    MSG msg;
    bool quit = false;
    while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      quit = msg.message == WM_QUIT;
      if (quit) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // left for the loop it was meant for
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    // waited is below timeoutMs here, so the subtraction cannot wrap around.
    const DWORD pause = std::min<DWORD>(20, timeoutMs - waited);
    // After a WM_QUIT the pause is a plain Sleep rather than a wait on the queue that still holds
    // it.
    if (quit)
      Sleep(pause);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, pause, QS_ALLINPUT);
  }
}

// When ZARN_FIXTURES is unset the folder is empty, so FixturePath gives a path that starts with
// "/".
std::string FixtureDir() {
  const char* dir = getenv("ZARN_FIXTURES");
  std::string unixPath = dir ? dir : "";
  // Unix paths reach the Windows side through drive Z:.
  if (!unixPath.empty() && unixPath[0] == '/') return "Z:" + unixPath;
  return unixPath;
}

std::string FixturePath(const std::string& name) { return FixtureDir() + "/" + name; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

// Replaces any content. Returns false when the open fails, when fewer bytes are written, or when
// the close fails.
bool WriteFileBytes(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {
// Another second each time: the ini functions take a file whose time they
// saw before for the content they read then.
FILETIME g_oldWriteTime = {0, 0x01C0F000};  // 2001
}  // namespace

// Each call first moves the shared time on by one second (10,000,000 ticks of 100 ns), so
// HasOldWriteTime matches only the file set last.
bool SetOldWriteTime(const std::string& path) {
  ULARGE_INTEGER t = {{g_oldWriteTime.dwLowDateTime, g_oldWriteTime.dwHighDateTime}};
  t.QuadPart += 10000000;
  g_oldWriteTime = {t.LowPart, t.HighPart};
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(h, nullptr, nullptr, &g_oldWriteTime) != FALSE;
  CloseHandle(h);
  return ok;
}

bool HasOldWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
         CompareFileTime(&data.ftLastWriteTime, &g_oldWriteTime) == 0;
}

// Removes children depth first and clears their attributes so read-only files can go. A directory
// reparse point is not followed: RemoveDirectoryA removes it after DeleteFileA fails.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((path + "/*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else {
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(child.c_str())) RemoveDirectoryA(child.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

// Overwrites files that already exist under to, and reports no copy failure.
void CopyTree(const std::string& from, const std::string& to) {
  CreateDirectoryA(to.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CopyTree(from + "\\" + name, to + "\\" + name);
    else
      CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Kernel plus user time of the calling thread, in ms, and 0 when the times cannot be read.
double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns ticks
}

// Writes two upper-case digits per byte, separated by spaces: bytes 0x0A 0xFF give "0A FF".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Ids from one snapshot of all threads, so threads that start or end afterwards are not reflected.
std::set<unsigned long> ThreadsOfThisProcess() {
  std::set<unsigned long> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {sizeof(entry)};
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}

}  // namespace testsupport
