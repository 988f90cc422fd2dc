// Unpacking a launcher package over the program on disk.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <new>

#include "LauncherPack.h"
#include "afx/AfxFile.h"
#include "common/EngineFun/Helper.h"

namespace {

// The launcher that started the updater may still be ending and hold its file.
const DWORD kReplaceWaitMs = 3000;
// Together with kReplaceWaitMs this gives about 30 tries to replace a program whose file is still
// held.
const DWORD kReplacePollMs = 100;
const uint32_t kBlock = 1u << 20;  // read and written a block at a time

// A function-local atomic exists before first use, and each write loads it once so one side file
// sees one hook throughout.
std::atomic<LauncherPackWriteHook>& WriteHook() {
  static std::atomic<LauncherPackWriteHook> hook{nullptr};
  return hook;
}

[[nodiscard]] LauncherPackResult ReadPackage(const char* path, std::unique_ptr<uint8_t[]>* data, size_t* size) {
  CFile file;
  // shareDenyWrite keeps others from writing while the package is read; MFC reports read errors by
  // throwing CFileException, caught below.
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return LAUNCHERPACK_OPEN_FAILED;
  try {
    uint64_t length = file.GetLength();
    if (!LauncherPackLengthOk(length)) return LAUNCHERPACK_BAD_LENGTH;
    data->reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (*data == nullptr) {
      ENGINE_REPORT("false&&\"内存不足\"");
      return LAUNCHERPACK_NO_MEMORY;
    }
    uint64_t done = 0;
    // Reads end at the first zero-length read, and anything short of the full length counts as an
    // open failure.
    while (done < length) {
      UINT got = file.Read(data->get() + done, static_cast<UINT>(std::min<uint64_t>(length - done, kBlock)));
      if (got == 0) break;
      done += got;
    }
    if (done != length) return LAUNCHERPACK_OPEN_FAILED;
    *size = static_cast<size_t>(length);
    return LAUNCHERPACK_OK;
  } catch (CFileException* e) {
    e->Delete();
    return LAUNCHERPACK_OPEN_FAILED;
  }
}

[[nodiscard]] bool WriteSideFile(const std::string& side, const uint8_t* data, size_t count) {
  LauncherPackWriteHook hook = WriteHook().load();
  SetFileAttributesA(side.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only leftover of an earlier run
  CFile file;
  CFileException openError;
  // modeCreate truncates a side file left by an earlier run; clearing its attributes first keeps a
  // read-only leftover from failing the open.
  if (!file.Open(side.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary,
                 &openError)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "写入文件失败:%s,错误代码%ld", side.c_str(),
                                       openError.m_lOsError);
    return false;
  }
  try {
    for (size_t done = 0; done < count;) {
      uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(count - done, kBlock));
      // The hook fails the write through the same exception path a real full disk would take.
      if (hook != nullptr && hook(side.c_str(), done, chunk))
        throw new CFileException(CFileException::diskFull, ERROR_DISK_FULL, side.c_str());
      file.Write(data + done, chunk);
      done += chunk;
    }
    // Flush and Close sit inside the try so their errors are caught and reported, and true means
    // the bytes reached the file.
    file.Flush();
    file.Close();
    return true;
  } catch (CFileException* e) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "写入文件失败:%s,错误代码%ld", side.c_str(),
                                       e->m_lOsError);
    e->Delete();
    return false;
  }
}

[[nodiscard]] bool ReplaceProgram(const std::string& side, const char* dest) {
  // Clearing the attributes keeps a read-only program from blocking the replace.
  SetFileAttributesA(dest, FILE_ATTRIBUTE_NORMAL);
  DWORD start = GetTickCount();
  for (;;) {
    if (EngineFunc::EngineFunc_ReplaceFile(side.c_str(), dest)) return true;
    DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    // Only sharing, access and lock errors are retried; any other error fails at once. The
    // unsigned tick difference stays right across a GetTickCount wrap.
    if (!held || GetTickCount() - start >= kReplaceWaitMs) {
      EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "替换文件失败:%s,错误代码%lu", dest, error);
      return false;
    }
    Sleep(kReplacePollMs);
  }
}

}  // namespace

// exchange installs the new hook and hands back the old one in one step, so a test can restore it.
LauncherPackWriteHook SetLauncherPackWriteHook(LauncherPackWriteHook hook) { return WriteHook().exchange(hook); }

std::string LauncherPackSidePath(const std::string& dest) {
  size_t slash = dest.find_last_of("/\\");
  size_t dot = dest.rfind('.');
  // Example: "C:\app\run.exe" gives "C:\app\run_new.exe", while "C:\v1.2\run" has its dot inside a
  // directory and gives "C:\v1.2\run_new".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return dest + "_new";
  return dest.substr(0, dot) + "_new" + dest.substr(dot);
}

[[nodiscard]] LauncherPackResult UnpackLauncherPack(const char* source, const char* dest, std::string* version,
                                      LauncherPackAccept accept, void* context) {
  // This sets the C locale for the whole process, and the setting stays after the call returns.
  setlocale(LC_ALL, "Chinese-simplified");
  if (source == nullptr || dest == nullptr) return LAUNCHERPACK_OPEN_FAILED;
  std::unique_ptr<uint8_t[]> package;
  size_t size = 0;
  LauncherPackResult rc = ReadPackage(source, &package, &size);
  if (rc != LAUNCHERPACK_OK) return rc;
  LauncherPackHeader header;
  rc = ReadLauncherPackHeader(package.get(), size, &header);
  // On a bad length the header fields were never filled, so the version is left untouched; a bad
  // header still sets the version when it is finite.
  if (rc == LAUNCHERPACK_BAD_LENGTH) return rc;
  if (version != nullptr && std::isfinite(header.version)) *version = LauncherPackVersionText(header.version);
  if (rc != LAUNCHERPACK_OK) return rc;
  if (accept != nullptr && !accept(LauncherPackVersionText(header.version), context)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "版本号错误:%s",
                                       LauncherPackVersionText(header.version).c_str());
    return LAUNCHERPACK_REFUSED;
  }

  std::unique_ptr<uint8_t[]> program;
  rc = DecodeLauncherPack(package.get(), size, header, &program);
  if (rc != LAUNCHERPACK_OK) return rc;
  package.reset();

  std::string side = LauncherPackSidePath(dest);
  // The last unpacked byte is dropped; the header check keeps unpackedSize at least 2, so at least
  // one byte is written.
  if (!WriteSideFile(side, program.get(), header.unpackedSize - 1)) {
    rc = LAUNCHERPACK_WRITE_FAILED;
  } else if (!ReplaceProgram(side, dest)) {
    rc = LAUNCHERPACK_REPLACE_FAILED;
  }
  // On any failure the side file is removed, and dest is left as it was, because the replace
  // either never ran or did not succeed.
  if (rc != LAUNCHERPACK_OK) {
    SetFileAttributesA(side.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(side.c_str());
  }
  return rc;
}
