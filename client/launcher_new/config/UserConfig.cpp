/*
 * Converts between config.xml and a UserConfig record, and keeps the process-wide MicroClient-open
 * flag. ParseUserConfig only overlays what the document holds. BuildUserConfigDocument clears the
 * document and rebuilds it in a fixed element order. SaveUserConfigFile clears read-only, builds
 * the document, writes it through the replacing save, and then sets the shared flag from cfg.
 */
#include "UserConfig.h"

#include "XmlSave.h"
#include "common/EngineFun/Helper.h"
#include "tinyxml.h"

namespace LauncherCfg {

const char* const kUserConfigPath = "LauncherCfg/config.xml";

namespace {

// Read by the pack side on other threads: one aligned byte.
volatile bool& MicroClientOpenCopy() {
  // Initialised once and true until a save or a setter changes it.
  static volatile bool open = true;
  return open;
}

void ReadText(const TiXmlElement* element, const char* name, std::string* field) {
  // A missing attribute leaves the field as it was.
  if (const char* value = element->Attribute(name)) *field = value;
}

void SetNumber(TiXmlElement* element, const char* name, int value) {
  // 64 bytes hold the decimal text of any int.
  char buffer[64];
  EngineFunc::EngineFunc_Sprintf(buffer, sizeof buffer, "%d", value);
  element->SetAttribute(name, buffer);
}

TiXmlElement* Append(TiXmlDocument* doc, const char* name) {
  // The document owns the element, and the returned pointer stays valid while it lives.
  return doc->LinkEndChild(new TiXmlElement(name))->ToElement();
}

}  // namespace

void ParseUserConfig(const TiXmlDocument& doc, UserConfig* cfg) {
  if (const TiXmlElement* e = doc.FirstChildElement("selectserver")) {
    // A missing or non-integer attribute leaves the field unchanged.
    e->QueryIntAttribute("bigarea", &cfg->bigArea);
    // bigarea="-1" is stored as 0.
    if (cfg->bigArea == -1) cfg->bigArea = 0;
    e->QueryIntAttribute("serverindex", &cfg->serverIndex);
    ReadText(e, "server", &cfg->serverName);
  }
  cfg->agree = 1;  // the agreement counts as accepted whatever the file says
  if (const TiXmlElement* e = doc.FirstChildElement("control")) e->QueryIntAttribute("mode", &cfg->controlMode);
  if (const TiXmlElement* e = doc.FirstChildElement("smallmap")) e->QueryDoubleAttribute("scale", &cfg->smallMapScale);
  if (const TiXmlElement* e = doc.FirstChildElement("selectPlayer")) {
    e->QueryIntAttribute("nIndex", &cfg->playerIndex);
    ReadText(e, "PlayerName", &cfg->playerName);
  }
  if (const TiXmlElement* e = doc.FirstChildElement("MicroClient")) {
    int open = 0;
    e->QueryIntAttribute("open", &open);
    // Any positive value counts as open, so open="2" is true. A missing attribute leaves 0, which
    // is closed.
    cfg->microClientOpen = open > 0;
    cfg->webMode = true;
    e->QueryIntAttribute("line", &cfg->line);
  }
}

void BuildUserConfigDocument(const UserConfig& cfg, TiXmlDocument* doc) {
  // Without Clear, building into a used document would append a second set of elements.
  doc->Clear();
  doc->LinkEndChild(new TiXmlDeclaration("1.0", "gb123", "yes"));
  TiXmlElement* e = Append(doc, "selectserver");
  SetNumber(e, "bigarea", cfg.bigArea);
  SetNumber(e, "serverindex", cfg.serverIndex);
  e->SetAttribute("server", cfg.serverName.c_str());
  SetNumber(e, "selectagree", cfg.agree);
  SetNumber(Append(doc, "control"), "mode", cfg.controlMode);
  char scale[64];
  // The scale is rounded to float and printed with six decimals, so 0.3 is written as "0.300000".
  EngineFunc::EngineFunc_Sprintf(scale, sizeof scale, "%f", static_cast<double>(static_cast<float>(cfg.smallMapScale)));
  Append(doc, "smallmap")->SetAttribute("scale", scale);
  e = Append(doc, "selectPlayer");
  SetNumber(e, "nIndex", cfg.playerIndex);
  e->SetAttribute("PlayerName", cfg.playerName.c_str());
  e = Append(doc, "MicroClient");
  SetNumber(e, "open", cfg.microClientOpen ? 1 : 0);
  SetNumber(e, "web", cfg.webMode ? 1 : 0);
  SetNumber(e, "line", cfg.line);
}

[[nodiscard]] bool MicroClientOpenFlag() { return MicroClientOpenCopy(); }
void SetMicroClientOpenFlag(bool open) { MicroClientOpenCopy() = open; }

[[nodiscard]] bool SaveUserConfigFile(const char* path, const UserConfig& cfg) {
  // Clears read-only first so the replace can overwrite the file.
  MakeWritable(path);
  TiXmlDocument doc;
  BuildUserConfigDocument(cfg, &doc);
  bool saved = SaveXmlDocumentReplacing(doc, path);
  // Set whether or not the write succeeded, so the pack side follows cfg even when the file is
  // stale.
  SetMicroClientOpenFlag(cfg.microClientOpen);
  return saved;
}

}  // namespace LauncherCfg
