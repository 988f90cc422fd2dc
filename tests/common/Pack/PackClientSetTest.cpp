/*
 * Tests PackClient's handling of the pack set. FillPackPairsA fills move lists A and B, which
 * drive the checks, deletions and "_old" renames of moved ".pkg2" packs. OpenAllPacks opens the
 * nine data packs in micro or normal mode, and a forced reopen reloads only list A.
 * HasLooseFilesInPackFolders finds ".pkg3" files in data pack folders. Each test runs in its own
 * folder through ScopedClientDir.
 */
#include <windows.h>
#include <direct.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientDirUtil.h"
#include "PackTestUtil.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/PackClient.h"

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// The read-only attribute makes the deletions and renames below deal with read-only files.
void MakeReadOnly(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

void CopyPack(const std::string& fixture, const std::string& client) {
  ASSERT_TRUE(WriteFileBytes(client + ".pkg", ReadFileBytes(packtest::Fx(fixture + ".pkg"))));
  ASSERT_TRUE(WriteFileBytes(client + ".pkg1", ReadFileBytes(packtest::Fx(fixture + ".pkg1"))));
}

// Counts the open managers among the data packs 1..9.
int OpenDataPacks() {
  int open = 0;
  for (int n = 1; n <= 9; ++n) open += FilePack::ClientPackManager(n)->IsOpen();
  return open;
}

}  // namespace

TEST(PackClientMoved, ListsAndTheirOperations) {
  packtest::ScopedClientDir dir("moved");
  // The lists must be filled before any of the queries below.
  PackClient::FillPackPairsA();
  ASSERT_EQ(5u, PackClient::MoveAsideListA().size());
  ASSERT_EQ(4u, PackClient::MoveAsideListB().size());
  ASSERT_EQ(9u, PackClient::MoveAsideListAll().size());
  EXPECT_STREQ("Data/006.pkg", PackClient::MoveAsideListA()[0].source);
  EXPECT_STREQ("data/006.pkg2", PackClient::MoveAsideListA()[0].target);
  EXPECT_STREQ("data/002.pkg2", PackClient::MoveAsideListAll()[8].target);

  // Only list A is searched, ignoring case and separator style. A name from list B or a null name
  // gives false.
  EXPECT_FALSE(PackClient::IsInMoveList("data\\004.pkg"));  // only in list B
  EXPECT_TRUE(PackClient::IsInMoveList("DATA\\006.PKG"));
  EXPECT_FALSE(PackClient::IsInMoveList(nullptr));
  EXPECT_TRUE(PackClient::IsMovedPackName("DATA/004.PKG2"));
  EXPECT_FALSE(PackClient::IsMovedPackName("data/004.pkg"));

  ASSERT_EQ(0, _mkdir("data"));
  MakeReadOnly("data/006.pkg2", "six");
  MakeReadOnly("data/004.pkg2", "four");
  std::vector<std::string> missing;
  // Lists every list target not on disk, in list order; 006 and 004 exist and are left out.
  PackClient::ListMissingMovedPacks(&missing);
  EXPECT_EQ((std::vector<std::string>{"data/008.pkg2", "data/007.pkg2", "data/005.pkg2", "data/009.pkg2",
                                      "data/003.pkg2", "data/001.pkg2", "data/002.pkg2"}),
            missing);

  // A pack outside list A still returns true, and its moved copy is kept.
  EXPECT_TRUE(PackClient::DeleteMovedPackFor("Data/004.pkg"));  // not in list A: kept
  EXPECT_TRUE(FileExists("data/004.pkg2"));
  EXPECT_TRUE(PackClient::DeleteMovedPackFor("Data\\006.PKG"));
  EXPECT_FALSE(FileExists("data/006.pkg2"));
  EXPECT_FALSE(PackClient::DeleteMovedPackFor(nullptr));

  MakeReadOnly("data/007.pkg2", "seven");
  MakeReadOnly("data/007.pkg2_old", "older");
  // Deletes the moved copies from both lists, including 004 from list B, but leaves "_old" files
  // alone.
  EXPECT_TRUE(PackClient::DeleteMovedPacks());
  EXPECT_FALSE(FileExists("data/007.pkg2"));
  EXPECT_EQ("older", ReadFileBytes("data/007.pkg2_old"));  // not reconciled yet
  EXPECT_FALSE(FileExists("data/004.pkg2"));

  ASSERT_TRUE(WriteFileBytes("data/005.pkg2", "new"));
  ASSERT_TRUE(WriteFileBytes("data/x.pkg2", "x"));
  std::vector<std::string> paths = {"data/x.pkg2", "data/005.pkg2"};
  // With a name outside the lists present, the call still succeeds and renames 005 over to "_old".
  EXPECT_TRUE(PackClient::RenameMovedPacksToOld(&paths));
  EXPECT_EQ("new", ReadFileBytes("data/005.pkg2_old"));
  EXPECT_FALSE(FileExists("data/005.pkg2"));
  // Nothing to move, or a copy (a truncated refetch) beside the "_old" still
  // to be reconciled: the "_old" stays as it is, the copy goes.
  const std::string valid = ReadFileBytes(packtest::Fx("small_lz1_w0.pkg1"));
  ASSERT_TRUE(WriteFileBytes("data/005.pkg2_old", valid));
  const std::string truncated = valid.substr(0, valid.size() / 2);
  // The empty string means no copy on disk; the second pass writes the truncated copy first.
  for (const std::string& copy : {std::string(), truncated}) {
    if (!copy.empty()) {
      ASSERT_TRUE(WriteFileBytes("data/005.pkg2", copy));
    }
    paths = {"data/005.pkg2"};
    EXPECT_TRUE(PackClient::RenameMovedPacksToOld(&paths));
    EXPECT_EQ(valid, ReadFileBytes("data/005.pkg2_old"));
    EXPECT_FALSE(FileExists("data/005.pkg2"));
  }
  paths = {"data/x.pkg2"};
  // Given only a name outside the lists, the call fails and leaves the file in place.
  EXPECT_FALSE(PackClient::RenameMovedPacksToOld(&paths));
  EXPECT_TRUE(FileExists("data/x.pkg2"));
  // A copy that cannot be set aside (held) is not fetched over: it leaves the list.
  ASSERT_TRUE(DeleteFileA("data/005.pkg2_old"));
  ASSERT_TRUE(WriteFileBytes("data/005.pkg2", "held"));
  // Held without delete sharing, the copy cannot be renamed. It is dropped from the list and kept
  // as it is.
  HANDLE held = CreateFileA("data/005.pkg2", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  paths = {"data/005.pkg2"};
  EXPECT_TRUE(PackClient::RenameMovedPacksToOld(&paths));
  CloseHandle(held);
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ("held", ReadFileBytes("data/005.pkg2"));
}

TEST(PackClientSet, OpenCloseAndForcedReopen) {
  packtest::ScopedClientDir dir("packset");
  PackClient::FillPackPairsA();
  // Micro mode creates the missing packs empty.
  PackClient::OpenAllPacks(true, false);
  EXPECT_EQ(9, OpenDataPacks());
  // Manager 10 is outside the nine data packs and stays closed.
  EXPECT_FALSE(FilePack::ClientPackManager(10)->IsOpen());
  EXPECT_TRUE(FilePack::ClientPackManager(6)->MicroMode());
  PackClient::CloseAllPacks();
  EXPECT_EQ(0, OpenDataPacks());

  PackClient::OpenAllPacks(false, false);
  EXPECT_EQ(9, OpenDataPacks());
  EXPECT_FALSE(FilePack::ClientPackManager(6)->MicroMode());
  // New contents on disk: force reopens only the packs of list A.
  CopyPack("small_lz1_w0", "Data/006");
  CopyPack("small_lz1_w0", "Data/004");
  SetFileAttributesA("Data/006.pkg1", FILE_ATTRIBUTE_READONLY);
  PackClient::OpenAllPacks(false, true);
  EXPECT_TRUE(FilePack::ClientPackManager(6)->HasFile("data/world/a1.bin"));
  EXPECT_FALSE(FilePack::ClientPackManager(4)->HasFile("data/world/a1.bin"));
  EXPECT_EQ(0u, GetFileAttributesA("Data/006.pkg1") & FILE_ATTRIBUTE_READONLY);
  PackClient::CloseAllPacks();
  EXPECT_EQ(0, OpenDataPacks());
}

TEST(PackClientSet, LooseFilesInPackFolders) {
  packtest::ScopedClientDir dir("loose");
  EXPECT_FALSE(PackClient::HasLooseFilesInPackFolders());
  ASSERT_EQ(0, _mkdir("data"));
  ASSERT_EQ(0, _mkdir("data/005"));
  ASSERT_EQ(0, _mkdir("data/010"));
  // Folder 010 is not one of the data pack folders 001..009, so its file does not count.
  ASSERT_TRUE(WriteFileBytes("data/010/a.pkg3", "x"));  // no data pack folder
  EXPECT_FALSE(PackClient::HasLooseFilesInPackFolders());
  ASSERT_TRUE(WriteFileBytes("data/005/a.pkg3", "x"));
  EXPECT_TRUE(PackClient::HasLooseFilesInPackFolders());
}
