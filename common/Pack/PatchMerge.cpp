// Merging a patch's pack entries into the client's data packs: one copy job
// (a whole-pack merge on its own thread) per touched pack.
#include <windows.h>
#include <io.h>
#include <process.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "ApplyPack.h"
#include "FilePackIndexMgr.h"
#include "PackClient.h"
#include "PatchFolders.h"
#include "common/EngineFun/Helper.h"

namespace PackClient {
namespace {

struct JobRun {
  const CopyJob* job;
  bool merged;
};

unsigned __stdcall CopyJobThread(void* arg) {
  JobRun* run = static_cast<JobRun*>(arg);
  const CopyJob& job = *run->job;
  // A client pack cut short takes nothing and stays as it is: the client
  // check fetches it again whole, while failing the step would stop every
  // update at it.
  bool cut = false;
  run->merged = FilePack::CFilePackIndexMgr::MergePack(nullptr, job.patchIndex.c_str(), job.patchData.c_str(),
                                                      job.clientIndex.c_str(), job.clientData.c_str(), false, &cut) ||
                cut;
  return 0;
}

void CountHandled() { InterlockedIncrement(&PackMergeProgress().handled); }

// A pack the client lacks is taken whole from the downloaded pack.
[[nodiscard]] bool ExtractWholePack(FilePack::CFilePackIndexMgr& downloaded, const CString& pack) {
  CString index = IndexNameOfPack(pack);
  return downloaded.ExtractFile(index, index) && downloaded.ExtractFile(pack, pack);
}

[[nodiscard]] bool SameClientFile(const std::string& a, const std::string& b) {
  return NormalizePath(a.c_str()) == NormalizePath(b.c_str());
}

// "Data/006.pkg" -> "Data/006": the name a finished pack is known by.
CString PackBase(const CString& pack) { return IsPackDataName(pack) ? pack.Left(pack.GetLength() - 4) : pack; }

// The list's pack entries by exact location and by pack base name, each in
// list order: every pack's entries are gathered in one walk of the list, not
// one walk per pack.
struct PackGroups {
  std::unordered_map<std::string, std::vector<size_t>> byLocation, byBase;
};

PackGroups GroupPackEntries(const std::vector<FileEntry>& list) {
  PackGroups groups;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].inPack) continue;
    groups.byLocation[list[i].location.Str()].push_back(i);
    groups.byBase[PackBase(list[i].location).Str()].push_back(i);
  }
  return groups;
}

// Handles the entries of one pack (their indices, in list order) that are
// not gone yet, each counted and marked gone.
[[nodiscard]] bool AddEntriesOfPack(const std::vector<FileEntry>& list, const std::vector<size_t>& entries, std::vector<char>* gone,
                      const CString& pack, bool microMode) {
  SetClientLocale();
  const CString index = IndexNameOfPack(pack);
  FilePack::CFilePackIndexMgr* manager = GetPackManagerForPath(pack);
  if (manager == nullptr) {
    ENGINE_ASSERT(false);
    return false;
  }
  auto take = [gone](size_t i) {
    if ((*gone)[i]) return false;
    (*gone)[i] = 1;
    CountHandled();
    return true;
  };
  if (!microMode || IsInMoveList(pack)) {
    // The whole pack is merged by one job, whatever its entries.
    size_t taken = 0;
    for (size_t i : entries) taken += take(i);
    if (taken == 0) return true;
    CopyJob job = {PatchFolder() + "\\" + pack.Str(), PatchFolder() + "\\" + index.Str(), pack.Str(), index.Str()};
    // Names differing only in case are one file: never two merges into it.
    if (std::none_of(CopyJobs().begin(), CopyJobs().end(),
                     [&job](const CopyJob& other) { return SameClientFile(other.clientData, job.clientData); }))
      CopyJobs().push_back(job);
    return true;
  }
  // A micro client fetches these entries itself: they leave the pack. Its
  // packs with a moved-aside copy were merged whole above, so there is no
  // copy to delete here.
  bool marked = false;
  for (size_t i : entries) {
    if (!take(i)) continue;
    const FileEntry& entry = list[i];
    marked = manager->DeleteFile(entry.name) || marked;
    if (entry.name.Find(".cfg") >= 0 || entry.name.Find(".cfs") >= 0)
      ConfigFileMap()[GetSlotOfPackName(pack)].push_back(entry.name.Str());
  }
  return !marked || manager->SaveChanges();
}

// Keeps the entries not gone, in their order.
void EraseGone(std::vector<FileEntry>* list, const std::vector<char>& gone) {
  size_t kept = 0;
  for (size_t i = 0; i < list->size(); ++i)
    if (!gone[i]) (*list)[kept++] = std::move((*list)[i]);
  list->resize(kept);
}

}  // namespace

MergeProgress& PackMergeProgress() {
  static MergeProgress progress = {0, 0};
  return progress;
}

std::string& PatchFolder() {
  static std::string folder = "LauncherCfg/PatchTemp";
  return folder;
}

std::unordered_map<int, std::vector<std::string>>& ConfigFileMap() {
  static std::unordered_map<int, std::vector<std::string>> map;
  return map;
}

std::vector<CopyJob>& CopyJobs() {
  static std::vector<CopyJob> jobs;
  return jobs;
}

[[nodiscard]] bool RunCopyJobs() {
  SetClientLocale();
  std::vector<CopyJob>& jobs = CopyJobs();
  if (jobs.empty()) return true;
  std::vector<JobRun> runs(jobs.size());
  std::vector<HANDLE> started;
  started.reserve(jobs.size());  // a thread that started is always waited for
  bool ok = true;
  for (size_t i = 0; i < jobs.size(); ++i) {
    runs[i] = {&jobs[i], false};
    uintptr_t h = _beginthreadex(nullptr, 0, &CopyJobThread, &runs[i], 0, nullptr);
    if (h == 0) {
      ENGINE_REPORT("false&&\"启动线程失败\"");
      ok = false;
      continue;
    }
    started.push_back(reinterpret_cast<HANDLE>(h));
  }
  Sleep(1);
  // Only threads that started are waited for, in groups the wait accepts.
  for (size_t first = 0; first < started.size(); first += MAXIMUM_WAIT_OBJECTS) {
    DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, started.size() - first));
    WaitForMultipleObjects(count, &started[first], TRUE, INFINITE);
  }
  for (HANDLE h : started) CloseHandle(h);
  for (const JobRun& run : runs) ok = run.merged && ok;
  return ok;
}

[[nodiscard]] bool AddPackEntries(std::vector<FileEntry>* list, const char* packName, bool microMode) {
  SetClientLocale();
  if (list == nullptr || packName == nullptr) return false;
  const CString pack(packName);
  std::vector<size_t> entries;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].inPack && (*list)[i].location == pack) entries.push_back(i);
  std::vector<char> gone(list->size(), 0);
  bool ok = AddEntriesOfPack(*list, entries, &gone, pack, microMode);
  EraseGone(list, gone);
  return ok;
}

[[nodiscard]] bool MergeFilesIntoPacks(const char* p, std::vector<FileEntry>* list, bool microMode) {
  SetClientLocale();
  if (p == nullptr || list == nullptr || list->empty() || !FileListStaysInClient(*list)) return false;
  const std::string data = std::string(p) + ".pkg", index = std::string(p) + ".pkg1";
  FilePack::CFilePackIndexMgr downloaded;
  if (!downloaded.OpenPack(index.c_str(), data.c_str(), false)) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "包文件 %s 打开失败", data.c_str());
    return false;
  }
  CopyJobs().clear();
  PackMergeProgress().handled = 0;
  // Entries handled are marked gone and leave the list at the end, in one
  // move: erasing each would move the rest of the list every time.
  PackGroups groups = GroupPackEntries(*list);
  std::vector<char> gone(list->size(), 0);
  bool ok = true;
  for (size_t next = 0; ok && next < list->size(); ++next) {
    if (gone[next]) continue;
    const FileEntry& current = (*list)[next];
    const CString& location = current.location;
    if (!current.inPack) {
      CreateFolders(location);
      SetFileAttributesA(location, FILE_ATTRIBUTE_NORMAL);
      if (microMode && IsSpecialClientFile(location) && !EngineFunc::EngineFunc_RemoveFile(location)) {
        EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "删除文件失败:%s", static_cast<const char*>(location));
        ok = false;
        break;
      }
      CountHandled();
      gone[next] = 1;
    } else if (_access(location, 0) == 0) {
      ok = AddEntriesOfPack(*list, groups.byLocation[location.Str()], &gone, location, microMode);
    } else {
      CreateFolders(location);
      if (!microMode || IsInMoveList(location)) ok = ExtractWholePack(downloaded, location);
      // The pack came whole (or stays for the micro client to fill): the
      // rest of its entries are done with it.
      for (size_t i : groups.byBase[PackBase(location).Str()]) {
        if (gone[i]) continue;
        gone[i] = 1;
        CountHandled();
      }
    }
  }
  EraseGone(list, gone);
  if (!ok) return false;
  return RunCopyJobs();
}

}  // namespace PackClient
