/*
 * These tests check that applying a patch to a copied client gives the expected files, packs and
 * config map. They cover normal and micro mode, a second application, hostile patches and a client
 * pack cut short. Each test copies the fixture client into a scoped client folder, places a patch,
 * runs ApplyStep and then checks the result. CheckClient drives most of those checks from the rows
 * of expect.txt: column 0 gives the kind, column 1 the mode the row applies to, and the remaining
 * columns hold the pack, key or file arguments.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PatchTestUtil.h"

using PackClient::FileEntry;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using namespace packtest;

// The mode column holds "both", "micro" or "normal". For example, a "micro" row applies only when
// micro is true, and a "both" row applies in either mode.
bool Applies(const std::string& mode, bool micro) { return mode == "both" || mode == (micro ? "micro" : "normal"); }

// Checks the client against the kit's expectations, through the reader.
void CheckClient(bool micro, bool firstApplication = true) {
  for (const auto& row : Rows("expect.txt")) {
    if (!Applies(row[1], micro)) continue;
    const std::string& kind = row[0];
    // These three kinds open the named pack through a separate reader. "count" compares the entry
    // count, "key" compares an entry's bytes with a fixture file, and "absent" expects the key to
    // be gone.
    if (kind == "count" || kind == "key" || kind == "absent") {
      FilePack::CFilePackIndexMgr pack;
      ASSERT_TRUE(OpenClientPack(pack, row[2])) << row[2];
      if (kind == "count") {
        EXPECT_EQ(std::stoul(row[3]), pack.EntryCount()) << row[2];
      } else if (kind == "key") {
        EXPECT_TRUE(ReadKey(pack, row[3]) == ReadFileBytes(PatchFx(row[4]))) << row[2] << " " << row[3];
      } else {
        EXPECT_FALSE(pack.HasFile(row[3].c_str())) << row[2] << " " << row[3];
      }
    } else if (kind == "whole") {
      // Applied again, the pack exists and is merged into instead.
      if (firstApplication) EXPECT_TRUE(ReadFileBytes(row[2]) == ReadFileBytes(PatchFx(row[3]))) << row[2];
    } else if (kind == "file") {
      EXPECT_TRUE(FileExists(row[2])) << row[2];
      EXPECT_TRUE(ReadFileBytes(row[2]) == ReadFileBytes(PatchFx(row[3]))) << row[2];
    } else if (kind == "nofile") {
      EXPECT_FALSE(FileExists(row[2])) << row[2];
    } else if (kind == "config") {
      // A config row indexes the map by the number in row[2] and expects exactly one name, row[3].
      const auto& names = PackClient::ConfigFileMap()[std::stoi(row[2])];
      EXPECT_EQ(std::vector<std::string>{row[3]}, names);
    }
  }
}

void ApplyGoodPatch(bool micro) {
  packtest::ScopedClientDir dir(micro ? "apply_micro" : "apply_normal");
  CopyTree(PatchFx("client"), dir.Path());
  PlacePatch("good");
  // The launcher holds its own library open while it applies the patch.
  HANDLE held = CreateFileA("lumivard.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_TRUE(ApplyStep(micro));
  CloseHandle(held);
  CheckClient(micro);
  // Every entry of the version list was counted.
  EXPECT_EQ(PackClient::PackMergeProgress().total, PackClient::PackMergeProgress().handled);
  // Only normal mode expects the config file map to end empty; micro mode leaves it unchecked.
  if (!micro) {
    EXPECT_TRUE(PackClient::ConfigFileMap().empty());
  }
}

}  // namespace

TEST(PatchApply, GeneratedPatchGivesTheExpectedClient) { ApplyGoodPatch(false); }

TEST(PatchApply, MicroModeDeletesOutsideTheMovedPacks) { ApplyGoodPatch(true); }

TEST(PatchApply, ReapplyingIsHarmless) {
  packtest::ScopedClientDir dir("apply_twice");
  CopyTree(PatchFx("client"), dir.Path());
  PlacePatch("good");
  ASSERT_TRUE(ApplyStep(false));
  PlacePatch("good");
  EXPECT_TRUE(ApplyStep(false));
  // With firstApplication false, CheckClient skips only the whole-pack comparisons. Every other
  // row must hold after the second application.
  CheckClient(false, false);
}

TEST(PatchApply, HostilePatchesTouchNothingOutside) {
  const std::string victim = ReadFileBytes(PatchFx("outside/victim.txt"));
  ASSERT_FALSE(victim.empty());
  int checked = 0;
  for (const auto& row : Rows("hostile.txt")) {
    const std::string& name = row[0];
    // Each hostile row gets a fresh folder. It holds a sibling "outside" folder with a copy of
    // victim.txt, and a nested client folder where the patch is applied.
    packtest::ScopedClientDir around("hostile");
    ASSERT_TRUE(CreateDirectoryA("outside", nullptr));
    ASSERT_TRUE(WriteFileBytes("outside/victim.txt", victim));
    {
      packtest::ScopedClientDir client("client");
      CopyTree(PatchFx("client"), client.Path());
      PlacePatch("hostile/" + name);
      testsupport::ClearShownBoxes();
      EXPECT_FALSE(ApplyStep(false)) << name;
      // The client's packs still read back; the untouched entry is intact.
      FilePack::CFilePackIndexMgr pack, original;
      ASSERT_TRUE(OpenClientPack(pack, "data/006")) << name;
      ASSERT_TRUE(OpenClientPack(original, PatchFx("client/data/006"))) << name;
      EXPECT_TRUE(ReadKey(pack, "data/world/w1.dds") == ReadKey(original, "data/world/w1.dds")) << name;
    }
    // Afterwards the scoped folder may hold only "outside" with its one file, unchanged. The
    // fixture's own outside folder is checked the same way.
    EXPECT_EQ((std::set<std::string>{"outside"}), Listing(around.Path())) << name;
    EXPECT_EQ((std::set<std::string>{"victim.txt"}), Listing(around.Path() + "\\outside")) << name;
    EXPECT_EQ(victim, ReadFileBytes("outside/victim.txt")) << name;
    EXPECT_EQ((std::set<std::string>{"victim.txt"}), Listing(PatchFx("outside"))) << name;
    EXPECT_EQ(victim, ReadFileBytes(PatchFx("outside/victim.txt"))) << name;
    ++checked;
  }
  // Requires all 18 rows of hostile.txt to have run, so a shortened list cannot pass silently.
  EXPECT_EQ(18, checked);
}

// A client pack cut short takes no patch: it stays as it is for the client
// check to fetch again, and the step goes on.
TEST(PatchApply, ACutClientPackIsLeftForTheCheck) {
  packtest::ScopedClientDir dir("apply_cut");
  CopyTree(PatchFx("client"), dir.Path());
  // Keeps only the first 10 bytes of pack 006, so it can no longer be read as a pack.
  const std::string cut = ReadFileBytes("data/006.pkg").substr(0, 10);
  ASSERT_TRUE(WriteFileBytes("data/006.pkg", cut));
  PlacePatch("good");
  testsupport::ReportCapture quiet;
  EXPECT_TRUE(ApplyStep(false));
  EXPECT_TRUE(cut == ReadFileBytes("data/006.pkg"));
}
