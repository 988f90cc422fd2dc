#include "HttpConfig.h"

#include <windows.h>

#include "common/EngineFun/Helper.h"
#include "common/IniFile.h"

namespace {

const char kFile[] = ".\\HTTPCONFIG.ini";
const char kSection[] = "Main";
const char kKey[] = "HttpID";

void WriteHttpID(int value) {
  char text[256];
  if (EngineFunc::EngineFunc_Sprintf(text, sizeof(text), "%d", value) > 0) {
    // The type is in use for this start either way; a read-only ini only forgets it.
    (void)IniFile::WriteKeyIfChanged(kFile, kSection, kKey, text);
  }
}

}  // namespace

CHttpConfig::CHttpConfig() : m_nHttpID(GetPrivateProfileIntA(kSection, kKey, 1, kFile)) {
  WriteHttpID(m_nHttpID);
}

CHttpConfig* CHttpConfig::GetInstance() {
  static CHttpConfig instance;
  return &instance;
}

void CHttpConfig::SaveHttpID(int type) {
  m_nHttpID = type;
  WriteHttpID(type);
}
