/*
 * Formats reports into 4096-byte stack buffers and hands finished lines to EmitReport. It also
 * supplies string, memory and file helpers that check their pointers with IsBadReadPtr, and that
 * report a bad range and refuse it rather than touch it. DebugPrint, ReportError and Sprintf all
 * format through FormatOrReport, so text that would overflow the buffer is replaced by an overflow
 * report. ReportError wraps its message through Sprintf, which copies through StrNcpy, so a
 * failure at any layer leaves either nothing emitted or a shorter fallback line.
 */
#include "Helper.h"

#include <windows.h>
#include <intrin.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ReportSink.h"
#include "afx/AfxScoped.h"
#include "common/StrUtil.h"

namespace EngineFunc {

// Its arguments are the file, the line and the expression text, in that order, as ENGINE_ASSERT,
// ENGINE_REPORT and ReportOverflow pass them.
const char* const kAssertFormat = "%s(%d) 有断言错误,断言信息:%s";

namespace {

const size_t kReportBuffer = 4096;

// A bounded print into the report buffer; false when the text would not fit
// with its terminator (4096 characters or more) or formatting failed.
[[nodiscard]] bool FormatReport(char (&buffer)[kReportBuffer], const char* format, va_list args) {
  int n = vsnprintf(buffer, kReportBuffer, format, args);
  // vsnprintf returns the full length the text needed: 4095 characters fit with the terminator,
  // 4096 do not, and a negative value is a formatting error.
  return n >= 0 && static_cast<size_t>(n) < kReportBuffer;
}

[[nodiscard]] bool BadRange(const void* p, size_t count) { return IsBadReadPtr(p, count) != FALSE; }

// The report names this file and the line it is given, not the caller's position.
void ReportOverflow(int line) { EngineFunc_DebugPrint(1, kAssertFormat, __FILE__, line, "false&&\"有错误\""); }

// An overlong text is never output; only the overflow report is.
[[nodiscard]] bool FormatOrReport(char (&buffer)[kReportBuffer], const char* format, va_list args) {
  if (FormatReport(buffer, format, args)) return true;
  ReportOverflow(__LINE__);
  return false;
}

}  // namespace

int EngineFunc_DebugPrint(int showBox, const char* format, ...) {
  // A null format is ignored; the result is 0 in every case.
  if (format == nullptr) return 0;
  char buffer[kReportBuffer];
  va_list args;
  va_start(args, format);
  bool fits = FormatOrReport(buffer, format, args);
  va_end(args);
  if (fits) EmitReport(showBox, buffer);
  return 0;
}

void EngineFunc_ReportError(int showBox, const char* file, int line, const char* format, ...) {
  if (format == nullptr) return;
  char buffer[kReportBuffer];
  va_list args;
  va_start(args, format);
  bool fits = FormatOrReport(buffer, format, args);
  va_end(args);
  if (!fits) return;
  // EngineFunc_Sprintf formats into its own buffer first, so the message may
  // be an argument of its own destination.
  if (EngineFunc_Sprintf(buffer, kReportBuffer - 1, "有断言错误,断言信息:%s文件的%d行。信息:%s",
                         file ? file : "", line, buffer) != 1) {
    // When the wrapped line did not fit or failed, a shorter line with only the file and line
    // replaces it.
    EngineFunc_Sprintf(buffer, kReportBuffer - 1, "有断言错误,断言信息:OutputDebugAssert使用失败:%s文件的%d行",
                       file ? file : "", line);
  }
  // A copy that failed leaves buffer zero-filled, and an empty line is not emitted.
  if (buffer[0] != '\0') EmitReport(showBox, buffer);
}

char* EngineFunc_StrNcpy(char* dest, size_t destSize, const char* src, const char* file, int line) {
  // Without a file there is no position to report, so a null file returns null silently.
  if (file == nullptr) return nullptr;
  if (dest == nullptr || src == nullptr) {
    EngineFunc_ReportError(1, file, line, "EngineFunc::EngineFunc_StrNcpy error, src or dst is null");
    return nullptr;
  }
  if (BadRange(dest, destSize)) {
    EngineFunc_ReportError(1, file, line, "EngineFunc::EngineFunc_StrNcpy error");
    return nullptr;
  }
  // strnlen stops at destSize. With destSize 4, "abc" gives 3 and is copied; "abcd" gives 4, which
  // leaves no room for the terminator, so the copy fails.
  size_t length = strnlen(src, destSize);
  // Zeroing comes before the length check, so every failure after it leaves dest all zeros.
  EngineFunc_MemZero(dest, destSize);
  if (length == destSize) {
    // A source containing '%' is left out of the report text.
    if (strchr(src, '%') == nullptr)
      EngineFunc_ReportError(1, file, line, "EngineFunc::EngineFunc_StrNcpy error:源信息:%s,目标长度:%d", src,
                             static_cast<int>(destSize));
    else
      EngineFunc_ReportError(1, file, line, "EngineFunc::EngineFunc_StrNcpy error");
    return nullptr;
  }
  if (BadRange(src, length)) {
    ENGINE_REPORT("!IsBadReadPtr( strSource, nSource)");
    return nullptr;  // never copy from a range known to be bad
  }
  memcpy(dest, src, length);
  dest[length] = '\0';
  return dest;
}

void EngineFunc_MemCpy(void* dest, const void* src, size_t count) {
  // A null pointer or a zero count is a silent no-op.
  if (dest == nullptr || src == nullptr || count == 0) return;
  bool bad = false;
  // Both ranges are checked before returning, so each bad one gets its own report.
  if (BadRange(dest, count)) {
    ENGINE_REPORT("!IsBadReadPtr( pDest, usnCount)");
    bad = true;
  }
  if (BadRange(src, count)) {
    ENGINE_REPORT("!IsBadReadPtr( pSoures, usnCount)");
    bad = true;
  }
  if (bad) return;
  // memmove, so overlapping ranges copy correctly.
  memmove(dest, src, count);
}

void* EngineFunc_MemZero(void* dest, size_t count) {
  if (dest == nullptr) return nullptr;
  if (BadRange(dest, count)) {
    ENGINE_REPORT("!IsBadReadPtr( dest, count)");
    return dest;
  }
  memset(dest, 0, count);
  return dest;
}

int EngineFunc_Sprintf(char* dest, size_t destSize, const char* format, ...) {
  // The limit keeps destSize below the internal buffer. Such a call is reported and gets -1; the
  // other failures give 0, and success gives 1.
  if (destSize >= kReportBuffer) {
    ENGINE_REPORT("false");
    return -1;
  }
  char buffer[kReportBuffer] = {};
  va_list args;
  va_start(args, format);
  bool fits = format != nullptr && FormatOrReport(buffer, format, args);
  va_end(args);
  if (!fits) return 0;
  // A null dest skips this check and is reported by StrNcpy instead.
  if (dest != nullptr && BadRange(dest, destSize)) {
    ENGINE_REPORT("!IsBadReadPtr( buffer, sizeOfBuffer)");
    return 0;
  }
  // A text that does not fit leaves dest zero-filled; that is a failure.
  return EngineFunc_StrNcpy(dest, destSize, buffer, __FILE__, __LINE__) != nullptr ? 1 : 0;
}

int EngineFunc_StrCmp(const char* a, const char* b) {
  // Either pointer null gives -1, even when both are.
  if (a == nullptr || b == nullptr) return -1;
  return strcmp(a, b);
}

int EngineFunc_StrLower(char* str, size_t count) {
  if (str == nullptr) return -1;
  if (BadRange(str, count)) {
    ENGINE_REPORT("!IsBadReadPtr( str, numberOfElements)");
    return -1;
  }
  for (size_t i = 0; i < count; ++i)
    if (str[i] >= 'A' && str[i] <= 'Z') str[i] = static_cast<char>(str[i] + 32);
  return 1;
}

int EngineFunc_I64ToA(char* buffer, size_t bufferSize, int64_t value) {
  if (buffer == nullptr) return -1;
  // A null buffer gives -1 and an empty one EINVAL, and neither is written.
  if (bufferSize == 0) return EINVAL;
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude has no int64_t form.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  // Digits come least significant first: -305 gives "503-" with n at 4, so the buffer needs 5
  // bytes before the reversal below writes "-305".
  if (static_cast<size_t>(n) + 1 > bufferSize) {
    buffer[0] = '\0';
    return ERANGE;
  }
  for (int i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = '\0';
  return 0;
}

uint64_t EngineFunc_UniqueID() {
  uint64_t seconds = static_cast<uint64_t>(time(nullptr));
  // Seconds since the epoch, shifted left by 31 and OR'd with the low 32 bits of the processor's
  // timestamp counter.
  return (seconds << 31) | static_cast<uint32_t>(__rdtsc());
}

std::string EngineFunc_ConvertSlash(std::string path) {
  StrUtil::ReplaceAll(path, "\\", "/");
  StrUtil::ToLower(path);
  return path;
}

int EngineFunc_DeleteFile(const char* path) {
  if (path == nullptr) {
    ENGINE_REPORT("false&&\"文件名为空\"");
    return 0;
  }
  // A path with no file gives -1 without an attempt to delete; the attribute reset lets a
  // read-only file be deleted too.
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return -1;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path) ? 0 : -1;
}

[[nodiscard]] bool EngineFunc_RemoveFile(const char* path) {
  // A failed delete still counts as removed when the file is gone by the time it is checked again.
  return path != nullptr && (EngineFunc_DeleteFile(path) == 0 || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES);
}

[[nodiscard]] bool EngineFunc_ReplaceFile(const char* side, const char* target) {
  if (side == nullptr || target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  {
    // Flushing needs a handle that may write.
    afx::ScopedHandle h(CreateFileA(side, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The handle closes at the end of this block, before the rename; a side file that cannot be
    // opened for writing or flushed is left in place.
    if (!h || !FlushFileBuffers(h.Get())) return false;
  }
  return MoveFileExA(side, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace EngineFunc
