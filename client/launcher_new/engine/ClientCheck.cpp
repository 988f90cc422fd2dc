#include "ClientCheck.h"

#include <windows.h>

#include <unordered_map>
#include <unordered_set>

#include "EngineFiles.h"
#include "FileDownload.h"
#include "MicroClientCheck.h"
#include "PatchDownload.h"
#include "UpdateContext.h"
#include "afx/AfxString.h"
#include "common/MD5Checksum.h"
#include "common/Pack/ApplyPack.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/PackClient.h"
#include "common/Pack/PackClientUnpack.h"
#include "common/Pack/PackFileIo.h"
#include "common/Pack/PatchFolders.h"
#include "common/Pack/PatchPath.h"

namespace {

const char* const kLauncherLists[] = {"launchercfg/downloadlist.xml", "launchercfg/effectlist.xml",
                                      "launchercfg/dlllist.xml"};
const char kLibraryList[] = "launchercfg/dlllist.xml";
const int kServerFileRetries = 3;
const int kChecksumPasses = 3;

// The need-download rows' comp flags by name, the first row of a name
// winning: one look-up per bad file, however long either list.
std::unordered_map<std::string, bool> NeedDownloadCompByName(const UpdateContext& run) {
  std::unordered_map<std::string, bool> comp;
  for (const NeedDownloadEntry& entry : run.Tables().needDownloads) comp.emplace(entry.name, entry.comp);
  return comp;
}

// A file fetched under its side name takes its own name only whole: a
// packed one unpacked, the others as they came. The side file never stays.
[[nodiscard]] PackClient::UnpackResult TakeArrival(const std::string& side, const std::string& name, bool comp) {
  const PackClient::UnpackResult result =
      comp ? PackClient::UnpackFileTo(side.c_str(), name.c_str())
           : FilePack::ReplaceFiles({{side, name}}) ? PackClient::UnpackResult::kDone
                                                    : PackClient::UnpackResult::kWriteFailed;
  (void)DeleteFileWritable(side);  // a side file is never read as the file itself
  return result;
}

// A client file as the checksum pass found it.
struct CheckedFile {
  bool present;
  bool onDemand;    // only has to be there
  std::string md5;  // of a present file that is not on demand
};

// The names of the checksum list that are missing or differ, in list order,
// each file once. A file is read once a pass however many rows name it (in
// whatever case): a list naming one big file over and over costs its rows.
// (Hashing on several threads was slower: the reads contend.)
std::vector<std::string> BadChecksumFiles(UpdateContext& run) {
  const std::vector<FileChecksumEntry>& files = run.Tables().checksums;
  std::vector<std::string> bad;
  std::unordered_map<std::string, CheckedFile> checked;
  std::unordered_set<std::string> listed;
  run.clientCheckTotal = static_cast<int32_t>(files.size());
  run.clientCheckDone = 0;
  for (const FileChecksumEntry& entry : files) {
    ++run.clientCheckDone;
    // A name outside the client folder is reported and never followed.
    if (!PackClient::CheckClientPath(entry.name.c_str())) continue;
    const std::string key = PackClient::NormalizePath(entry.name.c_str()).Str();
    auto found = checked.find(key);
    if (found == checked.end()) {
      CheckedFile file = {FileExists(entry.name), IsOnDemandPackFile(entry.name), std::string()};
      if (file.present && !file.onDemand) file.md5 = CMD5Checksum::GetFileMD5(entry.name.c_str()).Str();
      found = checked.emplace(key, std::move(file)).first;
    }
    const CheckedFile& file = found->second;
    if ((!file.present || (!file.onDemand && file.md5 != entry.md5)) && listed.insert(key).second)
      bad.push_back(entry.name);
  }
  return bad;
}

}  // namespace

[[nodiscard]] bool IsOnDemandPackFile(const std::string& name) {
  CString key = PackClient::NormalizePath(name.c_str());
  return key.CompareNoCase("Data/004.pkg") == 0 || key.CompareNoCase("Data/004.pkg1") == 0;
}

[[nodiscard]] bool LoadLauncherCfgLists(UpdateContext& run) {
  std::vector<DownloadRecord> records;
  for (const char* name : kLauncherLists)
    if (!FileExists(name)) records.push_back({run.Tables().microClientVersionUrl + name, name});
  return records.empty() || DownloadFilesParallel(run, &records);
}

[[nodiscard]] bool FullClientFileCheck(UpdateContext& run) {
  run.SetStage(UpdateStage::ClientFilesPrepare);
  if (!LoadLauncherCfgLists(run)) return false;
  std::vector<std::string> missing;
  PackClient::ListMissingMovedPacks(&missing);
  for (const std::string& name : missing)
    if (!DownloadServerFile(run, run.Tables().microClientVersionUrl + name, name, kServerFileRetries)) return false;
  if (!ReconcileLeftOldPacks(run) || !KeepOnDemandPackWhole(run)) return false;
  return CheckClientFiles(run);
}

[[nodiscard]] bool CheckClientFiles(UpdateContext& run) {
  run.SetStage(UpdateStage::ClientVerify);
  if (!FetchNeedDownloadFiles(run) || !CheckOtherFiles(run)) {
    run.SetStage(UpdateStage::ClientCheckFailed);
    return false;
  }
  return VerifyClientFilesOrWarn(run);
}

[[nodiscard]] bool VerifyClientFilesOrWarn(UpdateContext& run) {
  if (run.Local().superVar1 || VerifyClientFiles(run)) return true;
  PackClient::DeleteFolderTree(kPatchTemp, false);
  run.ShowBox(22, 16, MB_ICONERROR, false);
  return false;  // the step or the driver tells the window, once
}

[[nodiscard]] bool FetchNeedDownloadFiles(UpdateContext& run) {
  // Each file arrives under a side name and takes its own name only whole
  // (and unpacked): a failed or cut batch leaves a missing file, fetched at
  // the next start, never a packed or partial one that looks present.
  struct Arrival {
    std::string name, side;
    bool comp;
  };
  std::vector<DownloadRecord> records;
  std::vector<Arrival> arrivals;
  for (const NeedDownloadEntry& entry : run.Tables().needDownloads) {
    if (!PackClient::CheckClientPath(entry.name.c_str()) || FileExists(entry.name)) continue;
    const std::string side = entry.name + kArrivalSide;
    records.push_back({run.Tables().microClientVersionUrl + entry.name, side});
    arrivals.push_back({entry.name, side, entry.comp});
  }
  bool all = records.empty() || DownloadFilesParallel(run, &records);
  for (const Arrival& file : arrivals) {
    if (!FileExists(file.side)) continue;  // a failed download leaves no side file
    // A packed image that does not decode is dropped and the check goes on;
    // a file that cannot be written or take its name (the disk full, the
    // name held), or unpacked for want of memory, is still missing: not a success.
    const PackClient::UnpackResult taken = TakeArrival(file.side, file.name, file.comp);
    if (taken != PackClient::UnpackResult::kDone && taken != PackClient::UnpackResult::kBadImage) all = false;
  }
  return all;
}

[[nodiscard]] bool CheckOtherFiles(UpdateContext& run) {
  std::vector<std::string> names;
  // A list that cannot be had lists nothing; memory that runs out fails the check.
  if (ReadLibraryList(run, kLibraryList, &names) == ListRead::kOutOfMemory) return false;
  bool all = true;
  for (const std::string& name : names) all = all && FileExists(name);
  if (all) return true;
  const std::string folder = kPatchTemp;
  CSALocker hold(&run.PatchFolderLock());
  PackClient::CreateFolders((folder + "/").c_str());
  std::string current;
  bool ok = CurrentFolder(&current) &&
            DownloadPatchFile(run, FilePack::GetMicroClientBaseAddress() + "other", folder + "/other.pkg1",
                              folder + "/other.pkg", true) &&
            PackClient::ExtractPackToFolder((folder + "/other").c_str(), (current + "/").c_str());
  if (!ok) return false;
  PackClient::DeleteFolderTree(kPatchTemp, false);
  return true;
}

[[nodiscard]] bool VerifyClientFiles(UpdateContext& run) {
  run.packsChanged = false;
  bool packsChanged = false;  // over every pass: each reconcile sets the flag anew
  const bool micro = run.Settings().microClientOpen;
  const std::string& base = run.Tables().microClientVersionUrl;
  const std::unordered_map<std::string, bool> comp = NeedDownloadCompByName(run);
  for (int passes = 0;; ++passes) {
    std::vector<std::string> bad = BadChecksumFiles(run);
    if (bad.empty()) {
      run.packsChanged = packsChanged;
      if (packsChanged) {
        PackClient::CloseAllPacks();
        PackClient::OpenAllPacks(micro, true);
      }
      // A reconcile that could not finish leaves the old bytes in the pack.
      if (OldPackLeft()) {
        run.SetStage(UpdateStage::ClientCheckFailed);
        return false;
      }
      if (packsChanged && micro && !MicroClientFileCheck(run)) return false;
      return true;
    }
    if (passes >= kChecksumPasses) {
      // The check fails either way; a bad file that goes is fetched whole next start.
      for (const std::string& name : bad) (void)DeleteFileWritable(name);
      run.SetStage(UpdateStage::ClientCheckFailed);
      return false;
    }
    bool moved = PackClient::RenameMovedPacksToOld(&bad);
    for (const std::string& name : bad) {
      if (run.quitting) return false;
      // A failed download is left to the next pass. A packed file comes
      // under its side name, so a cut before its unpack never leaves the
      // packed image under its own name.
      auto packed = comp.find(name);
      if (packed == comp.end() || !packed->second) {
        (void)DownloadServerFile(run, base + name, name, kServerFileRetries);  // the next pass checks it again
        continue;
      }
      const std::string side = name + kArrivalSide;
      if (DownloadServerFile(run, base + name, side, kServerFileRetries) &&
          TakeArrival(side, name, true) != PackClient::UnpackResult::kDone) {
        (void)DeleteFileWritable(name);  // the check fails either way
        return false;
      }
    }
    if (moved) {
      PackClient::CloseAllPacks();
      PackClient::OpenAllPacks(micro, true);
      ReconcileOldPacks(run);
      packsChanged = packsChanged || run.packsChanged;
    }
  }
}
