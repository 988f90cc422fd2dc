// The client's set of data packs: which pack a file belongs in, the pack
// numbering, the moved-aside copies, and opening or closing the whole set.
#pragma once
#include <string>
#include <vector>

#include "afx/AfxString.h"

namespace FilePack {
class CFilePackIndexMgr;
}

namespace PackClient {

// 0..10 by the slot table of PackClientRules.cpp; 11 means no pack.
typedef int PackSlot;
const PackSlot kNoPackSlot = 11;

// "\\" to "/" and ASCII lower case; double-byte characters stay whole.
CString NormalizePath(CString path);
[[nodiscard]] bool GetPackForPath(CString path, int* slot, CString* packName);
FilePack::CFilePackIndexMgr* GetPackManagerForPath(const char* path);
FilePack::CFilePackIndexMgr* GetPackManager(int slot, bool excludeLauncherPack);
const char* GetPackFolderName(int slot);
int GetSlotOfPackName(const char* packName);
// A pack's data file name ends in ".pkg" (any case).
[[nodiscard]] bool IsPackDataName(const char* name);
// "Data/006.pkg" -> "Data/006.pkg1".
CString IndexNameOfPack(const char* packName);
// The client files a version list keeps without deletes.
[[nodiscard]] bool IsSpecialClientFile(const char* path);

// A pack's data file and its moved-aside copy ("Data/006.pkg", "data/006.pkg2").
struct MoveAsidePair {
  CString source;
  CString target;
};
std::vector<MoveAsidePair>& MoveAsideListA();
std::vector<MoveAsidePair>& MoveAsideListB();
std::vector<MoveAsidePair>& MoveAsideListAll();

void FillPackPairsA();  // fills all three lists
void FillPackPairsB();
void FillPackPairsAll();
[[nodiscard]] bool IsInMoveList(const char* path);
void ListMissingMovedPacks(std::vector<std::string>* out);
// False when a copy stays (another program holds it).
[[nodiscard]] bool DeleteMovedPacks();
[[nodiscard]] bool DeleteMovedPackFor(const char* path);
[[nodiscard]] bool IsMovedPackName(const char* path);
// Sets bad moved copies aside as "_old"; a copy that cannot be set aside
// leaves paths, so it is not fetched over. True when any path names a copy.
[[nodiscard]] bool RenameMovedPacksToOld(std::vector<std::string>* paths);

void OpenAllPacks(bool microMode, bool force);
// The micro-client mode that OpenAllPacks was last given.
[[nodiscard]] bool LastOpenedMicroMode();
void CloseAllPacks();
// Finishes every replace of a client pack (data packs and LauncherCfg/010)
// that was cut short or could not be put back, by opening that pack again.
// False while one cannot be finished (another program holds its files):
// *held (may be null) then names that pack's data file.
[[nodiscard]] bool FinishPendingReplaces(std::string* held);
[[nodiscard]] bool HasLooseFilesInPackFolders();
// What EnsurePacksReady did: nothing (nothing loose, or the packs not set
// up), or the packs closed, merged and reopened, every merge through or one
// failed (that pack keeps its records and their downloaded files).
enum class PacksReady { kUntouched, kMerged, kMergeFailed };
// Merges the loose resource folders into the closed packs and reopens them;
// progress (may be null) gets (merged, to merge) as the merge goes on.
[[nodiscard]] PacksReady EnsurePacksReady(bool microMode, void (*progress)(int merged, int toMerge));

// Every function of this module runs under the Chinese locale.
void SetClientLocale();

}  // namespace PackClient
