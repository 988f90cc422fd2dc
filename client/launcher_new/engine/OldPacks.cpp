// Reconciling a data pack with the "_old" copy of its micro index that the
// checksum passes moved aside: resources the new index drops or changes
// leave the pack.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "ClientCheck.h"
#include "EngineFiles.h"
#include "MicroClientCheck.h"
#include "UpdateContext.h"
#include "common/EngineFun/Helper.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/PackClient.h"

namespace {

struct OldPackJob {
  std::string movedCopy;  // "data/006.pkg2"
  FilePack::CFilePackIndexMgr* pack;
  bool inMoveList;
  bool micro;
  std::atomic<bool>* changed;
};

// DeleteFile is false for a key already marked: a mark that a failed save
// left stands, and still needs a save.
[[nodiscard]] bool MarkDeleted(FilePack::CFilePackIndexMgr* pack, const std::string& key) {
  return pack->DeleteFile(key.c_str()) || pack->IsOpen();
}

// Without the old index nothing tells the changed resources apart: a micro
// client takes every resource the new index knows as changed, since each
// comes back on demand. What the new index does not know has no other
// source and stays.
[[nodiscard]] bool MarkAllChanged(FilePack::CFilePackIndexMgr* pack, FilePack::CFilePackIndexMgr& fresh) {
  bool marked = false;
  const auto known = fresh.MicroRecords();
  for (const std::string& key : pack->Keys())
    if (known.count(key) != 0) marked = MarkDeleted(pack, key) || marked;
  return marked;
}

// Runs on its own thread with a pack that is already open: it only looks
// up and marks.
unsigned __stdcall ReconcileOldPack(void* arg) {
  OldPackJob* job = static_cast<OldPackJob*>(arg);
  const std::string old = job->movedCopy + "_old";
  FilePack::CFilePackIndexMgr fresh, previous;
  if (!fresh.OpenMicroIndex(job->movedCopy.c_str())) {
    // The copy is fetched again; the pack stays whole meanwhile.
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "%s 无法比较", job->movedCopy.c_str());
    return 0;
  }
  bool marked = false;
  if (!previous.OpenMicroIndex(old.c_str())) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "%s 无法读取", old.c_str());
    // A full client has no other source: the "_old" stays and the check fails.
    if (!job->micro) return 0;
    marked = MarkAllChanged(job->pack, fresh);
  } else {
    const auto now = fresh.MicroRecords();
    for (const auto& resource : previous.MicroRecords()) {
      auto found = now.find(resource.first);
      if (found == now.end() || found->second.crc != resource.second.crc)
        marked = MarkDeleted(job->pack, resource.first) || marked;
    }
  }
  if (marked && !job->pack->SaveChanges()) {
    // The pack still holds what "_old" names: it stays for the next start.
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "%s 保存失败", job->movedCopy.c_str());
    return 0;
  }
  if (marked && job->inMoveList) *job->changed = true;
  // One that stays fails the check, and the next start reconciles it again, to the same end.
  (void)DeleteFileWritable(old);
  return 0;
}

// A pack that cannot be opened is dropped whole; it is fetched again. Its
// "_old" goes too: it names nothing the client still holds.
void DropPack(FilePack::CFilePackIndexMgr* pack, const std::string& source, bool micro) {
  if (pack != nullptr) pack->Close(micro);
  std::string base = source.substr(0, source.rfind('.'));
  // In this order, stopping at one that stays: "_old" goes last, or a pack
  // left behind would no longer be known to hold old bytes.
  for (const char* suffix : {".pkg", ".pkg1", ".pkg2", ".pkg2_old"})
    if (!DeleteFileWritable(base + suffix)) {
      EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "删除文件失败:%s%s", base.c_str(), suffix);
      return;
    }
}

}  // namespace

void ReconcileOldPacks(UpdateContext& run) {
  run.packsChanged = false;
  const bool micro = run.Settings().microClientOpen;
  std::atomic<bool> changed{false};
  std::vector<OldPackJob> jobs;
  bool reopened = false;
  // The packs are opened here, once, on this thread; the workers only look up.
  for (const PackClient::MoveAsidePair& pair : std::vector<PackClient::MoveAsidePair>(PackClient::MoveAsideListAll())) {
    const std::string source = pair.source.Str(), copy = pair.target.Str();
    // An "_old" whose copy has not arrived waits for it: only the pair
    // tells which resources changed.
    if (!FileExists(copy + "_old") || !FileExists(copy)) continue;
    FilePack::CFilePackIndexMgr* pack = PackClient::GetPackManagerForPath(source.c_str());
    if ((pack == nullptr || !pack->IsOpen()) && !reopened) {
      PackClient::OpenAllPacks(micro, false);
      reopened = true;
      pack = PackClient::GetPackManagerForPath(source.c_str());
    }
    const bool inMoveList = PackClient::IsInMoveList(source.c_str());
    if (pack != nullptr && pack->IsOpen()) {
      jobs.push_back({copy, pack, inMoveList, micro, &changed});
    } else {
      DropPack(pack, source, micro);
      if (inMoveList) changed = true;
    }
  }
  std::vector<ScopedHandle> threads;
  // A job whose worker does not start keeps its "_old", which fails the check.
  for (OldPackJob& job : jobs) (void)StartWorker(&ReconcileOldPack, &job, &threads);
  WaitForWorkers(threads);
  run.packsChanged = changed.load();
}

namespace {

// Every "_old" has a copy beside it that reads as a micro index; one that
// does not read is deleted, to be fetched again.
[[nodiscard]] bool CopiesBesideOldRead() {
  bool ready = true;
  for (const PackClient::MoveAsidePair& pair : std::vector<PackClient::MoveAsidePair>(PackClient::MoveAsideListAll())) {
    const std::string copy = pair.target.Str();
    if (!FileExists(copy + "_old")) continue;
    FilePack::CFilePackIndexMgr probe;
    // One that stays cannot be compared, so its "_old" stays and the check fails.
    if (FileExists(copy) && !probe.OpenMicroIndex(copy.c_str())) (void)DeleteFileWritable(copy);
    ready = ready && FileExists(copy);
  }
  return ready;
}

}  // namespace

[[nodiscard]] bool OldPackLeft() {
  for (const PackClient::MoveAsidePair& pair : std::vector<PackClient::MoveAsidePair>(PackClient::MoveAsideListAll()))
    if (FileExists(pair.target.Str() + "_old")) return true;
  return false;
}

[[nodiscard]] bool ReconcileLeftOldPacks(UpdateContext& run) {
  // A copy that never arrived is fetched first: the newest copy drops every
  // resource changed since "_old", which costs downloads, never stale bytes.
  bool ready = CopiesBesideOldRead();
  if (!ready) {
    (void)FetchMissingMovedPacks(run);  // what it brought is read again below
    ready = CopiesBesideOldRead();
  }
  ReconcileOldPacks(run);
  if (run.packsChanged) {
    PackClient::CloseAllPacks();
    PackClient::OpenAllPacks(run.Settings().microClientOpen, true);
  }
  if (!OldPackLeft()) return true;
  run.SetStage(ready ? UpdateStage::ClientCheckFailed : UpdateStage::DownloadFailed);
  return false;
}
