#include <windows.h>

#include <new>

#include "ClientCheck.h"
#include "UpdateContext.h"
#include "EngineFiles.h"
#include "common/EngineFun/Helper.h"
#include "common/Pack/PackClientUnpack.h"
#include "common/Pack/PatchPath.h"
#include "common/Pack/XmlParse.h"
#include "tinyxml.h"

namespace {

const uint32_t kMaxListFile = 64u * 1024 * 1024;

[[nodiscard]] ListRead NoMemoryFor(const char* path) {
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "内存不足:%s", path);
  return ListRead::kOutOfMemory;
}

}  // namespace

std::vector<std::string> ParseLibraryList(const char* xml) {
  std::vector<std::string> names;
  TiXmlDocument doc;
  if (!ParseXmlText(doc, xml, TIXML_ENCODING_LEGACY)) return names;
  const TiXmlElement* root = doc.FirstChildElement("root");
  const TiXmlElement* row = root != nullptr ? root->FirstChildElement("file") : nullptr;
  for (; row != nullptr; row = row->NextSiblingElement()) {
    const char* name = row->Attribute("name");
    if (name == nullptr) continue;
    if (!PackClient::CheckClientPath(name)) continue;  // reported, never followed
    names.push_back(name);
  }
  return names;
}

[[nodiscard]] ListRead ReadLauncherList(UpdateContext& run, const char* path, std::string* xml) {
  for (int refetch = 0;; ++refetch) {
    std::string bytes;  // empty when it cannot be opened, is too big or reads short
    try {
      if (!ReadWholeFile(path, kMaxListFile, &bytes)) bytes.clear();
    } catch (const std::bad_alloc&) {
      return NoMemoryFor(path);
    }
    if (!bytes.empty()) {
      // A list unpacks to a list's size at most, whatever its header claims.
      const PackClient::UnpackResult unpacked = PackClient::UnpackImage(
          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), PackClient::kMaxListBytes, xml);
      if (unpacked == PackClient::UnpackResult::kDone) return ListRead::kRead;
      if (unpacked == PackClient::UnpackResult::kNoMemory) return NoMemoryFor(path);  // the copy may be sound
      // A damaged copy would never be replaced: only missing lists are fetched.
      EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "文件数据有问题:%s", path);
    } else {
      EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "文件长度为0");
    }
    // One that stays is found damaged again, and the refetches run out.
    (void)EngineFunc::EngineFunc_DeleteFile(path);
    if (refetch >= kListRefetches || !LoadLauncherCfgLists(run)) return ListRead::kUnavailable;
  }
}

[[nodiscard]] ListRead ReadLibraryList(UpdateContext& run, const char* path, std::vector<std::string>* names) {
  names->clear();
  std::string xml;
  const ListRead read = ReadLauncherList(run, path, &xml);
  if (read == ListRead::kRead) *names = ParseLibraryList(xml.c_str());
  return read;
}
