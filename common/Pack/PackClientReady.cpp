// Folding loose resource folders back into the data packs before pack work.
#include <windows.h>

#include "FilePackIndexMgr.h"
#include "PackClient.h"
#include "PackClientState.h"
#include "common/EngineFun/ReportSink.h"

namespace PackClient {

// Gives kUntouched, with nothing closed, when the set was never opened or no pack folder holds
// loose files; only then are all packs closed, merged and reopened.
[[nodiscard]] PacksReady EnsurePacksReady(bool microMode, void (*progress)(int merged, int toMerge)) {
  SetClientLocale();
  if (!PackSet().initialised) {
    EngineFunc::ShowMessageBox(nullptr, "未初始化包，请先初始化", nullptr, MB_OK);
    return PacksReady::kUntouched;
  }
  if (!HasLooseFilesInPackFolders()) return PacksReady::kUntouched;
  CloseAllPacks();
  const bool merged = FilePack::MergeAllDataPacks(microMode, progress);
  // Reopens in the mode the set was last opened in, not microMode, and does so whether or not the
  // merge succeeded.
  OpenAllPacks(PackSet().microMode, true);
  return merged ? PacksReady::kMerged : PacksReady::kMergeFailed;
}

}  // namespace PackClient
