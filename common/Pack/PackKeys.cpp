/*
 * Lists the keys a pack holds, either from an index file on disk or from a manager that is already
 * open. The file is read whole, unpacked and parsed record by record, which keeps record order.
 * The open manager returns whatever its Keys gives, which follows its map's order, so the two
 * lists need not match in order.
 */
#include "PackKeys.h"

#include <unordered_set>

#include "FilePackIndexMgr.h"

namespace PackClient {

[[nodiscard]] bool ReadPackKeysInOrder(const char* indexPath, std::vector<std::string>* keys) {
  keys->clear();
  std::string file, image;
  if (!FilePack::CFilePackIndexMgr::ReadWholeFile(indexPath, &file, false, 0) ||
      !FilePack::UnpackIndexFileBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                      FilePack::kMaxMainImage, &image))
    return false;
  // Only the first record of a repeated name is listed; returning true from the callback lets
  // parsing continue to the end.
  std::unordered_set<std::string> seen;
  PackIndexHeader header;
  return FilePack::ParsePackIndexImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &header,
                                       [&](const PackIndexRecord& record) {
                                         if (seen.insert(record.name).second) keys->push_back(record.name);
                                         return true;
                                       });
}

std::vector<std::string> OpenPackKeys(FilePack::CFilePackIndexMgr* manager) {
  return manager == nullptr ? std::vector<std::string>() : manager->Keys();
}

}  // namespace PackClient
