/*
 * Makes the temporary files micro resources download into, fetches an address into one, and
 * deletes one together with its partial-download leftovers. The part count passed to the
 * downloader follows from the resource size.
 */
#include "ResourceFetch.h"

#include <windows.h>

#include "common/EngineFun/Helper.h"
#include "common/HttpDownLoad/DownLoadFile.h"
#include "common/HttpDownLoad/IDownLoad.h"
#include "common/Pack/PatchPath.h"

namespace {

const int kNameAttempts = 100;

}  // namespace

void RemoveTempFile(const std::string& path) {
  DeleteFileA(path.c_str());
  RemovePartialDownloads(path);
}

// Example: 204800 gives 1, 409600 gives 2 + 1 = 3, 500000 gives 2 + 1 = 3.
int ResourcePartCount(int size) { return size <= kResourcePartSize ? 1 : size / kResourcePartSize + 1; }

[[nodiscard]] bool MakeTempFileName(std::string* path) {
  if (path == nullptr) return false;
  CreateDirectoryA(PackClient::kMicroDownloadFolder, nullptr);  // an existing folder is no error
  // Only a name clash tries another number; any other error stops at once.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[MAX_PATH];
    EngineFunc::EngineFunc_Sprintf(name, sizeof(name), "%s\\%llu.%s", PackClient::kMicroDownloadFolder,
                                   static_cast<unsigned long long>(EngineFunc::EngineFunc_UniqueID()), "res");
    // CREATE_NEW: of two workers asking at once, only one gets a name.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      *path = name;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  ENGINE_REPORT("false&&\"创建临时文件失败\"");
  path->clear();
  return false;
}

[[nodiscard]] bool DownloadToTemp(IDownLoad* down, const char* address, int size, const char* tempFile, int listedSize) {
  if (address == nullptr || tempFile == nullptr || down == nullptr) {
    ENGINE_REPORT("false&&\"pszFileName为空\"");
    return false;
  }
  // The micro client's downloaders carry no bound of their own between calls.
  down->SetSizeBound(listedSize > 0 ? static_cast<uint64_t>(listedSize) : 0);
  const int result = down->Download(address, tempFile, nullptr, 0, 0, 1, 0, 1, ResourcePartCount(size));
  // Cleared again because the same downloader may be reused for a file of another size.
  down->SetSizeBound(0);
  if (result == DOWNLOAD_RESULT_OK || result == DOWNLOAD_RESULT_UPTODATE) return true;
  char text[260];
  EngineFunc::EngineFunc_Sprintf(text, sizeof(text), "%s:Ret:%d,FileFrom:%d,FileTo:%d", address, result, 0, 0);
  EngineFunc::EngineFunc_ReportError(0, __FILE__, __LINE__, "%s", text);
  return false;
}
