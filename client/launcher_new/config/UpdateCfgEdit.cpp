/*
 * Edits an UpdateCfg document already in memory and compares version texts; nothing here loads or
 * saves the file.
 */
#include "UpdateCfgEdit.h"

#include <cstdlib>

#include "tinyxml.h"

namespace LauncherCfg {

const char* const kUpdateCfgPath = "LauncherCfg/UpdateCfg.xml";

namespace {

// Once linked, both new nodes belong to the document.
void AppendTextChild(TiXmlElement* parent, const char* name, const char* text) {
  TiXmlElement* fresh = new TiXmlElement(name);
  fresh->LinkEndChild(new TiXmlText(text));
  parent->LinkEndChild(fresh);
}

// Only the first child of that name is removed, and the new one is appended after the other
// children.
void ReplaceChild(TiXmlElement* parent, const char* name, const char* text) {
  if (TiXmlNode* old = parent->FirstChild(name)) parent->RemoveChild(old);
  AppendTextChild(parent, name, text);
}

}  // namespace

[[nodiscard]] bool SetUpdateCfgVersion(TiXmlDocument* doc, const char* clientVersion, const char* version) {
  TiXmlElement* update = doc->FirstChildElement("Update");
  // Null texts fail before any child is removed, so the document is left unchanged.
  if (update == nullptr || clientVersion == nullptr || version == nullptr) return false;
  ReplaceChild(update, "Version", version);
  ReplaceChild(update, "ClientVersion", clientVersion);
  return true;
}

[[nodiscard]] bool SetUpdateCfgPatchVer(TiXmlDocument* doc, const char* version) {
  TiXmlElement* update = doc->FirstChildElement("Update");
  if (update == nullptr || version == nullptr) return false;
  // The launcher reads the first PatchVer: a second, older one left behind
  // would send it back to the updater on every start.
  while (TiXmlNode* old = update->FirstChild("PatchVer")) update->RemoveChild(old);
  AppendTextChild(update, "PatchVer", version);
  return true;
}

[[nodiscard]] bool VersionNewer(const std::string& a, const std::string& b) {
  // For example, "1.10" against "1.9" reads as 1.1 and 1.9, so it is not newer. A text with no
  // leading number reads as 0.
  return static_cast<float>(atof(a.c_str())) > static_cast<float>(atof(b.c_str()));
}

}  // namespace LauncherCfg
