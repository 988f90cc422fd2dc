/*
 * Turns the server-list package's XML members into plain structs: version steps, download
 * addresses, areas with their login servers, checksums and need-download flags. Each parser
 * appends to its outputs and keeps defaults for absent or unparsable numbers. ServerListTables
 * holds the process-wide copy, and the free functions at the end read it by index, returning null
 * out of range. ApplyMicroClientUrl stores the address from Version.xml both in launcher.ini and
 * in the in-memory settings.
 */
#include "ServerList.h"

#include <cstdlib>

#include "LauncherIni.h"
#include "common/EngineFun/Helper.h"
#include "common/Singleton.h"
#include "common/StrUtil.h"
#include "tinyxml.h"

namespace LauncherCfg {

namespace {

std::string AttributeOf(const TiXmlElement* e, const char* name) {
  const char* value = e->Attribute(name);
  // A missing attribute becomes an empty string, so string fields are never built from a null
  // pointer.
  return value != nullptr ? value : "";
}

// "%d" on the attribute; absent or unparsable text leaves the value.
void ReadInt(const TiXmlElement* e, const char* name, int32_t* value) {
  int parsed = 0;
  // The value changes only when the attribute exists and parses as an int; otherwise the struct
  // default, such as pingport 30000, stays.
  if (e->QueryIntAttribute(name, &parsed) == TIXML_SUCCESS) *value = parsed;
}

void ReadAddresses(const TiXmlElement* area, const char* name, BigAreaAddress* record) {
  for (const TiXmlElement* ip = area->FirstChildElement(name); ip != nullptr; ip = ip->NextSiblingElement(name))
    record->Addresses.push_back(AttributeOf(ip, "value"));
}

LoginServerLine ReadLoginServer(const TiXmlElement* e) {
  LoginServerLine line;
  line.ip = AttributeOf(e, "ip");
  line.name = AttributeOf(e, "name");
  ReadInt(e, "port", &line.port);
  ReadInt(e, "recommend", &line.recommend);
  ReadInt(e, "resindex", &line.resindex);
  ReadInt(e, "doublelineindex", &line.doublelineindex);
  ReadInt(e, "pingport", &line.pingport);
  ReadInt(e, "line", &line.line);
  // A line outside 0..2, for example 5 or -1, falls back to 0.
  if (line.line < 0 || line.line > 2) line.line = 0;
  return line;
}

// The game reads server_list.ini as lines of words: a name or address that
// is empty or holds a blank or a line break would shift or add fields.
[[nodiscard]] bool IsOneWord(const std::string& text) { return !text.empty() && !StrUtil::HasBlankOrControl(text); }

// root, then its first "file" node as an element and every element after it.
const TiXmlElement* FirstFileRow(const TiXmlDocument& doc) {
  const TiXmlElement* root = doc.FirstChildElement("root");
  // FirstChild("file") may find a non-element node; ToElement then gives null and no row is read.
  // Rows after the first are taken by NextSiblingElement() whatever their names.
  const TiXmlNode* file = root != nullptr ? root->FirstChild("file") : nullptr;
  return file != nullptr ? file->ToElement() : nullptr;
}

}  // namespace

[[nodiscard]] bool ParseVersionXml(const TiXmlDocument& doc, VersionXml* out) {
  // res/@url is taken before the BigAreaip check, so hasUrl can be set even when the parse returns
  // false.
  if (const TiXmlElement* res = doc.FirstChildElement("res")) {
    if (const char* url = res->Attribute("url")) {
      out->hasUrl = true;
      out->url = url;
    }
  }
  const TiXmlElement* big = doc.FirstChildElement("BigAreaip");
  if (big == nullptr) return false;
  for (const TiXmlElement* area = big->FirstChildElement("Area"); area != nullptr;
       area = area->NextSiblingElement("Area")) {
    BigAreaAddress record;
    // An Area without Index stops the parse; areas already read stay in out.
    if (area->Attribute("Index") == nullptr) return false;
    ReadInt(area, "Index", &record.Index);
    ReadAddresses(area, "ip", &record);
    out->addresses.push_back(record);
    // One backup record is pushed per Area, with Index left 0, so backup[i] belongs to
    // addresses[i].
    BigAreaAddress backup;
    ReadAddresses(area, "backupip", &backup);
    out->backup.push_back(backup);
  }
  return true;
}

[[nodiscard]] bool ParseNewVersionXml(const TiXmlDocument& doc, std::vector<VersionStep>* steps, std::string* newVersion,
                        std::string* newShowVersion) {
  const TiXmlElement* old = doc.FirstChildElement("OldVersion");
  const TiXmlNode* first = old != nullptr ? old->FirstChild() : nullptr;
  // Steps are read only when OldVersion's first child is a Version element. Every element after it
  // counts, whatever its name.
  const TiXmlElement* step = first != nullptr && first->ValueStr() == "Version" ? first->ToElement() : nullptr;
  for (; step != nullptr; step = step->NextSiblingElement()) {
    steps->push_back({AttributeOf(step, "Cur"), AttributeOf(step, "Next"), AttributeOf(step, "ShowVer"),
                      AttributeOf(step, "NeedPack"), AttributeOf(step, "NeedRar"), AttributeOf(step, "PatchVer"),
                      AttributeOf(step, "MD5"), AttributeOf(step, "MicroClientMD5"), AttributeOf(step, "Restart")});
  }
  const TiXmlElement* newest = doc.FirstChildElement("NewVersion");
  if (newest == nullptr) return false;
  *newVersion = newest->FirstChild() != nullptr ? newest->FirstChild()->Value() : "";
  const TiXmlElement* show = doc.FirstChildElement("NewShowVersion");
  const char* showText = show != nullptr ? show->GetText() : nullptr;
  *newShowVersion = show == nullptr ? "0.0.0.0 build 0" : showText != nullptr ? showText : "";
  return true;
}

[[nodiscard]] bool ParseAreaListXml(const TiXmlDocument& doc, std::vector<AreaInfo>* areas) {
  const TiXmlElement* root = doc.FirstChildElement("root");
  const TiXmlElement* list = root != nullptr ? root->FirstChildElement("AreaList") : nullptr;
  if (list == nullptr) return false;
  // For example <Area name="A" index="1"/> followed by <Area index="2"/> gives a second area also
  // named "A". resindex and servers are reset for each Area.
  AreaInfo work;  // name and index carry over to an Area that lacks them
  for (const TiXmlElement* area = list->FirstChildElement("Area"); area != nullptr;
       area = area->NextSiblingElement()) {
    if (const char* name = area->Attribute("name")) work.name = name;
    ReadInt(area, "index", &work.index);
    work.resindex = 0;
    ReadInt(area, "resindex", &work.resindex);
    work.servers.clear();
    for (const TiXmlElement* s = area->FirstChildElement("Loginserver"); s != nullptr; s = s->NextSiblingElement()) {
      LoginServerLine server = ReadLoginServer(s);
      // The server is skipped but its area is still added, even if it ends with no servers.
      if (!IsOneWord(server.name) || !IsOneWord(server.ip)) {
        EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "登录服务器的名称或地址为空或含有空白:大区%d",
                                           static_cast<int>(work.index));
        continue;
      }
      work.servers.push_back(server);
    }
    areas->push_back(work);
  }
  return true;
}

[[nodiscard]] bool ParseFileMD5Xml(const TiXmlDocument& doc, std::vector<FileChecksumEntry>* files) {
  for (const TiXmlElement* f = FirstFileRow(doc); f != nullptr; f = f->NextSiblingElement())
    files->push_back({AttributeOf(f, "name"), AttributeOf(f, "md5")});
  return true;
}

[[nodiscard]] bool ParseNeedDownloadXml(const TiXmlDocument& doc, std::vector<NeedDownloadEntry>* files) {
  for (const TiXmlElement* f = FirstFileRow(doc); f != nullptr; f = f->NextSiblingElement()) {
    std::string comp = AttributeOf(f, "comp");
    // comp "2" gives true; "0", "", or text atoi reads as 0 gives false.
    files->push_back({AttributeOf(f, "name"), !comp.empty() && atoi(comp.c_str()) > 0});
  }
  return true;
}

ServerListTables& GetServerListTables() { return util::Singleton<ServerListTables>::GetInstance(); }

[[nodiscard]] bool ApplyMicroClientUrl(const char* url, const char* iniPath) {
  // True when the address was written or the key already held it.
  bool written = WriteLauncherIniAddress(iniPath, "MicroClientURL", url);
  // Only a refused address is dropped; an ini that cannot be written still
  // leaves the package's address in memory, as every profile write here.
  if (!written && !IsStorableAddress(url)) return false;
  // For example an address "base" is kept in memory as "base/".
  GetLauncherIni().microClientUrl = std::string(url) + "/";
  return written;
}

}  // namespace LauncherCfg

using LauncherCfg::GetServerListTables;

namespace {
template <typename T>
const T* At(const std::vector<T>& table, int i) {
  // A negative or too-large index gives null. The pointer stays valid until that vector is
  // modified.
  return i >= 0 && static_cast<size_t>(i) < table.size() ? &table[i] : nullptr;
}
}  // namespace

int GetVersionStepCount() { return static_cast<int>(GetServerListTables().versionSteps.size()); }
const VersionStep* GetVersionStepAt(int i) { return At(GetServerListTables().versionSteps, i); }
void ClearVersionSteps() { GetServerListTables().versionSteps.clear(); }
[[nodiscard]] bool IsBigAreaListEmpty() { return GetServerListTables().bigAreas.empty(); }
int GetBigAreaCount() { return static_cast<int>(GetServerListTables().bigAreas.size()); }
const BigAreaAddress* GetBigAreaAt(int i) { return At(GetServerListTables().bigAreas, i); }
void ClearAreaList() { GetServerListTables().areas.clear(); }
int GetAreaCount() { return static_cast<int>(GetServerListTables().areas.size()); }
const AreaInfo* GetAreaAt(int i) { return At(GetServerListTables().areas, i); }

// The first entry with the name decides, so later duplicates are ignored; a null or unlisted name
// gives false.
[[nodiscard]] bool GetNeedDownloadFlag(const char* name) {
  if (name == nullptr) return false;
  for (const NeedDownloadEntry& entry : GetServerListTables().needDownloads)
    if (entry.name == name) return entry.comp;
  return false;
}
