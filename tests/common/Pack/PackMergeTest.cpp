/*
 * Tests the two merge paths. MergeResourceFiles folds .pkg3 resource records and the downloads
 * they name into a micro pack, and CFilePackIndexMgr::MergePack appends one pack's data to another
 * and repoints the index. Park sets up a micro pack with downloaded resources whose record files
 * land in "<dir>/005". Merge then runs, and PackHolds checks that every key reads back its plain
 * bytes. Fault cases use a held index handle, FaultScope write hooks, altered downloads or a cut
 * data file. After a refused merge, the index and data must be byte-identical and the records and
 * downloads still present.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "PackWriteTestUtil.h"
#include "ClientDirUtil.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/ScopedHandle.h"

using FilePack::CFilePackIndexMgr;
using packtest::CopyKitPack;
using packtest::FaultScope;
using packtest::Fx;
using packtest::KitFiles;
using packtest::PackHolds;
using testsupport::FileExists;
using testsupport::ReadFileBytes;

namespace {

// Installed as the first FaultScope hook, it answers true for every path and size. The merges
// under it must then fail.
bool FailAllWrites(const char*, size_t) { return true; }

HANDLE Hold(const std::string& path) {
  // Opened without FILE_SHARE_DELETE, so while this handle is open Windows refuses other opens
  // that ask to delete or rename the file.
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Parks the first count resources of kit micro pack 5 as .pkg3 records of
// "<dir>/005", downloaded as local(n) or else "res/<dir>_dl<n>.res", and
// returns their plain bytes by key.
std::map<std::string, std::string> Park(const std::string& dir, int count,
                                        const std::function<std::string(int)>& local = nullptr) {
  std::map<std::string, std::string> plain;
  CFilePackIndexMgr m;
  // Micro mode creates the dir/005 pair if it is missing, so Park can run on an empty folder.
  m.SetMicroMode(true);
  EXPECT_TRUE(m.OpenPack((dir + "/005.pkg1").c_str(), (dir + "/005.pkg").c_str(), true));
  EXPECT_TRUE(m.OpenMicroIndex(Fx("micro9/005.pkg2").c_str()));
  CreateDirectoryA("res", nullptr);
  int n = 0;
  for (auto& row : packtest::Manifest("micro9.txt")) {
    // micro9.txt rows: column 0 is the kit pack number, 1 the key, 2 the file served for download
    // and 3 its plain bytes. Only pack "5" rows are used, and copying stops after count of them.
    if (row[0] != "5" || n == count) continue;
    const std::string name = local ? local(n) : "res/" + dir + "_dl" + std::to_string(n) + ".res";
    ++n;
    EXPECT_TRUE(CopyFileA(Fx(row[2]).c_str(), name.c_str(), FALSE)) << name;
    EXPECT_TRUE(m.AddDownloadedResource(row[1].c_str(), name.c_str())) << name;
    plain[row[1]] = ReadFileBytes(Fx(row[3]));
  }
  return plain;
}

bool Merge(const std::string& dir) {
  // The record folder is passed with a trailing slash.
  return FilePack::MergeResourceFiles(nullptr, (dir + "/005.pkg").c_str(), (dir + "/005/").c_str(),
                                      (dir + "/005.pkg1").c_str(), true, false);
}

}  // namespace

TEST(MergeResourceFiles, OnlyRecordFilesCountAndDuplicatesMergeOnce) {
  testsupport::RemoveTree("mrf");
  CreateDirectoryA("mrf", nullptr);
  // Three downloads are parked, so three record files are expected in mrf/005.
  auto plain = Park("mrf", 3);
  // Look-alikes that the extension filter would also match: never touched.
  ASSERT_TRUE(testsupport::WriteFileBytes("mrf/005/keep.pkg", "pack"));
  ASSERT_TRUE(testsupport::WriteFileBytes("mrf/005/pkg3", "no extension"));
  auto names = packtest::FilesIn("mrf/005");
  std::string first;
  for (auto& n : names)
    if (n.size() > 5 && n.substr(n.size() - 5) == ".pkg3") first = n;
  // A copy of one record under a second name gives the same key twice, yet the callback count
  // stays at 3.
  ASSERT_TRUE(CopyFileA(("mrf/005/" + first).c_str(), "mrf/005/copy.pkg3", FALSE));  // same name twice

  int calls = 0;
  static int* counter;
  // The lambda captures nothing, so it counts through this static pointer.
  counter = &calls;
  ASSERT_TRUE(FilePack::MergeResourceFiles([](int, int) { ++*counter; }, "mrf/005.pkg", "mrf/005/", "mrf/005.pkg1",
                                           true, false));
  EXPECT_EQ(3, calls);
  EXPECT_TRUE(PackHolds("mrf/005", plain));
  auto left = packtest::FilesIn("mrf/005");
  std::sort(left.begin(), left.end());
  // Every .pkg3 record was consumed, and the two decoys stay untouched.
  EXPECT_EQ((std::vector<std::string>{"keep.pkg", "pkg3"}), left);
  EXPECT_EQ(2u, packtest::FilesIn("mrf").size());  // 005.pkg, 005.pkg1
  EXPECT_FALSE(FileExists("res/mrf_dl0.res"));     // downloads deleted

  // With no records left, a second merge reports false.
  EXPECT_FALSE(Merge("mrf"));  // nothing left to merge
  EXPECT_TRUE(FileExists("mrf/005/keep.pkg"));
  // A null data path is refused.
  EXPECT_FALSE(FilePack::MergeResourceFiles(nullptr, nullptr, "mrf/005/", "mrf/005.pkg1", true, false));
}

TEST(MergeResourceFiles, AFailedMergeKeepsRecordsAndData) {
  testsupport::RemoveTree("mrf2");
  CreateDirectoryA("mrf2", nullptr);
  auto plain = Park("mrf2", 4);
  const std::string index = ReadFileBytes("mrf2/005.pkg1"), data = ReadFileBytes("mrf2/005.pkg");
  int runs = 0;
  // Fault 0 holds the index open so it cannot be replaced; fault 1 fails every write through
  // FaultScope.
  for (int fault = 0; fault < 2; ++fault) {
    testsupport::ReportCapture quiet;
    HANDLE held = fault == 0 ? Hold("mrf2/005.pkg1") : INVALID_HANDLE_VALUE;
    bool merged;
    {
      FaultScope scope({fault == 1 ? FailAllWrites : nullptr, nullptr});
      merged = Merge("mrf2");
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ++runs;
    EXPECT_FALSE(merged) << fault;
    // The data file must match its old bytes even if the merge had already appended to it.
    EXPECT_EQ(index, ReadFileBytes("mrf2/005.pkg1"));
    EXPECT_EQ(data, ReadFileBytes("mrf2/005.pkg"));  // cut back to its old length
    EXPECT_EQ(4u, packtest::FilesIn("mrf2/005").size());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(FileExists("res/mrf2_dl" + std::to_string(i) + ".res")) << i;
  }
  // A record whose downloaded bytes changed since is dropped, its file kept.
  std::string tampered = ReadFileBytes("res/mrf2_dl0.res");
  // Flipping the low bit of the first byte changes the download so it no longer matches its
  // record.
  tampered[0] ^= 1;
  ASSERT_TRUE(testsupport::WriteFileBytes("res/mrf2_dl0.res", tampered));
  // The merge still succeeds and consumes all four records. The altered file stays, and its key is
  // left out of the pack.
  ASSERT_TRUE(Merge("mrf2"));
  EXPECT_TRUE(FileExists("res/mrf2_dl0.res"));
  EXPECT_EQ(0u, packtest::FilesIn("mrf2/005").size());
  ASSERT_EQ(1u, plain.erase("data/p5/r0.bin"));  // dl0 holds the kit's first resource
  EXPECT_TRUE(PackHolds("mrf2/005", plain));
}

// A record is renamed into place through a handle opened for deletion, which
// the renaming thread holds until the rename returns; a merge meeting the
// record then must still read it, not drop it.
TEST(MergeResourceFiles, RecordsStillHeldByTheirRenameAreMerged) {
  testsupport::RemoveTree("mrf3");
  CreateDirectoryA("mrf3", nullptr);
  auto plain = Park("mrf3", 2);
  auto records = packtest::FilesIn("mrf3/005");
  ASSERT_EQ(2u, records.size());
  bool merged = false;
  {
    // DELETE access with every share mode, as a renaming thread would hold the record.
    ScopedHandle renaming(CreateFileA(("mrf3/005/" + records[0]).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(renaming);
    merged = Merge("mrf3");
  }
  EXPECT_TRUE(merged);
  EXPECT_TRUE(PackHolds("mrf3/005", plain));
}

// A merge reads the file a record names, appends it and deletes it: only the
// micro client's own downloads in res qualify. A record naming any other
// file (one beside the client above all), though its size and CRC match, is
// dropped without reading or deleting what it names.
TEST(MergeResourceFiles, RecordsNamingFilesOutsideTheDownloadFolderAreDropped) {
  // The first three names lie beside the client folder, in another folder, and in a subfolder of
  // res; only the backslash name "res\\3.res" counts as in the download folder.
  const std::string named[] = {"../mrf4_beside.res", "other/v1.res", "res/sub/v2.res", "res\\3.res"};
  {
    packtest::ScopedClientDir client("mrf4");
    for (const char* folder : {"other", "res", "res/sub"}) CreateDirectoryA(folder, nullptr);
    // Parks in "." so the record folder is "005" inside the client folder, and each download takes
    // its name from named[].
    Park(".", 4, [&](int n) { return named[n]; });
    std::string kept[3];
    // Keeps the bytes of the three outside files so the test can show they were neither read into
    // the pack nor deleted.
    for (int i = 0; i < 3; ++i) kept[i] = ReadFileBytes(named[i]);
    testsupport::ReportCapture reports;
    ASSERT_TRUE(Merge("."));
    EXPECT_TRUE(reports.Contains("资源记录的文件不在下载目录内"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept[i], ReadFileBytes(named[i])) << named[i];
    EXPECT_FALSE(FileExists(named[3]));  // merged, then deleted
    EXPECT_TRUE(packtest::FilesIn("005").empty());
  }
  // "../mrf4_beside.res" resolves to this path once the client folder scope has ended, and the
  // file must still exist to be deleted here.
  EXPECT_TRUE(DeleteFileA("mrf4_beside.res"));  // still there
}

TEST(MergePack, AppendsTheSourceAndRepointsSharedKeys) {
  CreateDirectoryA("mp", nullptr);
  struct Case {
    const char* source;
    const char* dest;
  } cases[] = {{"small_lz0_w0", "small_lz0_w0"}, {"small_lz1_w1", "empty"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_TRUE(CopyKitPack(c.source, "mp/src"));
    ASSERT_TRUE(CopyKitPack(c.dest, "mp/dst"));
    const std::string oldData = ReadFileBytes("mp/dst.pkg");
    int calls = 0;
    static int* counter;
    counter = &calls;
    ASSERT_TRUE(CFilePackIndexMgr::MergePack([](int, int) { ++*counter; }, "mp/src.pkg1", "mp/src.pkg", "mp/dst.pkg1",
                                             "mp/dst.pkg", false));
    // Six calls for the six keys of each small kit pack.
    EXPECT_EQ(6, calls);
    const std::string newData = ReadFileBytes("mp/dst.pkg");
    // The old data stays as a prefix, so entries that were replaced leave their bytes behind as
    // gaps.
    EXPECT_EQ(0, newData.compare(0, oldData.size(), oldData));  // old bytes stay as a gap
    CFilePackIndexMgr dst;
    ASSERT_TRUE(dst.OpenPack("mp/dst.pkg1", "mp/dst.pkg", false));
    for (auto& file : KitFiles(c.source)) {
      PackEntry entry = {};
      EXPECT_TRUE(dst.FindEntry(file.first.c_str(), &entry));
      // Every source key must now point into the appended region, at or past the old data size.
      EXPECT_GE(entry.offset, oldData.size());
    }
    dst.Close(false);
    EXPECT_TRUE(PackHolds("mp/dst", KitFiles(c.source)));
    std::vector<std::vector<std::string>> rows;
    for (auto& row : packtest::Manifest("good.txt"))
      if (row[0] == c.source) rows.push_back({row[1], row[2]});
    // Saves the merged pack under "merged_<source>" with the source pack's manifest rows.
    packtest::RecordForOracle("mp/dst", std::string("merged_") + c.source, rows);
  }
  // A null source index path is refused.
  EXPECT_FALSE(CFilePackIndexMgr::MergePack(nullptr, nullptr, "a", "b", "c", false));
}

TEST(MergePack, RefusalsLeaveTheDestinationAsItWas) {
  CreateDirectoryA("mpf", nullptr);
  testsupport::ReportCapture quiet;
  int runs = 0;
  // Faults: 0 holds the destination index, 1 fails all writes, 2 uses an LZMA source, and 3 cuts
  // the destination data to 100 bytes.
  for (int fault = 0; fault < 4; ++fault) {
    ASSERT_TRUE(CopyKitPack(fault == 2 ? "small_lz1_w0" : "small_lz0_w1", "mpf/src"));
    ASSERT_TRUE(CopyKitPack("small_lz0_w1", "mpf/dst"));
    const bool cut = fault == 3;  // a data file cut short: an append would hide the cut for good
    if (cut) ASSERT_TRUE(testsupport::WriteFileBytes("mpf/dst.pkg", ReadFileBytes("mpf/dst.pkg").substr(0, 100)));
    const std::string index = ReadFileBytes("mpf/dst.pkg1"), data = ReadFileBytes("mpf/dst.pkg");
    HANDLE held = fault == 0 ? Hold("mpf/dst.pkg1") : INVALID_HANDLE_VALUE;
    bool merged;
    {
      FaultScope scope({fault == 1 ? FailAllWrites : nullptr, nullptr});
      // Fault 2: a stored pack masked otherwise, an LZMA source: refused.
      merged = CFilePackIndexMgr::MergePack(nullptr, "mpf/src.pkg1", "mpf/src.pkg", "mpf/dst.pkg1", "mpf/dst.pkg", false);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ++runs;
    EXPECT_FALSE(merged) << fault;
    EXPECT_EQ(index, ReadFileBytes("mpf/dst.pkg1")) << fault;
    EXPECT_EQ(data, ReadFileBytes("mpf/dst.pkg")) << fault;
    // Except in the cut case, the destination must still hold the whole kit; PackReadsWhole must
    // be false only for the cut data file.
    EXPECT_TRUE(cut || PackHolds("mpf/dst", KitFiles("small_lz0_w1")));
    EXPECT_NE(cut, FilePack::PackReadsWhole("mpf/dst.pkg1", "mpf/dst.pkg"));
    // The source pair and the destination pair only: no temporary file is left behind.
    EXPECT_EQ(4u, packtest::FilesIn("mpf").size());
  }
}

TEST(MergePack, AppendsPastFourGiBAreRefused) {
  CreateDirectoryA("mp4g", nullptr);
  ASSERT_TRUE(CopyKitPack("small_lz0_w0", "mp4g/src"));
  ASSERT_TRUE(CopyKitPack("small_lz0_w0", "mp4g/dst"));
  const std::string index = ReadFileBytes("mp4g/dst.pkg1");
  // 0xFFFFF000 is 4096 bytes below 2^32.
  const LONGLONG nearEnd = 0xFFFFF000LL;  // sparse: the offsets are u32
  HANDLE h = CreateFileA("mp4g/dst.pkg", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  LARGE_INTEGER to;
  to.QuadPart = nearEnd;
  // Extends the destination data to nearEnd bytes while its index stays as copied.
  ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  CloseHandle(h);
  testsupport::ReportCapture quiet;
  // The test expects the merge to be refused, with the index unchanged and the data file still
  // exactly nearEnd bytes long.
  EXPECT_FALSE(CFilePackIndexMgr::MergePack(nullptr, "mp4g/src.pkg1", "mp4g/src.pkg", "mp4g/dst.pkg1", "mp4g/dst.pkg", false));
  EXPECT_EQ(index, ReadFileBytes("mp4g/dst.pkg1"));
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExA("mp4g/dst.pkg", GetFileExInfoStandard, &info));
  EXPECT_EQ(static_cast<DWORD>(nearEnd), info.nFileSizeLow);
  EXPECT_EQ(0u, info.nFileSizeHigh);
  testsupport::RemoveTree("mp4g");
}
