// Whole runs of the engine against the fixture server, driven by the
// headless window: the message sequence, the stages, what the client holds
// afterwards and what was fetched how often.
#include <gtest/gtest.h>

#include "TestHttpServer.h"  // winsock2 before windows

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

#include "EngineTestUtil.h"
#include "EngineRun.h"
#include "UpdateContext.h"
#include "UpdateDriver.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/PackFileIo.h"
#include "support/TestSupport.h"

using namespace enginetest;
using testsupport::ReadFileBytes;

TEST(UpdateRun, FromOldestToNewestThenTheGameStarts) {
  ClientFolder client("FullRun");
  client.AddProgram("zarngame.exe");
  AccessLog log;
  EngineRun r(client);
  r.window.pressStartOnComplete = true;
  ASSERT_TRUE(r.Until([&] { return r.window.Quit(); }));
  EXPECT_FALSE(r.window.QuitWithRestart());

  const std::vector<unsigned> messages = {WM_RUN_VERSION_UPDATE, WM_RUN_VERSION_UPDATE, WM_UPDATE_COMPLETE,
                                          WM_RUN_VERSION_UPDATE, WM_START_GAME};
  EXPECT_EQ(messages, r.window.Messages());
  const std::vector<int> stages = {1, 2, 7, 10, 3, 4, 5, 9, 10, 3, 4, 5, 6, 11, 9, 20};
  EXPECT_EQ(stages, r.window.Stages());
  EXPECT_EQ("1.0.0.3|1.0.0.3 build 3", ReadUpdateCfgVersion());
  EXPECT_TRUE(client.FilesBelow("LauncherCfg/PatchTemp").empty());

  const auto expect = ExpectLines("expect.txt");
  ASSERT_GT(expect.size(), 30u);
  CheckExpectations(expect, log);

  // The game got the login and the servers of area 1 in web mode.
  ASSERT_TRUE(r.window.RunUntil([&] { return !client.Record("zarngame").empty(); }, testsupport::kEventWaitMs));
  EXPECT_EQ("cmdline: 0 user key 1700000000 s1\n"
            "node server normal 青龙 127.0.0.1 0 7001 2 1 30001\r\n"
            "node server normal 白虎 127.0.0.2 1 7002 0 1 30002\r\n"
            "node server normal 朱雀 127.0.0.3 1 7003 0 0 30000\r\n",
            client.Record("zarngame"));
}

namespace {

int HttpIdInFile() { return GetPrivateProfileIntA("Main", "HttpID", -1, ".\\HTTPCONFIG.ini"); }

testhttp::Script Status(const std::string& status) {
  return testhttp::Script{testhttp::Send(testhttp::Reply(status, "Content-Length: 0\r\n", ""))};
}

}  // namespace

TEST(UpdateRun, PrimaryFailingForOneTypeSwitchesTypeAndSavesIt) {
  ClientFolder client("TypeSwitch");
  const std::string package = ReadFileBytes(ServedPath("good", "serverlist.pak"));
  // The plain-socket downloader (its agent says DigExt) gets 404, WinINet the package.
  testhttp::Server primary([&](const std::string& request, int) {
    if (request.find("DigExt") != std::string::npos) return Status("404 Not Found");
    return testhttp::Script{testhttp::Send(testhttp::Ok(package))};
  });
  client.SetServerListUrls(primary.Url("/sl"), NginxUrl("/none/serverlist"));
  EngineTestWindow window;
  window.Configure(client.Settings());
  UpdateRun run(&window);
  UpdateContext& context = run.Context();
  context.SetupGlobalDownloader();
  ASSERT_TRUE(DownloadServerList(context));
  EXPECT_EQ(DOWNLOAD_INET, context.DownloadType());
  EXPECT_EQ(DOWNLOAD_INET, HttpIdInFile());
  EXPECT_EQ(2, primary.RequestCount());
  EXPECT_EQ("1.0.0.3", context.Tables().newVersion);
  // The new downloader reports to the same progress callback.
  EXPECT_EQ(static_cast<int32_t>(package.size()), run.ProgressTotal());
}

TEST(UpdateRun, EveryAddressFailingChangesNothing) {
  ClientFolder client("NoServer");
  testhttp::Server dead([](const std::string&, int) { return Status("404 Not Found"); });
  client.SetServerListUrls(dead.Url("/a"), dead.Url("/b"));
  {
    EngineRun r(client);
    ASSERT_TRUE(r.UntilStage(UpdateStage::ServerListUnavailable));
    r.run.reset();
    EXPECT_EQ((std::vector<int>{1, 13, 12}), r.window.Stages());
    EXPECT_TRUE(r.window.Messages().empty());
  }
  // One, one, two and two attempts.
  EXPECT_EQ(6, dead.RequestCount());
  EXPECT_EQ(DOWNLOAD_HTTPGET, HttpIdInFile());
  EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
  EXPECT_TRUE(client.FilesBelow("LauncherCfg/PatchTemp").empty());
}

TEST(UpdateRun, BadPatchMd5LeavesTheVersion) {
  ClientFolder client("BadMd5");
  client.UseTree("badmd5");
  EngineRun r(client);
  ASSERT_TRUE(r.UntilMessage(WM_UPDATE_FAILED));
  r.run.reset();
  EXPECT_EQ(UpdateStage::NoPatch, static_cast<UpdateStage>(r.window.Stages().back()));
  ASSERT_FALSE(testsupport::ShownBoxes().empty());
  EXPECT_EQ("text22", testsupport::ShownBoxes().back().text);
  EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
  EXPECT_TRUE(client.FilesBelow("LauncherCfg/PatchTemp").empty());
  EXPECT_FALSE(r.window.ButtonEnabled(LauncherButton::Start));
}

TEST(UpdateRun, RunningGameStopsTheStep) {
  ClientFolder client("GameRuns");
  client.AddProgram("zarn.exe");
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION game = {};
  char line[] = "zarn.exe wait";
  ASSERT_TRUE(CreateProcessA("zarn.exe", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &game));
  EngineRun r(client);
  UpdateSettings settings = client.Settings();
  settings.exeName = "Bin\\ZARN.exe";  // the file-name part, without case
  r.window.Configure(settings);
  testsupport::ClearShownBoxes();
  const bool failed = r.UntilMessage(WM_UPDATE_FAILED);
  testsupport::WriteFileBytes("zarn.stop", "");
  WaitForSingleObject(game.hProcess, testsupport::kEventWaitMs);
  CloseHandle(game.hThread);
  CloseHandle(game.hProcess);
  ASSERT_TRUE(failed);
  r.run.reset();
  ASSERT_EQ(1u, testsupport::ShownBoxes().size());
  EXPECT_EQ("text27", testsupport::ShownBoxes()[0].text);
  EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
}

TEST(UpdateRun, LauncherTooOldHandsOverToTheUpdater) {
  ClientFolder client("OldLauncher");
  client.UseTree("oldlauncher");
  client.AddProgram("Quickmend.exe");
  AccessLog log;
  EngineRun r(client);
  ASSERT_TRUE(r.Until([&] { return r.window.Quit(); }));
  EXPECT_EQ((std::vector<unsigned>{WM_RUN_VERSION_UPDATE, WM_SELF_UPDATE}), r.window.Messages());
  EXPECT_EQ(UpdateStage::Merging, r.run->Stage());
  ASSERT_TRUE(r.window.RunUntil([&] { return !client.Record("Quickmend").empty(); }, testsupport::kEventWaitMs));
  const std::string record = client.Record("Quickmend");
  const std::string address = NginxUrl("/good/patch/launcher/13") + "\n";
  ASSERT_GT(record.size(), address.size());
  EXPECT_EQ(address, record.substr(record.size() - address.size()));
  for (const auto& fetched : log.Counts()) EXPECT_EQ(std::string::npos, fetched.first.find("/update/"));
  EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
}

TEST(UpdateRun, RestartStepRecordsItsVersionFirst) {
  ClientFolder client("Restart");
  client.UseTree("restart");
  EngineRun r(client);
  ASSERT_TRUE(r.Until([&] { return r.window.Quit(); }));
  EXPECT_TRUE(r.window.QuitWithRestart());
  EXPECT_EQ("1.0.0.2|1.0.0.2 build 2", ReadUpdateCfgVersion());
  EXPECT_EQ((std::vector<unsigned>{WM_RUN_VERSION_UPDATE}), r.window.Messages());
}

TEST(UpdateRun, LocalVersionNewerThanTheServersStartsTheGame) {
  ClientFolder client("NewerLocal");
  client.SetLocalVersion("2.0.0.0", "2.0.0.0 build 9");
  client.AddProgram("zarngame.exe");
  AccessLog log;
  EngineRun r(client);
  // Not in the chain: the box, and the update thread ends idle.
  ASSERT_TRUE(r.Until([&] { return r.window.Stages() == std::vector<int>{1, 2, 0}; }));
  EXPECT_EQ("text28", testsupport::ShownBoxes().back().text);
  PostMessageA(r.window.MainWindow(), WM_RUN_VERSION_UPDATE, 0, 0);  // the player presses start
  ASSERT_TRUE(r.window.RunUntil([&] { return r.window.Quit(); }, kRunLimit));
  EXPECT_EQ((std::vector<unsigned>{WM_RUN_VERSION_UPDATE, WM_START_GAME}), r.window.Messages());
  ASSERT_TRUE(r.window.RunUntil([&] { return !client.Record("zarngame").empty(); }, testsupport::kEventWaitMs));
  for (const auto& fetched : log.Counts()) EXPECT_EQ(std::string::npos, fetched.first.find("/update/"));
  EXPECT_EQ("2.0.0.0|2.0.0.0 build 9", ReadUpdateCfgVersion());
}

namespace {

std::atomic<int> g_indexWritesToFail{0};
// Data/006's index: the first writes fail.
bool FailIndexWrites(const char* path, size_t) {
  return strstr(path, "006") != nullptr && strstr(path, ".pkg1") != nullptr && g_indexWritesToFail.fetch_sub(1) > 0;
}

}  // namespace

// An "_old" that a check left is the index the pack matches before the
// steps: reconciled then, against its copy or, when that never arrived
// whole, against the newest copy; either way what the steps bring stays.
// When it cannot be reconciled (its copy not to be had, the pack's save
// failing) no step runs: the run fails, and the next start reconciles first.
TEST(UpdateRun, OldPackCopyLeftBeforeTheStepsKeepsWhatTheyBrought) {
  const struct {
    const char* what;
    size_t copyBytes;  // of the left copy; 0: none
    const char* tree = nullptr;  // of a first start that fails
    int indexWritesToFail = 0;
    const char* held = nullptr;  // by another program through the first start
    UpdateStage failed = UpdateStage::ClientCheckFailed;
  } cases[] = {{"its copy beside it", std::string::npos}, {"its copy missing", 0}, {"its copy cut", 40},
               {"its copy not to be had", 0, "nomicro", 0, nullptr, UpdateStage::DownloadFailed},
               {"the pack's save failing once", std::string::npos, "good", 1},
               {"another copy held", std::string::npos, "good", 0, "data/008.pkg2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientFolder client("LeftOld" + std::to_string(&c - cases));
    const std::string left = UpdateDir() + "/leftold/data/006.pkg2";
    ASSERT_TRUE(CopyFileA((left + "_old").c_str(), "data/006.pkg2_old", FALSE));
    ASSERT_TRUE(DeleteFileA("data/006.pkg2"));
    if (c.copyBytes != 0)
      ASSERT_TRUE(testsupport::WriteFileBytes("data/006.pkg2", ReadFileBytes(left).substr(0, c.copyBytes)));
    testsupport::ReportCapture quiet;
    AccessLog log;
    if (c.tree != nullptr) {
      client.UseTree(c.tree);
      g_indexWritesToFail = c.indexWritesToFail;
      FilePack::SetPackFaultHooks({&FailIndexWrites, nullptr, nullptr, nullptr});
      HANDLE held = c.held == nullptr ? INVALID_HANDLE_VALUE
                                      : CreateFileA(c.held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      EngineRun r(client);
      const bool ended = r.UntilEnd();
      r.run.reset();
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      FilePack::SetPackFaultHooks({nullptr, nullptr, nullptr, nullptr});
      ASSERT_TRUE(c.held == nullptr || held != INVALID_HANDLE_VALUE);
      ASSERT_TRUE(ended);
      EXPECT_EQ((std::vector<unsigned>{WM_UPDATE_FAILED}), r.window.Messages());
      EXPECT_EQ(static_cast<int>(c.failed), r.window.Stages().back());
      EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
      EXPECT_EQ(c.held == nullptr, testsupport::FileExists("data/006.pkg2_old"));
      client.UseTree("good");  // the next start
    }
    EngineRun r(client);
    ASSERT_TRUE(r.UntilMessage(WM_UPDATE_COMPLETE));
    r.run.reset();
    CheckExpectations(ExpectLines("leftold/expect.txt"), log);
  }
}

// A file of a step's delete list that another program holds (opened without
// delete sharing) fails that step, by name, and the version stays; once it
// is let go, the next start applies the step again and the file is gone.
TEST(UpdateRun, HeldFileOfADeleteListFailsItsStepUntilItIsLetGo) {
  ClientFolder client("HeldDelete", ClientKind::Full);
  HANDLE held = CreateFileA("old.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  {
    testsupport::ReportCapture reports;
    EngineRun r(client);
    const bool ended = r.UntilEnd();
    r.run.reset();
    CloseHandle(held);
    ASSERT_TRUE(ended);
    EXPECT_EQ(WM_UPDATE_FAILED, r.window.Messages().back());
    EXPECT_TRUE(reports.Contains("old.txt 删除失败"));
    EXPECT_EQ("1.0.0.1|1.0.0.1 build 1", ReadUpdateCfgVersion());
  }
  EngineRun r(client);
  ASSERT_TRUE(r.UntilMessage(WM_UPDATE_COMPLETE));
  r.run.reset();
  EXPECT_FALSE(testsupport::FileExists("old.txt"));
  EXPECT_EQ("1.0.0.3|1.0.0.3 build 3", ReadUpdateCfgVersion());
}
