// The moved-aside copies of the data packs ("data/006.pkg2" beside
// "Data/006.pkg"): this system never creates them, only finds them missing,
// deletes them or renames them to "_old".
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "PackClient.h"
#include "common/EngineFun/Helper.h"

namespace PackClient {
namespace {

void Fill(std::vector<MoveAsidePair>& list, std::initializer_list<const char*> numbers) {
  list.clear();
  for (const char* number : numbers) {
    MoveAsidePair pair;
    pair.source.Format("Data/%s.pkg", number);
    pair.target.Format("data/%s.pkg2", number);
    list.push_back(pair);
  }
}

// True when the copy is gone.
[[nodiscard]] bool RemoveTarget(const MoveAsidePair& pair) {
  SetFileAttributesA(pair.target, FILE_ATTRIBUTE_NORMAL);
  return remove(pair.target) == 0 || _access(pair.target, 0) != 0;
}

[[nodiscard]] bool MatchesSource(const std::vector<MoveAsidePair>& list, const CString& path) {
  for (const MoveAsidePair& pair : list)
    if (path.CompareNoCase(pair.source) == 0) return true;
  return false;
}

}  // namespace

std::vector<MoveAsidePair>& MoveAsideListA() {
  static std::vector<MoveAsidePair> list;
  return list;
}

std::vector<MoveAsidePair>& MoveAsideListB() {
  static std::vector<MoveAsidePair> list;
  return list;
}

std::vector<MoveAsidePair>& MoveAsideListAll() {
  static std::vector<MoveAsidePair> list;
  return list;
}

void FillPackPairsA() {
  SetClientLocale();
  Fill(MoveAsideListA(), {"006", "008", "007", "005", "009"});
  FillPackPairsB();
  FillPackPairsAll();
}

void FillPackPairsB() {
  SetClientLocale();
  Fill(MoveAsideListB(), {"004", "003", "001", "002"});
}

void FillPackPairsAll() {
  SetClientLocale();
  Fill(MoveAsideListAll(), {"006", "008", "007", "005", "009", "004", "003", "001", "002"});
}

[[nodiscard]] bool IsInMoveList(const char* path) {
  if (path == nullptr) return false;
  return MatchesSource(MoveAsideListA(), NormalizePath(path));
}

void ListMissingMovedPacks(std::vector<std::string>* out) {
  SetClientLocale();
  if (out == nullptr) return;
  for (const auto* list : {&MoveAsideListA(), &MoveAsideListB()})
    for (const MoveAsidePair& pair : *list)
      if (_access(pair.target, 0) != 0) out->push_back(pair.target.Str());
}

[[nodiscard]] bool DeleteMovedPacks() {
  SetClientLocale();
  // An "_old" stays: it names what the pack still holds until it has been
  // reconciled against a copy.
  bool gone = true;
  for (const auto* list : {&MoveAsideListA(), &MoveAsideListB()})
    for (const MoveAsidePair& pair : *list) gone = RemoveTarget(pair) && gone;
  return gone;
}

[[nodiscard]] bool DeleteMovedPackFor(const char* path) {
  if (path == nullptr) return false;
  CString name = NormalizePath(path);
  bool gone = true;
  for (const MoveAsidePair& pair : MoveAsideListA())
    if (name.CompareNoCase(pair.source) == 0) gone = RemoveTarget(pair) && gone;
  return gone;
}

[[nodiscard]] bool IsMovedPackName(const char* path) {
  if (path == nullptr) return false;
  CString name = NormalizePath(path);
  for (const MoveAsidePair& pair : MoveAsideListAll())
    if (name.CompareNoCase(pair.target) == 0) return true;
  return false;
}

[[nodiscard]] bool RenameMovedPacksToOld(std::vector<std::string>* paths) {
  SetClientLocale();
  if (paths == nullptr) return false;
  bool any = false;
  std::vector<std::string> kept;
  for (const std::string& path : *paths) {
    kept.push_back(path);
    if (!IsMovedPackName(path.c_str())) continue;
    any = true;
    if (_access(path.c_str(), 0) != 0) continue;
    // An "_old" that stands is the index the pack's contents match, still to
    // be reconciled: a copy beside it that fails its checksum is a failed
    // refetch and goes instead.
    std::string old = path + "_old";
    // A bad copy that stays is checked again by the reconcile, which fetches it anew.
    if (_access(old.c_str(), 0) == 0) {
      (void)EngineFunc::EngineFunc_DeleteFile(path.c_str());
    } else if (rename(path.c_str(), old.c_str()) != 0) {
      // Fetched over, the copy would be lost with nothing left to reconcile
      // against: it stays for this pass, and the check fails if it stays bad.
      EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "重命名文件失败:%s", path.c_str());
      kept.pop_back();
    }
  }
  paths->swap(kept);
  return any;
}

}  // namespace PackClient
