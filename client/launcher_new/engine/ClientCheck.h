// The client file check at the end of an update: list files, moved pack
// copies, need-download files, auxiliary libraries and the checksum passes.
#pragma once
#include <string>
#include <vector>

class UpdateContext;

[[nodiscard]] bool FullClientFileCheck(UpdateContext& run);
[[nodiscard]] bool CheckClientFiles(UpdateContext& run);
[[nodiscard]] bool LoadLauncherCfgLists(UpdateContext& run);
[[nodiscard]] bool FetchNeedDownloadFiles(UpdateContext& run);
[[nodiscard]] bool CheckOtherFiles(UpdateContext& run);
[[nodiscard]] bool VerifyClientFiles(UpdateContext& run);
// The last check of a client: on a mismatch the patch folder is emptied and
// the player told; the caller reports the failure to the window.
[[nodiscard]] bool VerifyClientFilesOrWarn(UpdateContext& run);
void ReconcileOldPacks(UpdateContext& run);
// Before a step or a check: an "_old" that an earlier run left (a refetch
// that failed or never ran, a kill before the reconcile) is reconciled now,
// its copy fetched first when it is missing or does not read; the packs are
// reopened when one changed. False, with a failure stage, while any "_old"
// still stands: it stays for the next start, and nothing may change the
// packs meanwhile, or its reconcile would delete what they brought.
[[nodiscard]] bool ReconcileLeftOldPacks(UpdateContext& run);
// Some pack's "_old" stands: the pack may hold resources the new copy
// changed, with their old bytes.
[[nodiscard]] bool OldPackLeft();

// A launcher list file ("launchercfg/dlllist.xml") is the LZMA image of an
// XML text of at most a list's size. One that is empty, cannot be opened or
// does not unpack within that size is deleted and fetched again, at most
// kListRefetches times: kUnavailable after that. Running out of memory is
// kOutOfMemory, which fails the check. Both are reported.
const int kListRefetches = 3;
enum class ListRead { kRead, kUnavailable, kOutOfMemory };
[[nodiscard]] ListRead ReadLauncherList(UpdateContext& run, const char* path, std::string* xml);
// The library list: "root" with "file name=..." rows; empty unless read.
// Names that would leave the client folder are skipped.
[[nodiscard]] ListRead ReadLibraryList(UpdateContext& run, const char* path, std::vector<std::string>* names);
// The rows of an unpacked list; pure.
std::vector<std::string> ParseLibraryList(const char* xml);

// The one pack pair the checksum list never compares ("Data/004.pkg(1)").
[[nodiscard]] bool IsOnDemandPackFile(const std::string& name);
