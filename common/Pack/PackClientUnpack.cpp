/*
 * Unpacks LZMA images into a new[] buffer, a string, or a target file. DeclaredSize checks the
 * header and bounds the declared size before any allocation, and Decode requires exactly that many
 * output bytes. DecompressBuffer and UnpackImage each run these two steps in order. UnpackFileTo
 * reads the packed file whole, unpacks it through UnpackImage and moves a complete side copy onto
 * the target.
 */
#include "PackClientUnpack.h"

#include <cstring>
#include <new>
#include <string>

#include "FilePackIndexMgr.h"
#include "Lzma.h"
#include "PackFileIo.h"
#include "common/EngineFun/Helper.h"

namespace PackClient {
namespace {

const size_t kHeader = 9;  // properties + u32 size

// The size the image declares, when it may be unpacked at all.
[[nodiscard]] bool DeclaredSize(const uint8_t* image, size_t length, uint32_t maxUnpacked, uint32_t* unpacked) {
  if (image == nullptr) {
    ENGINE_REPORT("false&&\"数据为空\"");
    return false;
  }
  if (length < kHeader) {
    ENGINE_REPORT("false&&\"解压缩失败\"");
    return false;
  }
  // The size sits at offset 5, after the properties, and is copied in host byte order.
  memcpy(unpacked, image + 5, 4);
  if (*unpacked > maxUnpacked) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "解压长度超过上限:%u > %u", *unpacked,
                                       maxUnpacked);
    return false;
  }
  // Refuses a size the remaining stream could not expand to, before anything is allocated.
  if (*unpacked > Lzma_MaxUnpackedSize(length - kHeader)) {
    ENGINE_REPORT("false&&\"解压缩失败\"");
    return false;
  }
  return true;
}

// The decoder is deterministic: a stream that failed once fails again.
[[nodiscard]] bool Decode(const uint8_t* image, size_t length, uint8_t* out, uint32_t unpacked) {
  size_t destLength = unpacked;
  size_t srcLength = length - kHeader;
  // Success also needs the output length to equal the declared size exactly.
  if (Lzma_Uncompress(out, &destLength, image + kHeader, &srcLength, image) && destLength == unpacked) return true;
  ENGINE_REPORT("false&&\"解压缩失败\"");
  return false;
}

}  // namespace

uint8_t* DecompressBuffer(const uint8_t* image, int* length, uint32_t maxUnpacked) {
  uint32_t unpacked = 0;
  // A null length is treated like a null image and is reported as empty data.
  if (length == nullptr) image = nullptr;
  const size_t size = length != nullptr && *length > 0 ? static_cast<size_t>(*length) : 0;
  if (!DeclaredSize(image, size, maxUnpacked, &unpacked)) return nullptr;
  // The extra byte holds the terminating zero; the size was already bounded by maxUnpacked.
  uint8_t* out = new (std::nothrow) uint8_t[static_cast<size_t>(unpacked) + 1];
  if (out == nullptr) {
    ENGINE_REPORT("false&&\"内存不足\"");
    return nullptr;
  }
  if (!Decode(image, size, out, unpacked)) {
    delete[] out;
    return nullptr;
  }
  out[unpacked] = 0;
  *length = static_cast<int>(unpacked);
  return out;
}

[[nodiscard]] UnpackResult UnpackImage(const uint8_t* image, size_t length, uint32_t maxUnpacked, std::string* out) {
  out->clear();
  uint32_t unpacked = 0;
  if (!DeclaredSize(image, length, maxUnpacked, &unpacked)) return UnpackResult::kBadImage;
  try {
    out->assign(unpacked, '\0');
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"内存不足\"");
    return UnpackResult::kNoMemory;
  }
  uint8_t scratch = 0;  // a stream of nothing still decodes
  // The string's first byte is used only when it has one; a zero-size image decodes into the
  // scratch byte.
  if (Decode(image, length, unpacked ? reinterpret_cast<uint8_t*>(&(*out)[0]) : &scratch, unpacked))
    return UnpackResult::kDone;
  out->clear();
  return UnpackResult::kBadImage;
}

[[nodiscard]] UnpackResult UnpackFileTo(const char* packedPath, const char* target) {
  if (packedPath == nullptr || target == nullptr) return UnpackResult::kBadImage;
  std::string packed;
  if (!FilePack::CFilePackIndexMgr::ReadWholeFile(packedPath, &packed, false, 0)) return UnpackResult::kBadImage;
  if (packed.empty()) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "文件长度为0");
    (void)EngineFunc::EngineFunc_DeleteFile(packedPath);  // refused either way; one that stays is refused again
    return UnpackResult::kBadImage;
  }
  std::string plain;
  const UnpackResult unpacked = UnpackImage(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                                            kMaxUnpackedImage, &plain);
  // kBadImage and kNoMemory from UnpackImage pass through unchanged.
  if (unpacked != UnpackResult::kDone) return unpacked;

  // Write beside the target and swap only a complete copy.
  std::string fresh = std::string(target) + "_new";
  bool ok = FilePack::WriteFileChecked(fresh.c_str(), plain.data(), plain.size());
  // One file means a single rename with no journal; when called in place, the target is the packed
  // file itself.
  ok = ok && FilePack::ReplaceFiles({{fresh, target}});
  if (!ok) {
    DeleteFileA(fresh.c_str());
    ENGINE_REPORT("false&&\"写入文件失败\"");
  }
  return ok ? UnpackResult::kDone : UnpackResult::kWriteFailed;
}

// Any result other than kDone, including kNoMemory, counts as failure.
[[nodiscard]] bool UnpackFileInPlace(const char* path) { return UnpackFileTo(path, path) == UnpackResult::kDone; }

}  // namespace PackClient
