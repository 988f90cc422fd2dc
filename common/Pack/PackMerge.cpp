// Merging: parked .pkg3 records into their pack (nine packs on nine
// workers), and one whole pack into another. New data is appended to the
// data file; the index is replaced only once it is complete, and a failed
// merge cuts the data file back to its old length.
#include <process.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "PackWriteHelpers.h"
#include "PatchPath.h"
#include "common/CRC32.h"
#include "common/EngineFun/Helper.h"
#include "common/FileSearch.h"
#include "common/StrUtil.h"

namespace FilePack {

namespace {

struct MergeProgress {
  std::atomic<int> toMerge{0};
  std::atomic<int> merged{0};
  std::atomic<PackProgressCallback> callback{nullptr};
  CSemiAutoIntLock reporting;
};

MergeProgress& ProcessMergeProgress() {
  static MergeProgress progress;
  return progress;
}

// One report at a time, each with the counters as they are then: the nine
// workers' reports reach the callback in order, so the last one it gets
// holds the final counts.
void ReportProcessProgress() {
  MergeProgress& p = ProcessMergeProgress();
  CSALocker hold(&p.reporting);
  if (PackProgressCallback callback = p.callback.load()) callback(p.merged.load(), p.toMerge.load());
}

enum class MergeResult { kNothing, kMerged, kFailed };

// The downloaded bytes of a record, checked against its length and CRC.
[[nodiscard]] bool ReadRecordData(const MicroIndexRecord& record, bool lzma, std::string* bytes) {
  const uint32_t expected = StoredLength(record.record.entry, lzma);
  if (expected == 0 || !CFilePackIndexMgr::ReadWholeFile(record.fileName, bytes, true, expected)) return false;
  if (Crypto::CCRC32().Calc(reinterpret_cast<const uint8_t*>(bytes->data()), expected) == record.crc) return true;
  ENGINE_REPORT("false&&\"下载资源CRC验证失败\"");
  return false;
}

// Appends start at the data file's end, which must lie at or past every
// byte the index names. A data file cut short (disk damage, an older client
// that downloaded in place) takes nothing: appending would lengthen it past
// the check that finds it cut, and the entries it lost would read the
// appended bytes for good. Refused (cut set when given), nothing changed.
[[nodiscard]] bool OpenForAppend(const char* dataPath, uint64_t indexedEnd, PackOutFile* data, uint64_t* oldLength, bool* cut) {
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  const uint64_t length = GetFileAttributesExA(dataPath, GetFileExInfoStandard, &info)
                              ? (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow
                              : 0;
  if (length < indexedEnd) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "数据文件短于索引:%s", dataPath);
    if (cut != nullptr) *cut = true;
    return false;
  }
  if (data->Open(dataPath, OPEN_ALWAYS) && data->Size(oldLength)) return true;
  ENGINE_REPORT("false&&\"文件打不开\"");
  return false;
}

// Appending ends in one of two ways: the new index replaced the old one,
// or the data file is back at its old length and the old index stays.
[[nodiscard]] bool FinishAppend(PackOutFile* data, uint64_t oldLength, const std::string& image, const char* indexPath,
                  const std::string& freshIndex, bool ok) {
  ok = ok && data->Flush() && WriteIndexFile(freshIndex.c_str(), image) &&
       CFilePackIndexMgr::SwapIndexFiles(indexPath, freshIndex.c_str());
  if (!ok) {
    ::DeleteFileA(freshIndex.c_str());
    // Bytes past the old index are never read; a cut that fails only wastes them.
    (void)data->Truncate(oldLength);
  }
  return data->Close() && ok;
}

MergeResult MergeFolder(PackProgressCallback progress, const char* dataPath, const char* folder,
                        const char* indexPath, bool deleteDownloaded, bool globalProgress) {
  if (dataPath == nullptr || folder == nullptr || indexPath == nullptr) return MergeResult::kFailed;
  SetPackLocale("Chinese-simplified");
  FileIO::CFileSearch search;
  std::string filter;
  StrUtil::Format(filter, "*%s", ".pkg3");
  search.Search(folder, filter.c_str(), false);
  std::vector<std::string> found;
  // The directory search matches extensions by substring (".pkg" would pass).
  for (const std::string& path : search.m_vecFiles)
    if (PackClient::IsResourceRecordName(path)) found.push_back(path);
  if (found.empty()) return MergeResult::kNothing;

  std::vector<MicroIndexRecord> records;
  std::set<std::string> names;
  for (const std::string& path : found) {
    MicroIndexRecord record = {};
    if (!CFilePackIndexMgr::ReadResourceRecord(path.c_str(), &record)) continue;
    // A record names the file it is merged from and deleted after: only the
    // micro client's own downloads qualify, anything else is never opened.
    if (!PackClient::IsMicroDownloadPath(record.fileName)) {
      EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "资源记录的文件不在下载目录内:%s", record.fileName);
      continue;
    }
    if (names.insert(record.record.name).second) records.push_back(record);
  }
  if (records.empty()) {
    // Dropped, all of them; one that stays is dropped again at the next merge.
    for (const std::string& path : found) (void)EngineFunc::EngineFunc_DeleteFile(path.c_str());
    return MergeResult::kMerged;
  }
  const int counted = static_cast<int>(records.size());
  if (globalProgress) {
    ProcessMergeProgress().toMerge += counted;
    ReportProcessProgress();
  }

  // The old image is parsed first: appended records must follow every
  // record the header counts, or a reader would never reach them. A replace
  // of the pair cut short is finished before its index is read.
  CFilePackIndexMgr reader;
  std::string image;
  PackIndexHeader header = {};
  uint64_t indexedEnd = 0;
  if (!FinishInterruptedReplace(dataPath) || !reader.LoadIndexFile(indexPath, false, &image) ||
      !ParsePackIndexImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &header,
                           [&](const PackIndexRecord& r) {
                             indexedEnd = std::max(indexedEnd, StoredEnd(r.entry, header.lzma != 0));
                             return true;
                           }))
    return MergeResult::kFailed;
  PackOutFile data;
  uint64_t oldLength = 0;
  if (!OpenForAppend(dataPath, indexedEnd, &data, &oldLength, nullptr)) return MergeResult::kFailed;

  uint64_t base = oldLength;
  std::vector<std::string> downloaded;
  bool ok = true;
  int appended = 0;
  try {
    for (const MicroIndexRecord& record : records) {
      std::string bytes;
      if (!ReadRecordData(record, header.lzma != 0, &bytes) || EndsPastPackLimit(base, static_cast<uint32_t>(bytes.size())))
        continue;  // dropped: its downloaded file stays
      if (!CFilePackIndexMgr::WriteEntryData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()), &data)) {
        ok = false;
        break;
      }
      if (deleteDownloaded) downloaded.push_back(record.fileName);
      PackIndexRecord entry = record.record;
      entry.entry.offset = static_cast<uint32_t>(base);
      AppendMaskedRecord(image, &entry, sizeof(entry));
      base += bytes.size();
      ++appended;
      if (progress) progress(appended, counted);
      if (globalProgress) {
        ++ProcessMergeProgress().merged;
        ReportProcessProgress();
      }
    }
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"内存不足\"");
    ok = false;
  }
  header.count += static_cast<uint32_t>(appended);
  memcpy(&image[0], &header, sizeof(header));
  if (!FinishAppend(&data, oldLength, image, indexPath, NewIndexName(indexPath), ok)) return MergeResult::kFailed;

  // Merged: a record that stays is merged again next time, which writes the same entry.
  for (const std::string& path : found) (void)EngineFunc::EngineFunc_DeleteFile(path.c_str());
  for (const std::string& path : downloaded) (void)EngineFunc::EngineFunc_DeleteFile(path.c_str());
  return MergeResult::kMerged;
}

struct MergeJob {
  std::string dataPath, folder, indexPath;
  bool deleteDownloaded;
  MergeResult result;
};

unsigned __stdcall MergeWorker(void* arg) {
  MergeJob* job = static_cast<MergeJob*>(arg);
  job->result = MergeFolder(nullptr, job->dataPath.c_str(), job->folder.c_str(), job->indexPath.c_str(),
                            job->deleteDownloaded, true);
  return job->result == MergeResult::kFailed ? 0 : 1;
}

}  // namespace

[[nodiscard]] bool MergeResourceFiles(PackProgressCallback progress, const char* dataPath, const char* folder,
                        const char* indexPath, bool deleteDownloaded, bool globalProgress) {
  return MergeFolder(progress, dataPath, folder, indexPath, deleteDownloaded, globalProgress) ==
         MergeResult::kMerged;
}

void GetMergeProgress(int* merged, int* toMerge) {
  if (merged) *merged = ProcessMergeProgress().merged.load();
  if (toMerge) *toMerge = ProcessMergeProgress().toMerge.load();
}

[[nodiscard]] bool MergeAllDataPacks(bool deleteDownloaded, PackProgressCallback progress) {
  MergeProgress& p = ProcessMergeProgress();
  p.toMerge = 0;
  p.merged = 0;
  p.callback = progress;
  static const int kOrder[9] = {7, 8, 6, 5, 2, 1, 3, 4, 9};
  MergeJob jobs[9];
  HANDLE threads[9];
  int started = 0;
  for (int i = 0; i < 9; ++i) {
    std::string number;
    StrUtil::Format(number, "%03d", kOrder[i]);
    jobs[i] = {"Data/" + number + ".pkg", "data/" + number + "/", "Data/" + number + ".pkg1", deleteDownloaded,
               MergeResult::kFailed};
    threads[started] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, MergeWorker, &jobs[i], 0, nullptr));
    if (threads[started] != nullptr)
      ++started;
    else
      MergeWorker(&jobs[i]);  // no thread: merge this pack here
  }
  Sleep(500);
  WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
  for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
  bool ok = true;
  for (const MergeJob& job : jobs) ok = ok && job.result != MergeResult::kFailed;
  return ok;
}

bool CFilePackIndexMgr::MergePack(PackProgressCallback progress, const char* sourceIndex, const char* sourceData,
                                  const char* destIndex, const char* destData, bool destMicroMode, bool* destCut) {
  Sleep(1);
  if (destCut != nullptr) *destCut = false;
  if (sourceIndex == nullptr || sourceData == nullptr || destIndex == nullptr || destData == nullptr) {
    ENGINE_REPORT("false&&\"参数为空\"");
    return false;
  }
  std::unique_ptr<CFilePackIndexMgr> source(new (std::nothrow) CFilePackIndexMgr);
  std::unique_ptr<CFilePackIndexMgr> dest(new (std::nothrow) CFilePackIndexMgr);
  if (source == nullptr || dest == nullptr) return false;
  dest->SetMicroMode(destMicroMode);
  if (!source->OpenPack(sourceIndex, sourceData, false) || !dest->OpenPack(destIndex, destData, false)) return false;
  // Stored bytes are copied as they are: both packs must read them alike.
  // An empty destination takes the source's flags.
  const bool lzma = source->IsLzma(), maskWhole = source->MaskWholeData();
  const bool sameFlags = lzma == dest->IsLzma() && (lzma || maskWhole == dest->MaskWholeData());
  std::unordered_map<std::string, PackIndexRecord> records;
  uint64_t indexedEnd = 0;
  for (const PackIndexRecord& record : dest->Records()) {
    records.emplace(record.name, record);
    indexedEnd = std::max(indexedEnd, StoredEnd(record.entry, dest->IsLzma()));
  }
  if (!sameFlags && !records.empty()) {
    ENGINE_REPORT("false&&\"数据有问题\"");
    return false;
  }
  PackOutFile data;
  uint64_t oldLength = 0;
  if (!OpenForAppend(destData, indexedEnd, &data, &oldLength, destCut)) return false;
  uint64_t base = oldLength;
  const std::vector<PackIndexRecord> sourceRecords = source->Records();
  const int total = static_cast<int>(sourceRecords.size());
  int done = 0;
  bool ok = true;
  std::string image;
  std::vector<uint8_t> scratch;
  try {
    for (const PackIndexRecord& item : sourceRecords) {
      const uint32_t length = StoredLength(item.entry, lzma);
      if (EndsPastPackLimit(base, length) || !CopyStoredBytes(*source, item.entry.offset, length, &data, &scratch)) {
        ENGINE_REPORT("false&&\"写文件失败\"");
        ok = false;
        break;
      }
      PackIndexRecord& record = records[item.name];
      record = item;
      record.entry.offset = static_cast<uint32_t>(base);
      base += length;
      ++done;
      if (progress) progress(done, total);
    }
    if (ok) {
      PackIndexHeader header = {static_cast<uint32_t>(records.size()), 0, static_cast<uint8_t>(maskWhole),
                                static_cast<uint8_t>(lzma)};
      image.reserve(sizeof(header) + records.size() * sizeof(PackIndexRecord));
      dest->WriteIndexHeader(header, &image);
      for (auto& item : records) AppendMaskedRecord(image, &item.second, sizeof(PackIndexRecord));
    }
  } catch (const std::bad_alloc&) {
    ENGINE_REPORT("false&&\"内存不足\"");
    ok = false;
  }
  dest->CloseFiles();
  return FinishAppend(&data, oldLength, image, destIndex, std::string(destIndex) + "_new", ok);
}

}  // namespace FilePack
