// The version chain and one step of it: aligning the local versions with the
// chain, deciding whether to step or finish, the launcher-version check, the
// patch MD5 check and recording a new version.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ServerList.h"
#include "UpdateCfgEdit.h"

class UpdateContext;

// Chain navigation, first match wins, texts compared exactly. Null (or ""
// for GetShowVersion) when no step matches.
std::string GetShowVersion(const std::vector<VersionStep>& steps, const std::string& next);
const std::string* GetFirstVersionStepNext(const std::vector<VersionStep>& steps);
const std::string* GetVersionBefore(const std::vector<VersionStep>& steps, const std::string& next);
const std::string* GetVersionAfter(const std::vector<VersionStep>& steps, const std::string& cur);
const VersionStep* FindStepFrom(const std::vector<VersionStep>& steps, const std::string& cur);

// The chain's steps by start and by end, the first in the table winning as
// above: a walk down the chain costs one look-up per hop, whatever its
// length. Points into the table it was built from, which must stay as it is.
class VersionChainIndex {
 public:
  VersionChainIndex() = default;
  explicit VersionChainIndex(const std::vector<VersionStep>& steps);
  const VersionStep* From(const std::string& cur) const { return Find(m_byCur, cur); }
  const VersionStep* To(const std::string& next) const { return Find(m_byNext, next); }

 private:
  typedef std::unordered_map<std::string_view, const VersionStep*> Map;  // keys into the table
  static const VersionStep* Find(const Map& map, const std::string& version);
  Map m_byCur, m_byNext;
};

// A step that would take the run back to a version it has left (the
// versions its steps started from), or that starts from one: the chain
// goes round and never reaches newest. A step that restarts the launcher
// also looks down the chain after it, as the new launcher knows nothing of
// what this one left.
[[nodiscard]] bool StepComesBack(const VersionChainIndex& chain, const VersionStep& step, const std::string& newest,
                   const std::vector<std::string>& left);
using LauncherCfg::VersionNewer;

// Where the local Version and ClientVersion stand in the chain; the earlier
// of the two wins. Pure: the caller shows the box and saves.
enum class ReconcileResult { Unchanged, Changed, EmptyChain, NotInChain };
[[nodiscard]] ReconcileResult AlignLocalVersions(const std::vector<VersionStep>& steps, std::string* version,
                                   std::string* clientVersion);

void ReconcileLocalVersions(UpdateContext& run);
void ContinueUpdate(UpdateContext& run);
[[nodiscard]] bool CheckLauncherPatchVer(UpdateContext& run);
[[nodiscard]] bool VerifyFileMD5(const char* path, const char* md5, const char* microClientMd5, bool microClient);
[[nodiscard]] bool FinishVersionStep(UpdateContext& run, const std::string& showVersion, const std::string& version,
                       const std::string& newestVersion, bool restart);
[[nodiscard]] bool SetLocalVersion(UpdateContext& run, const char* version, const char* showVersion);

// The full or the micro-client check, as the client's kind asks.
[[nodiscard]] bool RunClientFileCheck(UpdateContext& run);
// The game client (the file-name part of the layout's program, without
// case) or its library runs.
[[nodiscard]] bool IsGameClientRunning(const std::string& exeName);
