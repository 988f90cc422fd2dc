/*
 * Checks and decodes launcher packages held whole in memory. The length check runs first, then the
 * header is read field by field from fixed offsets, and its unpacked size is bounded before
 * anything is allocated for decoding. Decoding unpacks into a buffer one byte larger than the
 * declared size and succeeds only when the stream yields exactly that size.
 */
#include "LauncherPack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/EngineFun/Helper.h"
#include "common/Pack/Lzma.h"

[[nodiscard]] bool LauncherPackLengthOk(uint64_t size) {
  // Example: a 13-byte file holds only a header and is rejected; 14 bytes give a one-byte stream
  // and pass this check.
  if (size > kLauncherPackHeaderSize && size <= kMaxLauncherPackFile) return true;
  ENGINE_REPORT("false&&\"error: 文件长度错误\"");
  return false;
}

[[nodiscard]] LauncherPackResult ReadLauncherPackHeader(const uint8_t* package, size_t size, LauncherPackHeader* header) {
  if (package == nullptr || !LauncherPackLengthOk(size)) return LAUNCHERPACK_BAD_LENGTH;
  // Fields are copied from unaligned offsets as the host's byte order, and they are filled before
  // the checks below so a caller can still read the version on LAUNCHERPACK_BAD_HEADER.
  memcpy(&header->version, package, 4);
  memcpy(header->props, package + 4, sizeof(header->props));
  memcpy(&header->unpackedSize, package + 9, 4);
  // The program is every byte but the last, so fewer than two leave nothing;
  // nor is anything allocated for more than the stream can unpack to.
  if (header->unpackedSize < 2 || header->unpackedSize > kMaxLauncherPackUnpacked ||
      header->unpackedSize > Lzma_MaxUnpackedSize(size - kLauncherPackHeaderSize)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "解压长度错误:%u", header->unpackedSize);
    return LAUNCHERPACK_BAD_HEADER;
  }
  // A NaN or infinite version is refused, so LauncherPackVersionText never formats one.
  if (!std::isfinite(header->version)) {
    ENGINE_REPORT("false&&\"版本号错误\"");
    return LAUNCHERPACK_BAD_HEADER;
  }
  return LAUNCHERPACK_OK;
}

std::string LauncherPackVersionText(float version) {
  char text[64];
  // Example: 1.25 becomes "1.250".
  snprintf(text, sizeof(text), "%.3f", static_cast<double>(version));
  return text;
}

[[nodiscard]] LauncherPackResult DecodeLauncherPack(const uint8_t* package, size_t size, const LauncherPackHeader& header,
                                      std::unique_ptr<uint8_t[]>* program) {
  // The extra byte holds the 0 written after the output.
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(header.unpackedSize) + 1]);
  if (out == nullptr) {
    ENGINE_REPORT("false&&\"内存不足\"");
    return LAUNCHERPACK_NO_MEMORY;
  }
  // produced goes in as the room available and comes back as the bytes the stream actually gave.
  size_t produced = header.unpackedSize;
  size_t streamLength = size - kLauncherPackHeaderSize;
  // A stream that ends early, or ends with its mark before the declared
  // size, would leave a cut program.
  if (!Lzma_Uncompress(out.get(), &produced, package + kLauncherPackHeaderSize, &streamLength, header.props) ||
      produced != header.unpackedSize) {
    ENGINE_REPORT("false&&\"解压缩失败\"");
    return LAUNCHERPACK_DECODE_FAILED;
  }
  out[produced] = 0;
  *program = std::move(out);
  return LAUNCHERPACK_OK;
}

[[nodiscard]] bool UnpackSingleFilePack(const char* source, const char* dest, std::string* version) {
  // Without an accept function every version is taken, and each failure code collapses to false.
  return UnpackLauncherPack(source, dest, version) == LAUNCHERPACK_OK;
}
