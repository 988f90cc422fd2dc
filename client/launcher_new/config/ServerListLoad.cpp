#include "ServerListLoad.h"

#include <new>
#include <string>
#include <vector>

#include "LauncherIni.h"
#include "ServerList.h"
#include "common/EngineFun/Helper.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/Pack/ServerListPak.h"
#include "common/Pack/XmlLoad.h"
#include "tinyxml.h"

using LauncherCfg::GetServerListTables;
using LauncherCfg::ReadServerListMember;

namespace LauncherCfg {

[[nodiscard]] bool ReadServerListMember(FilePack::CFilePackIndexMgr* pack, const char* name, TiXmlDocument* doc) {
  if (pack == nullptr || !pack->IsOpen() || name == nullptr) return false;
  PackEntry entry;  // a copy: the size checked is the size read
  if (!pack->FindEntry(name, &entry)) return false;
  if (entry.size > kMaxServerListMember) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "服务器列表文件太大:%s %u", name, entry.size);
    return false;
  }
  return LoadXmlDocumentFromPack(*doc, &entry, pack);
}

}  // namespace LauncherCfg

namespace {

[[nodiscard]] bool PackOpen(FilePack::CFilePackIndexMgr* pack) { return pack != nullptr && pack->IsOpen(); }

// A closed pack leaves the last package's table; otherwise the table is
// emptied first, so a member that cannot be read leaves nothing stale.
template <typename Row, typename Parse>
[[nodiscard]] bool LoadTable(FilePack::CFilePackIndexMgr* pack, const char* name, std::vector<Row>* table, Parse parse) {
  if (!PackOpen(pack)) return false;
  table->clear();
  TiXmlDocument doc;
  return ReadServerListMember(pack, name, &doc) && parse(doc, table);
}

}  // namespace

[[nodiscard]] bool LoadVersionXml(FilePack::CFilePackIndexMgr* pack) {
  if (!PackOpen(pack)) return false;
  LauncherCfg::ServerListTables& tables = GetServerListTables();
  tables.bigAreas.clear();
  tables.backupAreas.clear();
  TiXmlDocument doc;
  if (!ReadServerListMember(pack, "Version.xml", &doc)) return false;
  LauncherCfg::VersionXml parsed;
  bool ok = LauncherCfg::ParseVersionXml(doc, &parsed);
  // A refused address is reported where it is checked and keeps the old one; an ini that
  // cannot be written still leaves the package's address in use for this start.
  if (parsed.hasUrl) (void)LauncherCfg::ApplyMicroClientUrl(parsed.url.c_str(), LauncherCfg::kLauncherIniPath);
  tables.bigAreas = parsed.addresses;
  tables.backupAreas = parsed.backup;
  return ok;
}

[[nodiscard]] bool LoadNewVersionXml(FilePack::CFilePackIndexMgr* pack) {
  LauncherCfg::ServerListTables& tables = GetServerListTables();
  return LoadTable(pack, "NewVersion.xml", &tables.versionSteps,
                   [&tables](const TiXmlDocument& doc, std::vector<VersionStep>* steps) {
                     return LauncherCfg::ParseNewVersionXml(doc, steps, &tables.newVersion, &tables.newShowVersion);
                   });
}

[[nodiscard]] bool LoadAreaListXml(FilePack::CFilePackIndexMgr* pack) {
  return LoadTable(pack, "AreaList.xml", &GetServerListTables().areas, LauncherCfg::ParseAreaListXml);
}

[[nodiscard]] bool LoadFileMD5Xml(FilePack::CFilePackIndexMgr* pack) {
  return LoadTable(pack, "FileMD5.xml", &GetServerListTables().checksums, LauncherCfg::ParseFileMD5Xml);
}

[[nodiscard]] bool LoadNeedDownloadFileXml(FilePack::CFilePackIndexMgr* pack) {
  return LoadTable(pack, "needdownloadfile.xml", &GetServerListTables().needDownloads,
                   LauncherCfg::ParseNeedDownloadXml);
}

namespace {

// The pack closes with its manager, also when memory runs out.
[[nodiscard]] bool LoadServerListPack(const char* packPath) {
  std::string base(packPath);
  FilePack::CFilePackIndexMgr pack;
  if (!pack.OpenPack((base + ".pkg1").c_str(), (base + ".pkg").c_str(), false, PackClient::kMaxServerListRecords))
    return false;
  bool ok = LoadVersionXml(&pack) && LoadNewVersionXml(&pack) && LoadAreaListXml(&pack) && LoadFileMD5Xml(&pack) &&
            LoadNeedDownloadFileXml(&pack);
  if (ok) {
    LauncherCfg::ServerListTables& tables = GetServerListTables();
    const std::string& microClientUrl = LauncherCfg::GetLauncherIni().microClientUrl;
    tables.microClientVersionUrl = microClientUrl + tables.newVersion + "/";
    FilePack::SetMicroClientBaseAddress(microClientUrl.c_str());
  }
  pack.Close(false);
  return ok;
}

}  // namespace

[[nodiscard]] bool LoadServerListFiles(const char* packPath) {
  if (packPath == nullptr) return false;
  // The tables are built from the parsed members; running out of memory there
  // fails the list like a bad member.
  try {
    return LoadServerListPack(packPath);
  } catch (const std::bad_alloc&) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "服务器列表内存不足:%s", packPath);
    return false;
  }
}
