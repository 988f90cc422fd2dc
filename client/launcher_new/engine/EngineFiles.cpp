#include "EngineFiles.h"

#include <windows.h>
#include <process.h>

#include <algorithm>
#include <memory>
#include <new>

#include "common/EngineFun/Helper.h"

[[nodiscard]] bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

[[nodiscard]] bool DeleteFileWritable(const std::string& path) { return EngineFunc::EngineFunc_RemoveFile(path.c_str()); }

[[nodiscard]] bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string* bytes) {
  bytes->clear();
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes)
    return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 24)), got = 0;
    if (!ReadFile(file.Get(), &(*bytes)[done], want, &got, nullptr) || got == 0) {
      bytes->clear();
      return false;
    }
    done += got;
  }
  return true;
}

[[nodiscard]] bool CurrentFolder(std::string* folder) {
  char buffer[MAX_PATH] = {};
  DWORD n = GetCurrentDirectoryA(sizeof(buffer), buffer);
  if (n == 0 || n >= sizeof(buffer)) return false;  // n is then the size it would need
  *folder = buffer;
  return true;
}

namespace {

struct WorkerStart {
  WorkerProc proc;
  void* arg;
};

// Out of memory anywhere in a worker ends that worker with a report, not
// the launcher: nothing above a thread's body could catch it.
unsigned __stdcall GuardedWorker(void* p) {
  const WorkerStart start = *static_cast<WorkerStart*>(p);
  delete static_cast<WorkerStart*>(p);
  try {
    return start.proc(start.arg);
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"内存不足\"");
    return 1;
  }
}

}  // namespace

[[nodiscard]] bool StartWorker(WorkerProc proc, void* arg, std::vector<ScopedHandle>* threads) {
  // The handle's place is made before the thread: a worker that started is
  // always waited for, never left running on its caller's unwound frame.
  std::unique_ptr<WorkerStart> start(new (std::nothrow) WorkerStart{proc, arg});
  bool placed = false;
  if (start) {
    try {
      threads->emplace_back();
      placed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  const uintptr_t h = placed ? _beginthreadex(nullptr, 0, &GuardedWorker, start.get(), 0, nullptr) : 0;
  if (h == 0) {
    if (placed) threads->pop_back();
    ENGINE_REPORT("false&&\"启动线程失败\"");
    return false;
  }
  start.release();  // the worker's now
  threads->back().Reset(reinterpret_cast<HANDLE>(h));
  return true;
}

void WaitForWorkers(const std::vector<ScopedHandle>& threads) {
  std::vector<HANDLE> handles;
  for (const ScopedHandle& h : threads) handles.push_back(h.Get());
  for (size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
    DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
    WaitForMultipleObjects(count, &handles[first], TRUE, INFINITE);
  }
}
