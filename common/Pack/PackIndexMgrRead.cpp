// Lookup, reading an entry's bytes and extracting a file to disk. Reads go
// to explicit offsets of the one data handle, so any number of threads read
// side by side under the shared state hold.
#include <cstring>
#include <new>

#include "FilePackIndexMgr.h"
#include "PackFileIo.h"
#include "common/EngineFun/Helper.h"

namespace FilePack {

namespace {

// ExtractFile's stored path reads, unmasks and writes at most this many bytes per step, so its
// buffer is the smaller of this and the entry size; an entry of 0x1400010 bytes goes out as
// 0xA00000, 0xA00000, then 0x10.
const uint32_t kExtractChunk = 0xA00000;

// size + 1 must not wrap for the callers that terminate text.
[[nodiscard]] bool SaneEntry(const PackEntry* entry) {
  // Every other size passes, zero included; only the one value whose increment wraps in 32 bits is
  // refused, with a report.
  if (entry->size != 0xFFFFFFFFu) return true;
  ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
  return false;
}

// Nothing is unpacked into, or allocated for, a size the stream cannot make.
[[nodiscard]] bool PlausibleEntry(const PackEntry& entry, bool lzma) {
  // UnpackEntryLocked always passes true for the lzma rule, while ExtractFile and
  // CanReadFileFromGlobalPack pass the pack's own flag.
  if (PlausibleUnpackedSize(entry, lzma)) return true;
  ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
  return false;
}

// An entry whose stored end equals the data length still fits; one byte past it does not.
[[nodiscard]] bool EntryInside(const PackEntry& entry, bool lzma, int64_t dataLength) {
  return StoredEnd(entry, lzma) <= static_cast<uint64_t>(dataLength);
}

// Allocates count + 1 bytes without throwing; on failure it reports and returns null, which each
// caller here checks before use.
std::unique_ptr<uint8_t[]> AllocateBytes(size_t count) {
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count + 1]);
  if (bytes == nullptr) ENGINE_REPORT("false&&\"内存不足\"");
  return bytes;
}

}  // namespace

// The caller must hold the shared state; ReadAt is the wrapper that takes it. Every failure leaves
// dest zeroed rather than holding partial bytes.
bool CFilePackIndexMgr::ReadAtLocked(uint8_t* dest, uint64_t offset, uint32_t count) {
  if (dest == nullptr) {
    ENGINE_REPORT("false&&\"输入的内存块不存在\"");
    return false;
  }
  // Zeroed before reading, so a read that fails partway never leaves old contents; a count of 0
  // then returns true without touching the file.
  memset(dest, 0, count);
  if (count == 0) return true;
  OVERLAPPED at = {};
  // The 64-bit offset is split for the OVERLAPPED fields: offset 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(m_dataHandle, dest, count, &got, &at)) {
    const DWORD code = GetLastError();
    // End of file is not an error here: the short count it leaves is caught and reported by the
    // check below.
    if (code != ERROR_HANDLE_EOF) {
      EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "失败代码编号:%d", static_cast<int>(code));
      return false;
    }
  }
  if (got != count) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "调用ReadFile代码编号:%d",
                                       static_cast<int>(GetLastError()));
    // Zeroed again because a short read has already written its partial bytes into dest.
    memset(dest, 0, count);
    return false;
  }
  return true;
}

// Takes the shared hold for this single read; CopyStoredBytes calls it once per chunk, so other
// readers can run between chunks.
bool CFilePackIndexMgr::ReadAt(uint8_t* dest, uint64_t offset, uint32_t count) {
  SharedHold hold(this);
  return ReadAtLocked(dest, offset, count);
}

// An index may claim any size; nothing is allocated for bytes that the data
// file cannot hold. The file may grow meanwhile (merges append), never shrink
// under an index that names its bytes.
bool CFilePackIndexMgr::StoredRangeInData(const PackEntry& entry) {
  // The caller holds the shared state. If the file size cannot be read, the entry is treated as
  // out of range and reported.
  LARGE_INTEGER length = {};
  if (GetFileSizeEx(m_dataHandle, &length) && EntryInside(entry, m_lzma, length.QuadPart)) return true;
  ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
  return false;
}

// Checks both indexes against one size reading; a closed pack gives false, while an open pack with
// empty indexes gives true.
bool CFilePackIndexMgr::DataHoldsEveryEntry() {
  SharedHold hold(this);
  LARGE_INTEGER length = {};
  if (!IsOpenLocked() || !GetFileSizeEx(m_dataHandle, &length)) return false;
  for (const auto& item : m_liteIndex)
    if (!EntryInside(item.second, m_lzma, length.QuadPart)) return false;
  for (const auto& item : m_fullIndex)
    if (!EntryInside(item.second.entry, m_lzma, length.QuadPart)) return false;
  return true;
}

// Uses its own manager on the pair, so the global manager's state is not touched.
[[nodiscard]] bool PackReadsWhole(const char* indexPath, const char* dataPath) {
  CFilePackIndexMgr reader;
  return reader.OpenPack(indexPath, dataPath, false) && reader.DataHoldsEveryEntry();
}

// Normalized before the hold is taken. Only the full index is searched, and in handle mode
// InstallFullLocked leaves it empty, so nothing is found there until BuildFullIndexFromLite fills
// it.
bool CFilePackIndexMgr::FindEntry(const char* key, PackEntry* entry) {
  if (key == nullptr || entry == nullptr) return false;
  std::string name = NormalizeKey(key);
  SharedHold hold(this);
  if (!IsOpenLocked()) return false;
  auto found = m_fullIndex.find(name);
  if (found == m_fullIndex.end()) return false;
  *entry = found->second.entry;
  return true;
}

// Pending downloads are published first, outside the shared hold, so a key just received counts.
// Handle mode answers from the lite index, other modes from the full one.
bool CFilePackIndexMgr::HasFile(const char* key) {
  if (key == nullptr) return false;
  std::string name = NormalizeKey(key);
  if (m_microMode && m_pendingCount != 0) PublishDownloads();
  SharedHold hold(this);
  return m_handleMode ? m_liteIndex.count(name) != 0 : m_fullIndex.count(name) != 0;
}

// The order is that of the unordered map, not of the records in the file; ReadPackKeysInOrder
// gives record order.
std::vector<std::string> CFilePackIndexMgr::Keys() {
  std::vector<std::string> keys;
  SharedHold hold(this);
  if (!IsOpenLocked()) return keys;
  if (m_handleMode) {
    keys.reserve(m_liteIndex.size());
    for (const auto& item : m_liteIndex) keys.push_back(item.first);
  } else {
    keys.reserve(m_fullIndex.size());
    for (const auto& item : m_fullIndex) keys.push_back(item.first);
  }
  return keys;
}

// In handle mode the records are rebuilt from the lite index, so received resources whose offsets
// are not this data file's are left out. MergePack reads both packs through this.
std::vector<PackIndexRecord> CFilePackIndexMgr::Records() {
  std::vector<PackIndexRecord> records;
  SharedHold hold(this);
  if (m_handleMode) {
    for (auto& item : FullFromLiteLocked()) records.push_back(item.second);
  } else {
    records.reserve(m_fullIndex.size());
    for (const auto& item : m_fullIndex) records.push_back(item.second);
  }
  return records;
}

// The steps run from cheapest to costliest, so nothing is allocated or read for an entry that
// fails a check. A packed size above the largest one known is refused first; a size of 0 returns
// true with the buffer untouched.
bool CFilePackIndexMgr::UnpackEntryLocked(const PackEntry& entry, uint8_t* buffer) {
  if (!SaneEntry(&entry) || !PlausibleEntry(entry, true)) return false;
  if (entry.packedSize > m_largestPackedSize) {
    ENGINE_REPORT("false&&\"长度太小，请检查\"");
    return false;
  }
  if (entry.size == 0) return true;
  if (!StoredRangeInData(entry)) return false;
  std::unique_ptr<uint8_t[]> packed = AllocateBytes(entry.packedSize);
  if (packed == nullptr || !ReadAtLocked(packed.get(), entry.offset, entry.packedSize)) return false;
  if (UnpackEntryBytes(entry, packed.get(), buffer)) return true;
  ENGINE_REPORT("false&&\"解压缩失败\"");
  return false;
}

// Null pointers are reported; a closed pack returns false with no report.
bool CFilePackIndexMgr::UnpackEntry(const PackEntry* entry, uint8_t* buffer) {
  if (buffer == nullptr || entry == nullptr) {
    ENGINE_REPORT("false&&\"指针为空\"");
    return false;
  }
  SharedHold hold(this);
  return IsOpenLocked() && UnpackEntryLocked(*entry, buffer);
}

// For stored packs: the whole entry sits in one buffer, so masking starts at position 0 and covers
// the full size, where ExtractFile passes each chunk's position instead.
bool CFilePackIndexMgr::ReadStoredLocked(const PackEntry& entry, uint8_t* buffer) {
  if (!ReadAtLocked(buffer, entry.offset, entry.size)) return false;
  MaskStoredBytes(buffer, entry.size, 0, entry.size, m_maskWholeData);
  return true;
}

// With lzma and unpack false, the buffer gets the packed bytes and must hold packedSize; in every
// other case it must hold size. Stored packs ignore unpack.
bool CFilePackIndexMgr::ReadEntryData(const PackEntry* entry, uint8_t* buffer, bool unpack) {
  if (entry == nullptr || buffer == nullptr || !SaneEntry(entry)) return false;
  SharedHold hold(this);
  if (!IsOpenLocked()) return false;
  if (m_lzma) return unpack ? UnpackEntryLocked(*entry, buffer) : ReadAtLocked(buffer, entry->offset, entry->packedSize);
  return ReadStoredLocked(*entry, buffer);
}

// The shared hold lasts through the disk write, so the entry cannot change while it is copied out.
// An lzma entry is unpacked fully in memory before the part file is created, so a failed unpack
// leaves no file behind.
bool CFilePackIndexMgr::ExtractFile(const char* key, const char* localPath) {
  if (key == nullptr || localPath == nullptr) return false;
  const std::string name = NormalizeKey(key), target = NormalizeKey(localPath);
  SharedHold hold(this);
  if (!IsOpenLocked()) return false;
  auto found = m_fullIndex.find(name);
  if (found == m_fullIndex.end()) return false;
  const PackEntry entry = found->second.entry;
  if (!SaneEntry(&entry) || !PlausibleEntry(entry, m_lzma) || !StoredRangeInData(entry)) return false;

  std::unique_ptr<uint8_t[]> buffer;
  if (m_lzma) {
    // The whole unpacked entry is held at once, size + 1 bytes.
    buffer = AllocateBytes(entry.size);
    if (buffer == nullptr || !UnpackEntryLocked(entry, buffer.get())) return false;
  }

  // Written beside the target and moved over it only when complete.
  std::string part = target + ".part";
  PackOutFile out;
  if (!out.Open(part.c_str(), CREATE_ALWAYS)) {
    ENGINE_REPORT("false&&\"文件打开失败\"");
    return false;
  }
  bool ok = true;
  if (m_lzma) {
    ok = out.Write(buffer.get(), entry.size);
  } else {
    // An entry of size 0 gets a one-byte buffer, the loop never runs, and an empty file is
    // written.
    buffer = AllocateBytes(entry.size < kExtractChunk ? entry.size : kExtractChunk);
    ok = buffer != nullptr;
    for (uint32_t done = 0; ok && done < entry.size;) {
      uint32_t chunk = entry.size - done < kExtractChunk ? entry.size - done : kExtractChunk;
      // The offset is widened first so that offset + done cannot wrap at 32 bits.
      ok = ReadAtLocked(buffer.get(), static_cast<uint64_t>(entry.offset) + done, chunk);
      if (ok) {
        // done tells the masking where this chunk sits within the entry.
        MaskStoredBytes(buffer.get(), chunk, done, entry.size, m_maskWholeData);
        ok = out.Write(buffer.get(), chunk);
      }
      done += chunk;
    }
  }
  // Close runs first even after a failure, so the handle is released before the part file is
  // deleted. The replace runs only if both the writes and the close succeeded.
  ok = out.Close() && ok && ReplaceFiles({{part, target}});
  if (!ok) {
    // Qualified: the platform header renames DeleteFile, so the bare name
    // would be this manager's own DeleteFile, which only marks a key.
    ::DeleteFileA(part.c_str());
    ENGINE_REPORT("false&&\"写文件失败\"");
  }
  return ok;
}

// Looks in the lite index after publishing pending downloads, so a resource that has just been
// received is found.
[[nodiscard]] bool FindFileInGlobalPack(const char* key, PackEntry* entry) {
  CFilePackIndexMgr* manager = GlobalPackManager();
  if (key == nullptr || entry == nullptr) return false;
  std::string name = NormalizeKey(key);
  if (manager->MicroMode() && manager->m_pendingCount != 0) manager->PublishDownloads();
  CFilePackIndexMgr::SharedHold hold(manager);
  return manager->IsOpenLocked() && manager->LookupLiteLocked(name, entry);
}

template <typename Use>
bool CFilePackIndexMgr::WithReadSource(const PackEntry& entry, const char* key, Use use) {
  // Normalized before the hold is taken.
  const std::string name = key != nullptr ? NormalizeKey(key) : std::string();
  SharedHold hold(this);
  if (!IsOpenLocked()) return false;
  PackEntry local = entry;
  if (key == nullptr) return use(local, nullptr);
  // A received resource's offset is the server's: its downloaded file is
  // its only source until a merge and reopen put it in the data file.
  auto received = m_downloadedFiles.find(name);
  if (received != m_downloadedFiles.end())
    return SameStoredBytes(received->second.entry, entry, m_lzma) && use(local, &received->second);
  return CurrentEntryLocked(name, &local) && SameStoredBytes(local, entry, m_lzma) && use(local, nullptr);
}

// Unlike UnpackEntryLocked, which returns true for size 0, an lzma entry here with a zero size or
// packed size is reported as an error.
[[nodiscard]] bool ReadFileFromGlobalPack(CFilePackIndexMgr* manager, uint8_t* buffer, const PackEntry* entry, const char* key) {
  if (manager == nullptr || entry == nullptr || buffer == nullptr || !SaneEntry(entry)) return false;
  auto read = [&](const PackEntry& local, const CFilePackIndexMgr::DownloadedFile* received) {
    if (received != nullptr) return manager->ReadDownloadedFileLocked(*received, buffer);
    if (manager->m_lzma) {
      if (local.size == 0 || local.packedSize == 0) {
        ENGINE_REPORT("false&&\"包长度为0\"");
        return false;
      }
      return manager->UnpackEntryLocked(local, buffer);
    }
    if (!manager->ReadAtLocked(buffer, local.offset, local.size)) return false;
    MaskStoredBytes(buffer, local.size, 0, local.size, manager->m_maskWholeData);
    return true;
  };
  return manager->WithReadSource(*entry, key, read);
}

// Takes the same source choice as ReadFileFromGlobalPack but reads nothing: it checks only that
// the entry is plausible and lies within the data file.
[[nodiscard]] bool CanReadFileFromGlobalPack(CFilePackIndexMgr* manager, const PackEntry* entry, const char* key) {
  if (manager == nullptr || entry == nullptr || !SaneEntry(entry)) return false;
  // A received resource's file was checked against its record when it arrived.
  auto stored = [&](const PackEntry& local, const CFilePackIndexMgr::DownloadedFile* received) {
    return received != nullptr || (PlausibleEntry(local, manager->m_lzma) && manager->StoredRangeInData(local));
  };
  return manager->WithReadSource(*entry, key, stored);
}

}  // namespace FilePack
