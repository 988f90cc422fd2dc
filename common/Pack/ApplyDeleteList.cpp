// Applying a patch's delete list: whole folders (on disk and in every client
// data pack), pack entries and loose files.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "ApplyPack.h"
#include "FilePackIndexMgr.h"
#include "PackClient.h"
#include "PackClientState.h"
#include "PackKeys.h"
#include "PatchFolders.h"
#include "common/EngineFun/Helper.h"
#include "common/FileSearch.h"

namespace PackClient {
namespace {

[[nodiscard]] bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The folders as pack keys compare them (the pack store's normalisation),
// sorted, without those inside another: every key then lies under at most
// one of them, and the keys under each are one run of the sorted keys.
std::vector<std::string> OutermostFolderKeys(const std::vector<FileEntry>& list) {
  std::vector<std::string> folders;
  for (const FileEntry& entry : list)
    if (entry.deleteFolder) folders.push_back(FilePack::NormalizeKey(entry.name));
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> outermost;
  for (std::string& folder : folders)
    if (outermost.empty() || !StartsWith(folder, outermost.back())) outermost.push_back(std::move(folder));
  return outermost;
}

// One walk over each pack's sorted keys beside the sorted folders, one save
// per pack: a long list against a big pack costs their lengths, not their
// product. The launcher pack is not a data pack and keeps its names.
[[nodiscard]] bool DeleteFoldersFromPacks(const std::vector<std::string>& folders) {
  bool ok = true;
  for (int number : kDataPackOpenOrder) {
    FilePack::CFilePackIndexMgr* manager = FilePack::ClientPackManager(number);
    std::vector<std::string> keys = OpenPackKeys(manager);
    std::sort(keys.begin(), keys.end());
    bool marked = false;
    auto key = keys.begin();
    for (const std::string& folder : folders) {
      key = std::lower_bound(key, keys.end(), folder);
      for (; key != keys.end() && StartsWith(*key, folder); ++key) marked = manager->DeleteFile(key->c_str()) || marked;
    }
    if (marked) ok = manager->SaveChanges() && ok;
  }
  return ok;
}

// Only a name that cannot be there counts as gone: one that cannot be
// looked at (access denied, a delete still pending) may still be there.
[[nodiscard]] bool NameLeftBehind(const char* name) {
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
}

// A name a delete left behind (another program holds the file) fails the
// step: its version stays, and the next start applies the step again, whose
// deletes and merges do the same a second time. The report names the file.
[[nodiscard]] bool RemoveLooseFile(const char* name) {
  SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
  remove(name);
  if (!NameLeftBehind(name)) return true;
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "%s 删除失败", name);
  return false;
}

[[nodiscard]] bool RemoveFolder(const char* folder) {
  DeleteFolderTree(folder, true);
  if (!NameLeftBehind(folder)) return true;
  FileIO::CFileSearch left;
  left.Search(folder, "", true);
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "%s 删除失败",
                                     left.m_vecFiles.empty() ? folder : left.m_vecFiles.front().c_str());
  return false;
}

}  // namespace

}  // namespace PackClient

using PackClient::FileEntry;

[[nodiscard]] bool ApplyDeleteList(std::vector<FileEntry>* list) {
  PackClient::SetClientLocale();
  if (list == nullptr || list->empty()) return false;
  // Nothing is deleted unless every name stays inside the client folder.
  if (!PackClient::FileListStaysInClient(*list)) return false;
  bool ok = true;
  const std::vector<std::string> folders = PackClient::OutermostFolderKeys(*list);
  if (!folders.empty()) ok = PackClient::DeleteFoldersFromPacks(folders);
  for (const FileEntry& entry : *list)
    if (entry.deleteFolder) ok = PackClient::RemoveFolder(entry.name) && ok;
  // Entries are taken first to last; a pack's entries go in one save. Each
  // location's entries are gathered once, in list order.
  std::unordered_map<std::string, std::vector<size_t>> byLocation;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].inPack) byLocation[(*list)[i].location.Str()].push_back(i);
  std::vector<bool> taken(list->size(), false);
  for (size_t i = 0; i < list->size(); ++i) {
    if (taken[i]) continue;
    const FileEntry& first = (*list)[i];
    if (first.deleteFolder) continue;
    if (!first.inPack) {
      ok = PackClient::RemoveLooseFile(first.name) && ok;
      continue;
    }
    FilePack::CFilePackIndexMgr* manager = PackClient::GetPackManagerForPath(first.location);
    if (manager == nullptr || !manager->IsOpen()) continue;
    bool marked = false;
    for (size_t j : byLocation[first.location.Str()]) {
      if (j < i || taken[j]) continue;
      taken[j] = true;
      marked = manager->DeleteFile((*list)[j].name) || marked;
    }
    if (marked) ok = manager->SaveChanges() && ok;
  }
  list->clear();
  return ok;
}
