/*
 * Converts between pack bytes and records. An index file is a 9-byte head (the image length, then
 * the LZMA properties) followed by an LZMA stream. That stream unpacks to an image: a header plus
 * fixed-size records, each masked with kRecordKey. Readers go from file to image with
 * UnpackIndexFileBytes, then from image to records with a Parse function, and every record has its
 * length and name termination checked before visit sees it. Writers build an image with
 * AppendIndexHeader and AppendMaskedRecord, then pack it with PackIndexFileBytes.
 */
#include "PackFormat.h"

#include <cstring>
#include <new>

#include "Lzma.h"
#include "common/CRC32.h"
#include "common/EngineFun/Helper.h"
#include "common/StrUtil.h"

namespace FilePack {

std::string NormalizeKey(const char* path) { return EngineFunc::EngineFunc_ConvertSlash(path ? path : ""); }

// Every ".pkg1" in the path is removed, not only a trailing one, before normalising:
// "packs/a.pkg1" gives the normalised form of "packs/a".
std::string PackNameOfIndexPath(const char* indexPath) {
  std::string name = indexPath ? indexPath : "";
  StrUtil::ReplaceAll(name, ".pkg1", "");
  return NormalizeKey(name.c_str());
}

void XorBytes(uint8_t* data, size_t count, uint8_t key) {
  for (size_t i = 0; i < count; ++i) data[i] ^= key;
}

// XOR is its own inverse, so one call both masks and unmasks. Without maskWhole, only the first
// and last kMaskWindow bytes of the file are masked, and a file of 2 * kMaskWindow bytes or less
// is left as it is.
void MaskStoredBytes(uint8_t* data, size_t count, uint64_t pos, uint32_t fileSize, bool maskWhole) {
  if (maskWhole) {
    XorBytes(data, count, kDataKey);
    return;
  }
  if (fileSize <= 2 * kMaskWindow) return;
  // Only the head and tail windows that overlap [pos, pos + count) change.
  auto maskWindow = [&](uint64_t from, uint64_t to) {
    uint64_t first = from > pos ? from : pos, last = to < pos + count ? to : pos + count;
    for (uint64_t at = first; at < last; ++at) data[at - pos] ^= kDataKey;
  };
  maskWindow(0, kMaskWindow);
  maskWindow(fileSize - kMaskWindow, fileSize);
}

[[nodiscard]] bool NameTerminated(const char (&name)[256]) { return memchr(name, 0, sizeof(name)) != nullptr; }

namespace {

// Every name a record carries must end within its field: the micro index's
// file name becomes part of a download address.
[[nodiscard]] bool NamesTerminated(const PackIndexRecord& record) { return NameTerminated(record.name); }
[[nodiscard]] bool NamesTerminated(const MicroIndexRecord& record) {
  return NameTerminated(record.record.name) && NameTerminated(record.fileName);
}

// Shared by both index kinds; Record is PackIndexRecord or MicroIndexRecord.
template <typename Record>
[[nodiscard]] bool ParseImage(const uint8_t* image, size_t length, PackIndexHeader* header,
                const std::function<bool(const Record&)>& visit) {
  if (image == nullptr || header == nullptr) {
    ENGINE_REPORT("false&&\"数据为空\"");
    return false;
  }
  // A main image of 562 bytes is 10 header bytes plus 2 records of 276, so whole holds and count
  // must be 2; an image of 563 bytes fails. The header is copied only when it is present.
  const bool whole = length >= sizeof(PackIndexHeader) && (length - sizeof(PackIndexHeader)) % sizeof(Record) == 0;
  if (whole) memcpy(header, image, sizeof(PackIndexHeader));
  // The count must describe exactly the bytes present, or we would read past
  // the image (or silently drop records).
  if (!whole || header->count != (length - sizeof(PackIndexHeader)) / sizeof(Record)) {
    ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
    ENGINE_REPORT("false&&\"数据有问题\"");
    return false;
  }
  const uint8_t* at = image + sizeof(PackIndexHeader);
  // Each record is copied out before unmasking, so the image keeps its masked bytes. A visit that
  // returns false ends the parse with false.
  Record record;
  for (uint32_t i = 0; i < header->count; ++i, at += sizeof(Record)) {
    memcpy(&record, at, sizeof(Record));
    XorBytes(reinterpret_cast<uint8_t*>(&record), sizeof(Record), kRecordKey);
    if (!NamesTerminated(record)) {
      ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
      return false;
    }
    if (!visit(record)) return false;
  }
  return true;
}

}  // namespace

[[nodiscard]] bool ParsePackIndexImage(const uint8_t* image, size_t length, PackIndexHeader* header,
                         const std::function<bool(const PackIndexRecord&)>& visit) {
  return ParseImage<PackIndexRecord>(image, length, header, visit);
}

[[nodiscard]] bool ParseMicroIndexImage(const uint8_t* image, size_t length, PackIndexHeader* header,
                          const std::function<bool(const MicroIndexRecord&)>& visit) {
  return ParseImage<MicroIndexRecord>(image, length, header, visit);
}

void AppendIndexHeader(std::string& image, const PackIndexHeader& header) {
  image.append(reinterpret_cast<const char*>(&header), sizeof(header));
}

void AppendMaskedRecord(std::string& image, const void* record, size_t size) {
  size_t at = image.size();
  image.append(static_cast<const char*>(record), size);
  XorBytes(reinterpret_cast<uint8_t*>(&image[at]), size, kRecordKey);
}

std::string EmptyIndexImage(const char* indexPath) {
  PackIndexHeader header = {};
  // A new index is LZMA unless its normalised path contains "sound"; its count stays 0.
  header.lzma = NormalizeKey(indexPath).find("sound") == std::string::npos ? 1 : 0;
  std::string image;
  AppendIndexHeader(image, header);
  return image;
}

[[nodiscard]] bool UnpackIndexFileBytes(const uint8_t* file, size_t length, size_t maxImage, std::string* image) {
  if (file == nullptr || image == nullptr) {
    ENGINE_REPORT("false&&\"数据为空\"");
    return false;
  }
  uint32_t imageLength = 0;
  if (length >= kIndexFileHead) memcpy(&imageLength, file, 4);
  if (imageLength > maxImage) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "索引长度超过上限:%u > %u", imageLength,
                                       static_cast<unsigned>(maxImage));
    return false;
  }
  // A stream too short to unpack to the announced length is refused before the buffer is
  // allocated.
  if (length < kIndexFileHead ||
      imageLength > Lzma_MaxUnpackedSize(length - kIndexFileHead)) {
    ENGINE_REPORT("false&&\"解压失败\"");
    return false;
  }
  try {
    image->assign(imageLength, '\0');
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"内存不足\"");
    return false;
  }
  size_t destLength = imageLength;
  size_t srcLength = length - kIndexFileHead;
  // An empty image still gets a one-byte scratch target, so the decoder is never handed a null
  // pointer; it must then decode to exactly 0 bytes.
  uint8_t* dest = imageLength ? reinterpret_cast<uint8_t*>(&(*image)[0]) : nullptr;
  uint8_t scratch;
  if (!Lzma_Uncompress(dest ? dest : &scratch, &destLength, file + kIndexFileHead, &srcLength, file + 4) ||
      destLength != imageLength) {
    ENGINE_REPORT("false&&\"解压失败\"");
    image->clear();
    return false;
  }
  return true;
}

[[nodiscard]] bool PackIndexFileBytes(const uint8_t* image, size_t length, std::string* file) {
  // Nothing is written that a reader would refuse.
  if (image == nullptr || file == nullptr || length == 0 || length > kMaxMainImage) {
    ENGINE_REPORT("false&&\"压缩失败\"");
    return false;
  }
  // The buffer is at least twice the input and is later trimmed to the head plus the bytes the
  // encoder wrote. The properties go at offset 4 and must come to exactly kLzmaPropsSize bytes.
  size_t bound = Lzma_CompressBound(length);
  if (bound < 2 * length) bound = 2 * length;
  try {
    file->assign(kIndexFileHead + bound, '\0');
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"压缩失败\"");
    return false;
  }
  uint32_t imageLength = static_cast<uint32_t>(length);
  memcpy(&(*file)[0], &imageLength, 4);
  size_t destLength = bound, propsSize = kLzmaPropsSize;
  if (!Lzma_Compress(reinterpret_cast<uint8_t*>(&(*file)[kIndexFileHead]), &destLength, image, length,
                     reinterpret_cast<uint8_t*>(&(*file)[4]), &propsSize) ||
      propsSize != kLzmaPropsSize) {
    file->clear();
    return false;
  }
  file->resize(kIndexFileHead + destLength);
  return true;
}

[[nodiscard]] bool UnpackEntryBytes(const PackEntry& entry, const uint8_t* packed, uint8_t* out) {
  // An empty entry succeeds without reading packed or writing out. Otherwise out must hold
  // entry.size bytes, and the decode must produce exactly that many.
  if (entry.size == 0) return true;
  if (packed == nullptr || out == nullptr || entry.packedSize == 0) return false;
  size_t destLength = entry.size, srcLength = entry.packedSize;
  return Lzma_Uncompress(out, &destLength, packed, &srcLength, entry.props) && destLength == entry.size;
}

void EncodeResourceRecord(const MicroIndexRecord& record, uint8_t (&out)[kResourceRecordFileSize]) {
  // Layout: 4 bytes of CRC-32, then the 536 masked record bytes, 540 in all; the CRC covers the
  // masked bytes.
  memcpy(out + 4, &record, sizeof(record));
  XorBytes(out + 4, sizeof(record), kRecordKey);
  uint32_t crc = Crypto::CCRC32().Calc(out + 4, sizeof(record));
  memcpy(out, &crc, 4);
}

[[nodiscard]] bool DecodeResourceRecord(const uint8_t* file, size_t length, MicroIndexRecord* record) {
  if (file == nullptr || record == nullptr || length != kResourceRecordFileSize) return false;
  uint32_t crc;
  memcpy(&crc, file, 4);
  // The CRC is checked over the masked bytes before anything is copied into record or unmasked.
  if (Crypto::CCRC32().Calc(file + 4, sizeof(MicroIndexRecord)) != crc) {
    ENGINE_REPORT("false&&\"CRC验证失败\"");
    return false;
  }
  memcpy(record, file + 4, sizeof(MicroIndexRecord));
  XorBytes(reinterpret_cast<uint8_t*>(record), sizeof(MicroIndexRecord), kRecordKey);
  if (!NamesTerminated(*record)) {
    ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
    return false;
  }
  return true;
}

std::string NewIndexName(const char* base) {
  std::string out;
  // A base of "a" gives "a_new.pkg1", and NewDataName gives "a_new.pkg".
  StrUtil::Format(out, "%s_new%s", base ? base : "", ".pkg1");
  return out;
}

std::string NewDataName(const char* base) {
  std::string out;
  StrUtil::Format(out, "%s_new%s", base ? base : "", ".pkg");
  return out;
}

}  // namespace FilePack
