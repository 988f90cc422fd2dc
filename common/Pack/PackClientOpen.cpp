// Opening and closing the client's nine data packs as one set.
#include <windows.h>
#include <direct.h>

#include <cstdio>

#include "FilePackIndexMgr.h"
#include "PackClient.h"
#include "PackClientState.h"
#include "PackFileIo.h"
#include "common/FileSearch.h"

namespace PackClient {

const int kDataPackOpenOrder[9] = {6, 1, 7, 8, 3, 2, 4, 5, 9};

PackSetState& PackSet() {
  static PackSetState state;
  return state;
}

namespace {

struct PackFiles {
  char data[32];
  char index[32];
};

// 1..9 the data packs, 10 the launcher configuration pack.
PackFiles FilesOfPack(int number) {
  PackFiles files;
  const char* folder = number == 10 ? "LauncherCfg" : "Data";
  snprintf(files.data, sizeof(files.data), "%s/%03d.pkg", folder, number);
  snprintf(files.index, sizeof(files.index), "%s/%03d.pkg1", folder, number);
  return files;
}

// As the set opens a data pack, and as the main window opens the
// configuration pack (full index, for its lookups by name).
void OpenClientPack(int number, bool microMode) {
  FilePack::CFilePackIndexMgr* manager = FilePack::ClientPackManager(number);
  const PackFiles files = FilesOfPack(number);
  SetFileAttributesA(files.data, FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(files.index, FILE_ATTRIBUTE_NORMAL);
  if (number != 10) manager->SetMicroMode(microMode);
  // OpenPack closes first, which puts the default root folder back; a pack
  // that fails stays closed and is tried again next time.
  (void)manager->OpenPack(files.index, files.data, number != 10);
}

}  // namespace

void OpenAllPacks(bool microMode, bool force) {
  SetClientLocale();
  _mkdir("data");
  PackSet().initialised = true;
  PackSet().microMode = microMode;
  for (int number : kDataPackOpenOrder) {
    if (FilePack::ClientPackManager(number)->IsOpen() && !(force && IsInMoveList(FilesOfPack(number).data))) continue;
    OpenClientPack(number, microMode);
  }
}

[[nodiscard]] bool FinishPendingReplaces(std::string* held) {
  SetClientLocale();
  for (int number = 1; number <= 10; ++number) {
    const PackFiles files = FilesOfPack(number);
    if (!FilePack::ReplaceUnfinished(files.data)) continue;
    // The open finishes the replace before it reads anything.
    OpenClientPack(number, PackSet().microMode);
    // Before the set's first open the mode is not known: that open takes it.
    if (number != 10 && !PackSet().initialised) FilePack::ClientPackManager(number)->Close(true);
    if (!FilePack::ReplaceUnfinished(files.data)) continue;
    if (held != nullptr) *held = files.data;
    return false;
  }
  return true;
}

[[nodiscard]] bool LastOpenedMicroMode() { return PackSet().microMode; }

void CloseAllPacks() {
  SetClientLocale();
  for (int number : kDataPackOpenOrder) {
    FilePack::CFilePackIndexMgr* manager = FilePack::ClientPackManager(number);
    if (manager->IsOpen()) manager->Close(PackSet().microMode);
  }
}

[[nodiscard]] bool HasLooseFilesInPackFolders() {
  SetClientLocale();
  for (int number : kDataPackOpenOrder) {
    char folder[16];
    snprintf(folder, sizeof(folder), "data/%03d", number);
    FileIO::CFileSearch search;
    search.Search(folder, "", false);
    if (!search.m_vecFiles.empty()) return true;
  }
  return false;
}

}  // namespace PackClient
