/*
 * Exercises CFilePackIndexMgr against the generated fixture packs in both of its open modes, with
 * handleMode false for stream mode and true for handle mode. Opening reads a .pkg1 index and a
 * .pkg data file. Lookups, extraction and ReadEntryData must reproduce the manifest's plain files,
 * also for keys given in upper case with backslashes. Damaged fixtures must fail without big
 * allocations and without overwriting outputs. Other tests cover the extension fallback, empty
 * indexes, micro-mode file creation, reads past the end, and the process-wide managers that
 * GlobalPackManager and ClientPackManager return.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AllocationProbe.h"
#include "PackTestUtil.h"
#include "common/Pack/FilePackIndexMgr.h"

using FilePack::CFilePackIndexMgr;
using packtest::Fx;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

bool Open(CFilePackIndexMgr& m, const std::string& pack, bool handleMode) {
  // Both paths come from the same fixture base name, so an index and its data file always pair up.
  return m.OpenPack(Fx(pack + ".pkg1").c_str(), Fx(pack + ".pkg").c_str(), handleMode);
}

// Upper case and backslashes name the same key.
std::string Shouted(std::string key) {
  // Maps '/' to '\\' and ASCII a–z to A–Z by subtracting 32, so lookups must normalise both before
  // matching.
  for (char& c : key) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

}  // namespace

TEST(PackIndexMgr, EveryGeneratedEntryExtractsInStreamMode) {
  CFilePackIndexMgr m;
  std::string openPack;
  int checked = 0;
  for (auto& row : packtest::Manifest("good.txt")) {
    // Reopens only when the pack column changes, so rows of one pack share a single open manager.
    if (row[0] != openPack) {
      ASSERT_TRUE(Open(m, row[0], false)) << row[0];
      openPack = row[0];
    }
    std::string plain = ReadFileBytes(Fx(row[2]));
    ASSERT_TRUE(m.HasFile(Shouted(row[1]).c_str())) << row[1];
    ASSERT_TRUE(m.ExtractFile(Shouted(row[1]).c_str(), "out.bin")) << row[1];
    EXPECT_TRUE(ReadFileBytes("out.bin") == plain) << row[0] << " " << row[1];

    PackEntry entry;
    ASSERT_TRUE(m.FindEntry(row[1].c_str(), &entry));
    ASSERT_EQ(plain.size(), entry.size);
    // ReadEntryData gets a buffer one byte longer than entry.size, and only the first entry.size
    // bytes are compared with the plain file.
    std::string buffer(entry.size + 1, '\0');
    ASSERT_TRUE(m.ReadEntryData(&entry, reinterpret_cast<uint8_t*>(&buffer[0]), true));
    EXPECT_TRUE(buffer.substr(0, entry.size) == plain) << row[1];
    ++checked;
  }
  // good.txt holds 29 rows, and each one must have passed every step above.
  EXPECT_EQ(29, checked);
  EXPECT_FALSE(m.ExtractFile("no/such/key", "out.bin"));
}

TEST(PackIndexMgr, EveryGeneratedEntryReadsInHandleMode) {
  CFilePackIndexMgr* global = FilePack::GlobalPackManager();
  std::string openPack;
  for (auto& row : packtest::Manifest("good.txt")) {
    if (row[0] != openPack) {
      ASSERT_TRUE(Open(*global, row[0], true)) << row[0];
      openPack = row[0];
    }
    PackEntry entry;
    // In handle mode FindEntry fails, while HasFile and FindFileInGlobalPack still find the key.
    EXPECT_FALSE(global->FindEntry(row[1].c_str(), &entry));  // no full index in handle mode
    EXPECT_TRUE(global->HasFile(row[1].c_str()));
    ASSERT_TRUE(FilePack::FindFileInGlobalPack(Shouted(row[1]).c_str(), &entry)) << row[1];
    std::string buffer(entry.size + 1, '\0');
    ASSERT_TRUE(
        FilePack::ReadFileFromGlobalPack(global, reinterpret_cast<uint8_t*>(&buffer[0]), &entry, row[1].c_str()));
    EXPECT_TRUE(buffer.substr(0, entry.size) == ReadFileBytes(Fx(row[2]))) << row[1];
  }
  // Once the global pack is closed, the global lookup fails for a key it held before.
  global->Close(false);
  PackEntry entry;
  EXPECT_FALSE(FilePack::FindFileInGlobalPack("data/big/l.bin", &entry));
}

TEST(PackIndexMgr, DamagedPacksFailCleanly) {
  testsupport::ReportCapture reports;
  const std::string sentinel = "keep me";
  int opens = 0, entries = 0;
  for (auto& row : packtest::Manifest("damaged.txt")) {
    // Every damaged row runs in both modes, with a fresh manager and a fresh allocation probe each
    // time.
    for (bool handleMode : {false, true}) {
      // A declared length is no reason to allocate: at most one extraction chunk.
      packtest::LargestAllocation probe;
      CFilePackIndexMgr m;
      // Row kinds: "open" fixtures must fail to open and leave the manager closed and empty,
      // "micro" fixtures must fail OpenMicroIndex, and "extract" fixtures open but hold a bad
      // entry.
      if (row[0] == "open") {
        EXPECT_FALSE(Open(m, row[1], handleMode)) << row[1];
        EXPECT_FALSE(m.IsOpen());
        EXPECT_EQ(0u, m.EntryCount());
        ++opens;
      } else if (row[0] == "micro") {
        EXPECT_FALSE(m.OpenMicroIndex(Fx(row[1]).c_str())) << row[1];
        ++opens;
      } else if (row[0] == "extract") {
        ASSERT_TRUE(Open(m, row[1], handleMode)) << row[1];
        ASSERT_TRUE(m.HasFile(row[2].c_str()));
        if (!handleMode) {
          ASSERT_TRUE(WriteFileBytes("victim.bin", sentinel));
          // A failed extraction must leave an existing output file with its old contents.
          EXPECT_FALSE(m.ExtractFile(row[2].c_str(), "victim.bin")) << row[1];
          EXPECT_EQ(sentinel, ReadFileBytes("victim.bin")) << row[1];
          PackEntry e;
          ASSERT_TRUE(m.FindEntry(row[2].c_str(), &e));
          // Sized as a careful caller would; the read itself must refuse.
          std::unique_ptr<uint8_t[]> buffer(new uint8_t[16 * 4096]);
          // The read is tried only when the entry fits the 64 KiB buffer, so a refusal here comes
          // from the damage itself, not from the buffer size.
          if (e.size < 16 * 4096) {
            EXPECT_FALSE(m.ReadEntryData(&e, buffer.get(), true)) << row[1];
          }
        }
        ++entries;
      }
      // Caps the largest single allocation made while handling the row.
      EXPECT_LE(probe.Bytes(), 0xA00000u + 1) << row[1];
    }
  }
  // 20 rows of kind "open" or "micro" and 14 of kind "extract", each run in both modes.
  EXPECT_EQ(2 * 20, opens);
  EXPECT_EQ(2 * 14, entries);
  EXPECT_TRUE(reports.Contains("解压失败"));
  EXPECT_TRUE(reports.Contains("索引长度超过上限"));
  EXPECT_TRUE(reports.Contains("调用ReadFile代码编号:"));
}

TEST(PackIndexMgr, OpenFallsBackToTheIndexExtension) {
  CFilePackIndexMgr m;
  // The index path is passed without ".pkg1" and the open still succeeds.
  ASSERT_TRUE(m.OpenPack(Fx("small_lz0_w1").c_str(), Fx("small_lz0_w1.pkg").c_str(), true));
  EXPECT_TRUE(m.HasFile("data/world/a11.bin"));
  EXPECT_TRUE(m.MaskWholeData());
  EXPECT_FALSE(m.IsLzma());
  EXPECT_EQ(6u, m.EntryCount());
  EXPECT_EQ(7u, m.TotalCount());  // the duplicate record counts in the header
}

TEST(PackIndexMgr, EmptyIndexOpensWithNoEntries) {
  CFilePackIndexMgr m;
  ASSERT_TRUE(Open(m, "empty", false));
  EXPECT_EQ(0u, m.EntryCount());
  EXPECT_FALSE(m.HasFile("a"));
  PackEntry entry;
  EXPECT_FALSE(m.FindEntry("a", &entry));
}

TEST(PackIndexMgr, MicroModeCreatesMissingFiles) {
  // Clears the 009 pair and writes an unreadable 008 index before opening in micro mode.
  CreateDirectoryA("micro", nullptr);
  DeleteFileA("micro/009.pkg1");
  DeleteFileA("micro/009.pkg");
  WriteFileBytes("micro/008.pkg1", "damaged index");
  CFilePackIndexMgr m;
  m.SetMicroMode(true);
  // Micro mode creates the missing index and data files and a folder named after the pack, and the
  // new pack reports LZMA.
  ASSERT_TRUE(m.OpenPack("micro/009.pkg1", "micro/009.pkg", true));
  EXPECT_EQ("micro/009", m.PackName());
  EXPECT_TRUE(FileExists("micro/009.pkg"));
  EXPECT_TRUE(FileExists("micro/009"));  // the folder for resource records
  EXPECT_TRUE(m.IsLzma());
  // The damaged 008 index still opens in micro mode, with no entries.
  ASSERT_TRUE(m.OpenPack("micro/008.pkg1", "micro/009.pkg", true));
  EXPECT_EQ(0u, m.EntryCount());

  CFilePackIndexMgr plain;  // not micro: nothing is created
  // Without micro mode, a missing pack fails to open and no index file is created.
  EXPECT_FALSE(plain.OpenPack("micro/007.pkg1", "micro/007.pkg", true));
  EXPECT_FALSE(FileExists("micro/007.pkg1"));
}

TEST(PackIndexMgr, ReadAtPastTheEndFailsAndLeavesZeros) {
  testsupport::ReportCapture reports;
  for (bool handleMode : {true, false}) {
    CFilePackIndexMgr m;
    ASSERT_TRUE(Open(m, "small_lz0_w0", handleMode));
    uint8_t buffer[8];
    memset(buffer, 0xEE, sizeof(buffer));
    // An offset of 1 << 30 lies past the small fixture's end. The read fails, and the buffer,
    // first filled with 0xEE, must come back all zero.
    EXPECT_FALSE(m.ReadAt(buffer, 1u << 30, sizeof(buffer)));
    for (uint8_t b : buffer) EXPECT_EQ(0, b);
    EXPECT_TRUE(m.ReadAt(buffer, 0, 4));
    // A null buffer is refused even for a valid range.
    EXPECT_FALSE(m.ReadAt(nullptr, 0, 4));
  }
  EXPECT_TRUE(reports.Contains("输入的内存块不存在"));
}

TEST(PackIndexMgr, ExtractFailsWhenTheOutputCannotBeCreated) {
  CFilePackIndexMgr m;
  ASSERT_TRUE(Open(m, "small_lz0_w0", false));
  // The output folder does not exist; extraction fails and does not create it.
  EXPECT_FALSE(m.ExtractFile("data/world/a15.bin", "no_such_dir/out.bin"));
  EXPECT_FALSE(FileExists("no_such_dir"));
}

TEST(PackIndexMgr, TenProcessWideManagers) {
  // Slots 1 through 10 are valid, while 0 and 11 give null. Slot 4 is the global manager, and slot
  // 1 reports PackNumber 9.
  EXPECT_EQ(nullptr, FilePack::ClientPackManager(0));
  EXPECT_EQ(nullptr, FilePack::ClientPackManager(11));
  EXPECT_EQ(FilePack::ClientPackManager(4), FilePack::GlobalPackManager());
  EXPECT_NE(FilePack::ClientPackManager(1), FilePack::ClientPackManager(10));
  EXPECT_EQ(9, FilePack::ClientPackManager(1)->PackNumber());
}
