/*
 * Saves TinyXML documents by writing a ".new" sibling and swapping it in over the target; it also
 * clears the read-only attribute.
 */
#include "XmlSave.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/EngineFun/Helper.h"
#include "tinyxml.h"

namespace LauncherCfg {

void MakeWritable(const char* path) { SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL); }

[[nodiscard]] bool SaveXmlDocumentReplacing(const TiXmlDocument& doc, const char* path) {
  if (path == nullptr) return false;
  std::string temp = std::string(path) + ".new";
  FILE* file = fopen(temp.c_str(), "w");
  if (file == nullptr) return false;
  doc.Print(file);
  // ferror catches write errors during Print and fclose catches a failed flush; both must pass.
  bool written = ferror(file) == 0;
  written = fclose(file) == 0 && written;
  if (!written || !EngineFunc::EngineFunc_ReplaceFile(temp.c_str(), path)) {
    EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "保存文件失败:%s", path);
    // Removes the unfinished sibling so no stale ".new" is left behind.
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace LauncherCfg
