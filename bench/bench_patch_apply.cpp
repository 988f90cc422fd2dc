// bench_patch_apply [folder] [files] [KiB per file] [loose list entries]
// Defaults: bench_patch 2000 100 0 (about 200 MB). Writes a client with empty
// data packs and a downloaded patch whose files are a fifth loose files in
// "temppack" and the rest entries of four data packs, plus the same files
// plainly under ref_files/ for the reference; then prints
//   patch_apply: ours <s> s
// for unpacking the patch, writing its loose files and merging its packs.
// bench/patch_apply.ref.sh copies ref_files/ with cp -r. Loose list entries
// (the client program, named again and again) lengthen the version list;
// with any, it also prints
//   patch_apply_loose: ours <s> s
// for the merge step alone, which walks them.
//
// bench_patch_apply folder micro PACKS...
// A micro client's version list naming PACKS packs the client lacks, two
// entries each (the micro client fetches them itself); prints
//   patch_apply_microPACKS: ours <s> s
// for the merge step over that list.
//
// bench_patch_apply folder delete FOLDERS KEYS
// Four open data packs holding KEYS names in all, and a delete list of
// FOLDERS folders of which the first holds a 97th of the names; prints
//   patch_apply_deleteFOLDERSxKEYS: ours <s> s
// for applying the list.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPackInputs.h"
#include "common/Pack/ApplyPack.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/PackClient.h"

using namespace FilePack;
using benchpack::FileBytes;
using benchpack::Now;
using benchpack::WriteAll;

namespace {

const char* const kPacks[] = {"data/006", "data/007", "data/008", "data/005"};

// A stored pack being built in memory.
struct PackBuild {
  std::string data, image;
  uint32_t count = 0;

  void Add(const std::string& key, std::string plain) {
    PackIndexRecord record = {};
    record.entry.offset = static_cast<uint32_t>(data.size());
    record.entry.size = static_cast<uint32_t>(plain.size());
    snprintf(record.name, sizeof(record.name), "%s", key.c_str());
    MaskStoredBytes(reinterpret_cast<uint8_t*>(&plain[0]), plain.size(), 0, record.entry.size, false);
    data += plain;
    AppendMaskedRecord(image, &record, sizeof(record));
    ++count;
  }
  bool IndexFile(std::string* file) const {
    std::string whole;
    AppendIndexHeader(whole, PackIndexHeader{count, 0, 0, 0});
    whole += image;
    return PackIndexFileBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), file);
  }
  bool Write(const std::string& base) const {
    std::string index;
    return IndexFile(&index) && WriteAll(base + ".pkg", data) && WriteAll(base + ".pkg1", index);
  }
};

bool BuildInputs(const std::string& dir, int files, size_t fileSize, int loose) {
  CreateDirectoryA((dir + "/client").c_str(), nullptr);
  CreateDirectoryA((dir + "/client/data").c_str(), nullptr);
  CreateDirectoryA((dir + "/ref_files").c_str(), nullptr);
  PackBuild temp, outer, packs[4];
  std::string list = "<VersionInfo><FileList>";
  for (int i = 0; i < loose; ++i) list += "<File>zarn_client.exe<Size>1</Size></File>";
  std::vector<std::string> packLists(4);
  for (int i = 0; i < files; ++i) {
    std::string plain = FileBytes(static_cast<uint32_t>(i), fileSize);
    std::string name = "f" + std::to_string(i) + ".bin";
    if (!WriteAll(dir + "/ref_files/" + name, plain)) return false;
    if (i % 5 == 0) {
      temp.Add("loose/" + name, plain);
    } else {
      int p = i % 4;
      packs[p].Add("data/bench/" + name, plain);
      packLists[p] += "<File>data/bench/" + name + "<Crc>1</Crc></File>";
    }
  }
  for (int p = 0; p < 4; ++p) {
    list += std::string("<PackFolder>") + kPacks[p] + ".pkg" + packLists[p] + "</PackFolder>";
    if (!PackBuild().Write(dir + "/client/" + kPacks[p])) return false;
  }
  temp.Add("versioninfo_1.xml", list + "</FileList></VersionInfo>");
  std::string index;
  if (!temp.IndexFile(&index)) return false;
  outer.Add("temppack.pkg", temp.data);
  outer.Add("temppack.pkg1", index);
  for (int p = 0; p < 4; ++p) {
    if (!packs[p].IndexFile(&index)) return false;
    outer.Add(std::string(kPacks[p]) + ".pkg", packs[p].data);
    outer.Add(std::string(kPacks[p]) + ".pkg1", index);
  }
  CreateDirectoryA((dir + "/client/launchercfg").c_str(), nullptr);
  CreateDirectoryA((dir + "/client/launchercfg/patchtemp").c_str(), nullptr);
  return outer.Write(dir + "/client/launchercfg/patchtemp/version");
}

const char* const kPatchPath = "LauncherCfg/PatchTemp\\Version";

// A fresh client folder of its own, made current.
bool EnterClient(const std::string& folder) {
  return CreateDirectoryA(folder.c_str(), nullptr) && CreateDirectoryA((folder + "/data").c_str(), nullptr) &&
         SetCurrentDirectoryA(folder.c_str());
}

PackClient::FileEntry PackEntryOf(const std::string& pack, const std::string& name) {
  PackClient::FileEntry entry;
  PackClient::InitFileEntry(&entry);
  entry.inPack = 1;
  entry.location = pack.c_str();
  entry.name = name.c_str();
  return entry;
}

// Seconds for the merge step, or -1 when it failed.
double MicroMissingPacks(const std::string& dir, int packs) {
  if (!EnterClient(dir + "/micro" + std::to_string(packs)) || !CreateDirectoryA("launchercfg", nullptr) ||
      !CreateDirectoryA("launchercfg/patchtemp", nullptr) || !PackBuild().Write("launchercfg/patchtemp/version"))
    return -1;
  std::vector<PackClient::FileEntry> list;
  for (int i = 0; i < packs; ++i)
    for (int k = 0; k < 2; ++k)
      list.push_back(PackEntryOf("data/m" + std::to_string(i) + ".pkg", "data/m/" + std::to_string(k) + ".bin"));
  double start = Now();
  bool ok = PackClient::MergeFilesIntoPacks(kPatchPath, &list, true) && list.empty();
  double end = Now();
  return ok ? end - start : -1;
}

uint32_t EntriesLeft() {
  uint32_t left = 0;
  for (const char* pack : kPacks) {
    CFilePackIndexMgr reader;
    std::string base(pack);
    if (reader.OpenPack((base + ".pkg1").c_str(), (base + ".pkg").c_str(), false)) left += reader.EntryCount();
  }
  return left;
}

// Seconds for applying the delete list, or -1 when it failed or deleted
// other names than the first folder's.
double DeleteFolders(const std::string& dir, int folders, int keys) {
  if (!EnterClient(dir + "/delete")) return -1;
  int inFirst = 0;
  for (int p = 0; p < 4; ++p) {
    PackBuild pack;
    for (int i = p; i < keys; i += 4) {
      pack.Add("data/world/area" + std::to_string(i % 97) + "/model_" + std::to_string(i) + ".mdl2", "x");
      inFirst += i % 97 == 0;
    }
    if (!pack.Write(kPacks[p])) return -1;
  }
  std::vector<PackClient::FileEntry> list;
  for (int i = 0; i < folders; ++i) {
    PackClient::FileEntry folder;
    PackClient::InitFileEntry(&folder);
    folder.deleteFolder = 1;
    folder.name = (i == 0 ? std::string("data/world/area0/") : "data/gone" + std::to_string(i) + "/").c_str();
    list.push_back(folder);
  }
  PackClient::FillPackPairsA();
  PackClient::OpenAllPacks(false, false);
  double start = Now();
  bool ok = ApplyDeleteList(&list);
  double end = Now();
  PackClient::CloseAllPacks();
  return ok && EntriesLeft() == static_cast<uint32_t>(keys - inFirst) ? end - start : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "bench_patch";
  std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "micro" || mode == "delete") {
    CreateDirectoryA(dir.c_str(), nullptr);
    int failed = 0;
    for (int i = 3; i < argc && mode == "micro"; ++i) {
      double s = MicroMissingPacks(dir, atoi(argv[i]));
      if (s < 0) {
        ++failed;
        continue;
      }
      printf("patch_apply_micro%s: ours %.2f s\n", argv[i], s);
      fflush(stdout);
    }
    if (mode == "delete") {
      int folders = argc > 3 ? atoi(argv[3]) : 2000, keys = argc > 4 ? atoi(argv[4]) : 80000;
      double s = DeleteFolders(dir, folders, keys);
      if (s < 0) ++failed;
      if (s >= 0) printf("patch_apply_delete%dx%d: ours %.2f s\n", folders, keys, s);
    }
    if (failed != 0) fprintf(stderr, "bench_patch_apply: %d %s runs failed\n", failed, mode.c_str());
    return failed == 0 ? 0 : 1;
  }
  int files = argc > 2 ? atoi(argv[2]) : 2000;
  size_t fileSize = static_cast<size_t>(argc > 3 ? atoi(argv[3]) : 100) * 1024;
  int loose = argc > 4 ? atoi(argv[4]) : 0;
  CreateDirectoryA(dir.c_str(), nullptr);
  if (files <= 0 || loose < 0 || !BuildInputs(dir, files, fileSize, loose)) {
    fprintf(stderr, "bench_patch_apply: could not write the inputs\n");
    return 1;
  }
  if (!SetCurrentDirectoryA((dir + "/client").c_str())) return 1;
  PackClient::FillPackPairsA();
  PackClient::OpenAllPacks(false, false);
  const char* p = kPatchPath;
  std::vector<PackClient::FileEntry> list;
  double start = Now();
  bool ok = PackClient::ApplyTempPack(p, &list);
  double merging = Now();
  ok = ok && PackClient::MergeFilesIntoPacks(p, &list, false);
  double end = Now();
  PackClient::CloseAllPacks();
  if (!ok) {
    fprintf(stderr, "bench_patch_apply: the patch did not apply\n");
    return 1;
  }
  printf("patch_apply: ours %.2f s\n", end - start);
  if (loose > 0) printf("patch_apply_loose: ours %.2f s\n", end - merging);
  return 0;
}
