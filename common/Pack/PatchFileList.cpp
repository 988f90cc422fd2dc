/*
 * Parses a patch's "VersionInfo/FileList" XML into FileEntry records held in one module-wide
 * vector, and reads such a list out of an open pack. ParseFileList checks every name the list
 * would turn into a local path or pack location first. It then walks the delFolder, File, Folder
 * and PackFolder elements in that order and appends entries: ParseFileEntries handles plain files
 * and ParseFileNodes handles pack entries. The returned vector is the same static one on every
 * call and is cleared when each parse starts, so a caller must use or move it before parsing
 * again.
 */
#include "PatchFileList.h"

#include <windows.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "FilePackIndexMgr.h"
#include "PackClient.h"
#include "PackClientUnpack.h"
#include "PatchPath.h"
#include "XmlParse.h"
#include "common/EngineFun/Helper.h"
#include "common/EngineFun/ReportSink.h"
#include "common/Exception.h"
#include "tinyxml.h"

namespace PackClient {
namespace {

// The one list that ParseFileList fills and returns; each parse replaces its contents.
std::vector<FileEntry>& ParsedList() {
  static std::vector<FileEntry> list;
  return list;
}

CString TextOf(const TiXmlElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  return CString(text);
}

CString ChildText(const TiXmlElement* element, const char* child) { return TextOf(element->FirstChildElement(child)); }

// The path of a "File": its first child, when that is text.
CString FilePathOf(const TiXmlElement* file) {
  const TiXmlNode* first = file->FirstChild();
  const TiXmlText* text = first ? first->ToText() : nullptr;
  return CString(text ? text->Value() : nullptr);
}

template <typename Visit>
void EachChild(const TiXmlElement* parent, const char* name, Visit visit) {
  for (const TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name)) visit(e);
}

// Every "File" of a list level and of its "Folder" children.
template <typename Visit>
void EachFileOfLevel(const TiXmlElement* level, Visit visit) {
  EachChild(level, "File", visit);
  // Only one Folder level is walked: a Folder nested inside a Folder is not visited.
  EachChild(level, "Folder", [&](const TiXmlElement* folder) { EachChild(folder, "File", visit); });
}

// A pack entry's location names a client pack's data file: anything else
// would merge a pack into its own index.
[[nodiscard]] bool CheckPackName(const char* packName) {
  if (!CheckClientPath(packName)) return false;
  if (IsPackDataName(packName)) return true;
  ENGINE_REPORT("false&&\"包名不是.pkg文件\"");
  return false;
}

// Checked before anything is touched, so a hostile list changes nothing.
[[nodiscard]] bool ListNamesSafe(const TiXmlElement* fileList, bool withDeletes) {
  // The && stops checking after the first unsafe name, so only that name is reported by the Check
  // functions.
  bool safe = true;
  if (withDeletes)
    EachChild(fileList, "delFolder", [&](const TiXmlElement* e) { safe = safe && CheckClientFolder(TextOf(e)); });
  EachFileOfLevel(fileList, [&](const TiXmlElement* file) { safe = safe && CheckClientPath(FilePathOf(file)); });
  EachChild(fileList, "PackFolder", [&](const TiXmlElement* pack) { safe = safe && CheckPackName(TextOf(pack)); });
  return safe;
}

[[nodiscard]] bool RecreateEmpty(const CString& path) {
  (void)EngineFunc::EngineFunc_DeleteFile(path);  // CREATE_ALWAYS empties one that stays
  // CREATE_ALWAYS truncates a file that survived the delete to zero bytes; the handle is closed at
  // once because only the empty file is wanted.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

void InitFileEntry(FileEntry* entry) {
  if (entry == nullptr) return;
  *entry = FileEntry();
}

void FreeFileEntry(FileEntry* entry) {
  if (entry == nullptr) return;
  entry->downloadName.Empty();
  entry->location.Empty();
  entry->date.Empty();
  entry->name.Empty();
  entry->crc.Empty();
}

// Each kind of entry gets its own check: folders to delete as folders, pack entries by their pack
// location, and plain files by both the name and the base-folder location.
[[nodiscard]] bool FileListStaysInClient(const std::vector<FileEntry>& list) {
  for (const FileEntry& entry : list) {
    bool safe = entry.deleteFolder ? CheckClientFolder(entry.name)
                : entry.inPack     ? CheckPackName(entry.location)
                                   : CheckClientPath(entry.name) && CheckClientPath(entry.location);
    if (!safe) return false;
  }
  return true;
}

void ParseFileEntries(const TiXmlElement* parent, const CString& baseFolder, bool withDeletes,
                      std::vector<FileEntry>* out) {
  SetClientLocale();
  EachChild(parent, "File", [&](const TiXmlElement* file) {
    CString path = FilePathOf(file);
    CString size = ChildText(file, "Size");
    // A Size of exactly "0" empties the local file and adds no entry; an unsafe path is reported
    // and skipped here rather than thrown.
    if (size == "0") {
      // A file that keeps its old bytes fails the list, and so its step.
      if (CheckClientPath(path) && !RecreateEmpty(baseFolder + path))
        throw Common::CException(0, "清空文件失败:%s", static_cast<const char*>(baseFolder + path));
      return;
    }
    FileEntry entry;
    InitFileEntry(&entry);
    entry.compressed = file->Attribute("Compress") != nullptr;
    // For example, path "a/b.txt" with a Compress attribute gives downloadName "a/b.txt.zip" and
    // location baseFolder + "a/b.txt".
    entry.downloadName = entry.compressed ? path + ".zip" : path;
    entry.location = baseFolder + path;
    entry.date = ChildText(file, "Date");
    entry.name = path;
    entry.crc = ChildText(file, "Crc");
    // Without withDeletes, only names accepted by IsSpecialClientFile are kept; the rest are
    // parsed and dropped.
    if (withDeletes || IsSpecialClientFile(path)) out->push_back(entry);
  });
}

void ParseFileNodes(const TiXmlElement* parent, const CString& packName, std::vector<FileEntry>* out) {
  SetClientLocale();
  EachChild(parent, "File", [&](const TiXmlElement* file) {
    FileEntry entry;
    InitFileEntry(&entry);
    entry.inPack = 1;
    entry.location = packName;
    entry.name = FilePathOf(file);
    entry.crc = ChildText(file, "Crc");
    // A pack entry whose Crc is "0" gets no entry.
    if (entry.crc == "0") return;
    entry.compressed = file->Attribute("Compress") != nullptr;
    // For example, pack "Data/006.pkg" and a compressed name "a/b.dds" give
    // "Data/006.pkg/a/b.dds.zip".
    entry.downloadName = packName + "/" + entry.name;
    if (entry.compressed) entry.downloadName += ".zip";
    out->push_back(entry);
  });
}

std::vector<FileEntry>* ParseFileList(const char* buffer, int length, CString baseFolder, bool withDeletes,
                                      bool* parsed) {
  SetClientLocale();
  if (parsed != nullptr) *parsed = false;
  // A trailing backslash lets baseFolder + path join, so "C:\Game" becomes "C:\Game\"; an empty
  // folder stays empty and locations are the paths as written.
  if (!baseFolder.IsEmpty() && baseFolder.Right(1) != "\\") baseFolder += "\\";
  std::vector<FileEntry>& list = ParsedList();
  // Cleared before any check, so a failed parse never hands back a previous call's entries.
  list.clear();
  try {
    if (buffer == nullptr || length < 0) throw Common::CException(0, "数据为空");
    TiXmlDocument doc;
    if (!ParseXmlText(doc, buffer, static_cast<size_t>(length)))
      throw Common::CException(0, "%s", doc.ErrorDesc());
    const TiXmlElement* root = doc.FirstChildElement("VersionInfo");
    const TiXmlElement* fileList = root ? root->FirstChildElement("FileList") : nullptr;
    if (fileList == nullptr) throw Common::CException(0, "VersionInfo/FileList");
    // The whole tree is checked before any entry is built, because ParseFileEntries empties
    // size-"0" files on disk as it goes.
    if (!ListNamesSafe(fileList, withDeletes)) throw Common::CException(0, "路径不在客户端目录内");

    if (withDeletes) {
      EachChild(fileList, "delFolder", [&](const TiXmlElement* e) {
        FileEntry entry;
        InitFileEntry(&entry);
        entry.deleteFolder = 1;
        entry.name = NormalizePath(TextOf(e));
        // Folder names always end in "/" here, even when the list omits it.
        if (entry.name.Right(1) != "/") entry.name += "/";
        list.push_back(entry);
      });
    }
    ParseFileEntries(fileList, baseFolder, withDeletes, &list);
    EachChild(fileList, "Folder",
              [&](const TiXmlElement* folder) { ParseFileEntries(folder, baseFolder, withDeletes, &list); });
    EachChild(fileList, "PackFolder", [&](const TiXmlElement* pack) {
      CString packName = TextOf(pack);
      ParseFileNodes(pack, packName, &list);
      EachChild(pack, "Folder", [&](const TiXmlElement* folder) { ParseFileNodes(folder, packName, &list); });
    });
    if (parsed != nullptr) *parsed = true;
  } catch (const Common::CException&) {
    // Any failure, including a file that could not be emptied, ends the parse with a message box;
    // *parsed stays false and the entries appended before the throw remain in the list.
    EngineFunc::ShowMessageBox(nullptr, "分析文件列表失败", nullptr, MB_OK);
  } catch (const std::bad_alloc&) {
    // The tree is gone by now; the entries read so far stay, as for any failure.
    ENGINE_REPORT("false&&\"内存不足\"");
    EngineFunc::ShowMessageBox(nullptr, "分析文件列表失败", nullptr, MB_OK);
  }
  return &list;
}

}  // namespace PackClient

[[nodiscard]] bool ReadFileListFromPack(const char* name, FilePack::CFilePackIndexMgr* manager,
                          std::vector<PackClient::FileEntry>* out, bool withDeletes) {
  PackClient::SetClientLocale();
  if (manager == nullptr || !manager->IsOpen() || name == nullptr || out == nullptr) return false;
  PackEntry entry;
  if (!manager->FindEntry(name, &entry)) return false;
  // The size bound is checked before allocating, so a damaged index cannot demand a huge buffer.
  if (entry.size > PackClient::kMaxListBytes) {
    ENGINE_REPORT("false&&\"文件可能已经被损坏\"");
    return false;
  }
  // One extra value-initialized byte leaves the text NUL-terminated; the length passed to the
  // parse excludes it.
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<size_t>(entry.size) + 1]());
  if (bytes == nullptr || !manager->ReadEntryData(&entry, reinterpret_cast<uint8_t*>(bytes.get()), true)) return false;
  bool parsed = false;
  std::vector<PackClient::FileEntry>* list =
      PackClient::ParseFileList(bytes.get(), static_cast<int>(entry.size), "", withDeletes, &parsed);
  // Moved, not copied: a copy could run out of memory after the parse.
  *out = std::move(*list);
  // After the move the static list is cleared, so it is left empty and in a known state.
  list->clear();
  // *out may hold a partial list even when this returns false.
  return parsed;
}
