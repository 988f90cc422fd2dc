/*
 * These tests drive the delete list, the pack merge, a library rename, and pack readiness against
 * a copied fixture client. PlaceClient copies the client, fills the pack pairs and opens every
 * pack, so delete and merge calls work on open managers. Tests close all packs before Holds
 * reopens a pack through a separate reader to check its keys. PackEntryOf builds an entry that
 * sets inPack and uses the pack as location; FileOf builds a loose entry whose location is its own
 * name.
 */
#include <windows.h>
#include <direct.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackTestUtil.h"
#include "PatchTestUtil.h"
#include "common/Pack/PackClientState.h"

using PackClient::FileEntry;
using packtest::OpenClientPack;
using packtest::PatchFx;
using packtest::ReadKey;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

FileEntry PackEntryOf(const char* pack, const char* name) {
  FileEntry entry;
  PackClient::InitFileEntry(&entry);
  entry.inPack = 1;
  entry.location = pack;
  entry.name = name;
  return entry;
}

// deleteFolder 1 makes the name a folder. As the tests show, its keys are removed from every open
// pack and its tree is removed from disk.
FileEntry FileOf(const char* name, uint8_t deleteFolder = 0) {
  FileEntry entry;
  PackClient::InitFileEntry(&entry);
  entry.location = entry.name = name;
  entry.deleteFolder = deleteFolder;
  return entry;
}

void PlaceClient(const packtest::ScopedClientDir& dir) {
  packtest::CopyTree(PatchFx("client"), dir.Path());
  PackClient::FillPackPairsA();
  PackClient::OpenAllPacks(false, false);
}

bool Holds(const std::string& pack, const char* key) {
  FilePack::CFilePackIndexMgr reader;
  return OpenClientPack(reader, pack) && reader.HasFile(key);
}

}  // namespace

TEST(PatchDelete, FoldersEntriesAndFiles) {
  packtest::ScopedClientDir dir("delete_list");
  PlaceClient(dir);
  // Read-only, so old.txt only disappears if the delete clears the attribute first.
  SetFileAttributesA("old.txt", FILE_ATTRIBUTE_READONLY);
  std::vector<FileEntry> list = {
      PackEntryOf("Data/006.pkg", "Data\\World\\W1.DDS"),  // compared as the pack store normalises keys
      PackEntryOf("Data/007.pkg", "data/world/w2.dds"),    // no open pack: dropped
      FileOf("data/oldstuff/deeper/", 1),                  // inside the next one
      FileOf("data/oldstuff/", 1),
      PackEntryOf("Data/006.pkg", "data/world/w3.dds"),
      FileOf("old.txt"),
  };
  // Success leaves the list empty. The 007 entry is dropped because that pack is not open, and the
  // nested folder listed before its parent does not fail the list.
  EXPECT_TRUE(ApplyDeleteList(&list));
  EXPECT_TRUE(list.empty());
  PackClient::CloseAllPacks();
  EXPECT_FALSE(Holds("data/006", "data/world/w1.dds"));
  EXPECT_FALSE(Holds("data/006", "data/world/w3.dds"));
  // w2.dds was listed for pack 007, so pack 006 keeps it.
  EXPECT_TRUE(Holds("data/006", "data/world/w2.dds"));
  EXPECT_FALSE(Holds("data/006", "data/oldstuff/o1.bin"));
  // The folder entry reaches every open pack, so o2.xml leaves pack 004 as well as 006.
  EXPECT_FALSE(Holds("data/004", "data/oldstuff/o2.xml"));
  // "data/oldstuff/" is not a prefix of "data/oldstuffx/".
  EXPECT_TRUE(Holds("data/006", "data/oldstuffx/keep.bin"));
  EXPECT_TRUE(FileExists("data/oldstuffx/keep.txt"));
  EXPECT_FALSE(FileExists("data/oldstuff"));
  EXPECT_FALSE(FileExists("old.txt"));

  // An empty list and a null pointer are both reported as failure.
  std::vector<FileEntry> empty;
  EXPECT_FALSE(ApplyDeleteList(&empty));
  EXPECT_FALSE(ApplyDeleteList(nullptr));
}

TEST(PatchDelete, OneUnsafeNameStopsTheWholeList) {
  packtest::ScopedClientDir dir("delete_unsafe");
  PlaceClient(dir);
  // The four bad names are a parent step, an empty folder, the root and a drive path. Each sits
  // after two valid entries, and those must survive every run, so names are checked before
  // anything is deleted.
  for (FileEntry bad : {FileOf("../old.txt"), FileOf("", 1), FileOf("/", 1), FileOf("C:\\x\\", 1)}) {
    std::vector<FileEntry> list = {PackEntryOf("Data/006.pkg", "data/world/w1.dds"), FileOf("old.txt"), bad};
    EXPECT_FALSE(ApplyDeleteList(&list)) << bad.name.Str();
    EXPECT_TRUE(FileExists("old.txt"));
  }
  PackClient::CloseAllPacks();
  EXPECT_TRUE(Holds("data/006", "data/world/w1.dds"));
}

// A file another program holds stays, alone or in a folder: the list fails,
// naming it, and the rest of it is applied.
TEST(PatchDelete, HeldFileKeepsItsFolderAndFailsTheList) {
  packtest::ScopedClientDir dir("delete_held");
  PlaceClient(dir);
  ASSERT_TRUE(WriteFileBytes("held.txt", "held"));
  std::vector<HANDLE> held;
  // Opened sharing read and write but not delete, so deleting either file fails while its handle
  // is open.
  for (const char* name : {"data/oldstuff/loose.txt", "held.txt"})
    held.push_back(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  std::vector<FileEntry> list = {FileOf("data/oldstuff/", 1), FileOf("old.txt"), FileOf("held.txt")};
  testsupport::ReportCapture reports;
  EXPECT_FALSE(ApplyDeleteList(&list));
  // The handles are closed only after the call, so every delete was attempted while the files were
  // held.
  for (HANDLE h : held) CloseHandle(h);
  // Each held file's name must appear in its own failure report. loose.txt shows that a held file
  // inside a listed folder is reported too.
  EXPECT_TRUE(reports.Contains("loose.txt 删除失败"));
  EXPECT_TRUE(reports.Contains("held.txt 删除失败"));
  EXPECT_FALSE(FileExists("old.txt"));
  PackClient::CloseAllPacks();
}

TEST(PatchMerge, RefusesListsItCannotApply) {
  packtest::ScopedClientDir dir("merge_refused");
  PlaceClient(dir);
  packtest::PlacePatch("good");
  // A pack with no client manager: reported and failed, not looped on.
  ASSERT_TRUE(WriteFileBytes("data/zzz.pkg", "not a client pack"));
  // zzz.pkg has no client manager. Two entries naming it check that the call reports and fails
  // rather than handling the same pack again.
  std::vector<FileEntry> list = {PackEntryOf("data/zzz.pkg", "a.bin"), PackEntryOf("data/zzz.pkg", "b.bin")};
  testsupport::ReportCapture reports;
  EXPECT_FALSE(PackClient::MergeFilesIntoPacks(packtest::kPatchPath, &list, false));
  EXPECT_GE(reports.Count(), 1u);
  // Names leaving the client folder, or a pack entry naming an index (its
  // merge would write into the index): refused before anything is created.
  for (FileEntry bad : {PackEntryOf("../data/006.pkg", "a.bin"), FileOf("..\\zarn_client.exe"),
                        PackEntryOf("Data/006.pkg1", "a.bin")}) {
    // A valid pack entry precedes each bad one. Because new1.dds never appears and the list keeps
    // both entries, the bad name must be refused before the first entry is merged.
    list = {PackEntryOf("Data/006.pkg", "data/world/new1.dds"), bad};
    EXPECT_FALSE(PackClient::MergeFilesIntoPacks(packtest::kPatchPath, &list, true)) << bad.location.Str();
    EXPECT_EQ(2u, list.size());
  }
  PackClient::CloseAllPacks();
  EXPECT_FALSE(Holds("data/006", "data/world/new1.dds"));
  // "../data/006.pkg" would have created this folder beside the client folder.
  EXPECT_FALSE(FileExists("../data"));
}

// A long list of loose files with pack entries among them: every entry is
// handled once, in order, and the list ends empty.
TEST(PatchMerge, LongListOfLooseFilesIsHandledWhole) {
  packtest::ScopedClientDir dir("merge_loose");
  packtest::CopyTree(PatchFx("client"), dir.Path());
  PackClient::FillPackPairsA();
  PackClient::OpenAllPacks(true, false);
  packtest::PlacePatch("good");
  const int kLoose = 1000;
  ASSERT_TRUE(CreateDirectoryA("loose", nullptr));
  std::vector<FileEntry> list;
  for (int i = 0; i < kLoose; ++i) {
    const std::string name = "loose/" + std::to_string(i) + "zarn_client.exe";
    list.push_back(FileOf(name.c_str()));
    if (i % 4 == 0) {  // a micro client deletes the client's own files
      ASSERT_TRUE(WriteFileBytes(name, "old")) << name;
      // Read-only, as in the delete test, so the merge must clear the attribute before removing
      // the file.
      SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY);
    }
  }
  // The pack entries sit at positions 7 and 500, inside runs of loose files, so mixed lists are
  // handled in order.
  list.insert(list.begin() + 7, PackEntryOf("Data/004.pkg", "config/b.cfg"));
  list.insert(list.begin() + kLoose / 2, PackEntryOf("Data/004.pkg", "ui/u.xml"));
  EXPECT_TRUE(PackClient::MergeFilesIntoPacks(packtest::kPatchPath, &list, true));
  EXPECT_TRUE(list.empty());
  // handled counts each entry once: 1000 loose files plus 2 pack entries gives 1002.
  EXPECT_EQ(kLoose + 2, PackClient::PackMergeProgress().handled);
  int left = 0;
  // None may remain, including the 250 files written beforehand (every fourth i, from 0 to 996).
  for (int i = 0; i < kLoose; ++i) left += FileExists("loose/" + std::to_string(i) + "zarn_client.exe");
  EXPECT_EQ(0, left);
  PackClient::CloseAllPacks();
  // Both listed keys are gone from pack 004, while config/a.xml, which was not listed, stays.
  EXPECT_FALSE(Holds("data/004", "config/b.cfg"));
  EXPECT_FALSE(Holds("data/004", "ui/u.xml"));
  EXPECT_TRUE(Holds("data/004", "config/a.xml"));
}

TEST(PatchApplyNames, LibraryNameTooLongForItsNewNameIsSkipped) {
  packtest::ScopedClientDir dir("long_library");
  packtest::CopyTree(PatchFx("client"), dir.Path());
  packtest::PlacePatch("long_library");
  // The fixture file holds the overlong library name. It must be reported, no folder for its first
  // component may be created, and the step still writes lumivard_new.dll.
  const std::string name = ReadFileBytes(PatchFx("LONG_LIBRARY.txt"));
  testsupport::ReportCapture reports;
  EXPECT_TRUE(packtest::ApplyStep(false));
  EXPECT_TRUE(reports.Contains(name));
  EXPECT_FALSE(FileExists(name.substr(0, name.find('/'))));
  EXPECT_EQ("new library\n", ReadFileBytes("lumivard_new.dll"));
}

TEST(PackClientReady, FoldsLooseRecordsOnlyOnceThePacksAreOpen) {
  packtest::ScopedClientDir dir("ready");
  packtest::CopyTree(PatchFx("client"), dir.Path());
  // With the pack set marked uninitialised, the call shows exactly one box and returns kUntouched.
  PackClient::PackSet().initialised = false;
  testsupport::ClearShownBoxes();
  EXPECT_EQ(PackClient::PacksReady::kUntouched, PackClient::EnsurePacksReady(false, nullptr));
  auto boxes = testsupport::ShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("未初始化包，请先初始化", boxes[0].text);

  PackClient::FillPackPairsA();
  PackClient::OpenAllPacks(false, false);
  // Open packs with no loose records also give kUntouched.
  EXPECT_EQ(PackClient::PacksReady::kUntouched, PackClient::EnsurePacksReady(false, nullptr));  // nothing loose
  ASSERT_EQ(0, _mkdir("data/006"));
  // A pkg3 record in the folder named after pack 006 is folded in. The call returns kMerged and
  // takes the file, managers 6 and 4 stay open, and w1.dds still reads as in the fixture.
  ASSERT_TRUE(WriteFileBytes("data/006/a.pkg3", ReadFileBytes(packtest::Fx("pkg3/good.pkg3"))));
  EXPECT_EQ(PackClient::PacksReady::kMerged, PackClient::EnsurePacksReady(false, nullptr));
  EXPECT_FALSE(FileExists("data/006/a.pkg3"));  // the record was taken
  EXPECT_TRUE(FilePack::ClientPackManager(6)->IsOpen());
  EXPECT_TRUE(FilePack::ClientPackManager(4)->IsOpen());
  FilePack::CFilePackIndexMgr original, now;
  ASSERT_TRUE(OpenClientPack(original, PatchFx("client/data/006")));
  ASSERT_TRUE(OpenClientPack(now, "data/006"));
  EXPECT_TRUE(ReadKey(original, "data/world/w1.dds") == ReadKey(now, "data/world/w1.dds"));
  PackClient::CloseAllPacks();
}
