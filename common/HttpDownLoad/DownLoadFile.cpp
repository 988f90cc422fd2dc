/*
 * Wraps a CFile for the downloaders' side file so that no call throws: each CFile call runs
 * through NoThrow, which turns a CFileException into false and counts the disk-full ones. Write
 * asks a process-wide hook before writing, and a refusal counts as a no-space write, so tests can
 * act out a full disk. Free helpers read a file's length, put a finished file in the place of its
 * target, name a target's part and temp side files, and remove both side files.
 */
#include "DownLoadFile.h"

#include <atomic>

#include "common/EngineFun/Helper.h"

namespace {
// A function-local static, so the hook exists before any caller sets it, whatever the order of
// static initialization.
std::atomic<DownLoadWriteHook>& WriteHook() {
  static std::atomic<DownLoadWriteHook> hook{nullptr};
  return hook;
}

// Only grows; a caller reads it twice and compares the two values.
std::atomic<uint32_t> g_noSpaceWrites{0};

// Runs CFile calls; false when one throws.
template <class Call>
[[nodiscard]] bool NoThrow(Call call) {
  try {
    call();
    return true;
  } catch (CFileException* e) {
    // Only the disk-full cause is counted; any other failure returns false and leaves the counter
    // alone.
    if (e->m_cause == CFileException::diskFull) ++g_noSpaceWrites;
    e->Delete();
    return false;
  }
}

}  // namespace

DownLoadWriteHook SetDownLoadWriteHook(DownLoadWriteHook hook) { return WriteHook().exchange(hook); }

uint32_t DownLoadNoSpaceWrites() { return g_noSpaceWrites.load(); }

bool CDownLoadFile::Open(const char* path, DWORD& error) {
  Close();
  CFileException ex;
  // modeCreate with modeNoTruncate keeps an existing file's bytes, so a resume can continue it;
  // shareDenyWrite still lets others read it.
  if (!m_file.Open(path, CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareDenyWrite |
                             CFile::typeBinary,
                   &ex)) {
    error = static_cast<DWORD>(ex.m_lOsError);
    return false;
  }
  error = 0;
  return true;
}

bool CDownLoadFile::SeekToEnd() {
  return NoThrow([&] { m_file.SeekToEnd(); });
}

bool CDownLoadFile::Truncate(uint64_t length) {
  return NoThrow([&] {
    m_file.SetLength(length);
    // The seek puts the next write at the cut: with length 4096 the next byte written lands at
    // offset 4096.
    m_file.Seek(static_cast<int64_t>(length), CFile::begin);
  });
}

uint64_t CDownLoadFile::Length() const {
  uint64_t length = 0;
  (void)NoThrow([&] { length = m_file.GetLength(); });  // unreadable: 0, which no resume trusts
  return length;
}

bool CDownLoadFile::Write(const void* data, uint32_t count) {
  DownLoadWriteHook hook = WriteHook().load();
  bool refused = false;
  bool ok = NoThrow([&] {
    // The hook sees the path, the current position and the count before anything is written; a
    // refusal writes no bytes.
    refused = hook && hook(m_file.GetFilePath(), m_file.GetPosition(), count);
    if (!refused) m_file.Write(data, count);
  });
  // Counted here, outside NoThrow, so that a refusal adds one, just as a disk-full exception does.
  if (refused) ++g_noSpaceWrites;
  return ok && !refused;
}

int64_t DownLoadFileLength(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

[[nodiscard]] bool DownLoadReplaceFile(const char* from, const char* target) {
  SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);  // a read-only target would refuse the replace
  SetFileAttributesA(from, FILE_ATTRIBUTE_NORMAL);
  return EngineFunc::EngineFunc_ReplaceFile(from, target);
}

CString DownLoadPartFile(const char* target) {
  CString part;
  part.Format("%s_%d", target, 0);  // the one part a download is cut into
  return part;
}

CString DownLoadTempFile(const char* target) { return CString(target) + ".temp"; }

void RemovePartialDownloads(const std::string& target) {
  // Attributes are cleared first so that a read-only side file can still be deleted; a side file
  // that does not exist only makes both calls fail.
  for (const CString& side : {DownLoadPartFile(target.c_str()), DownLoadTempFile(target.c_str())}) {
    SetFileAttributesA(side, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(side);
  }
}
