// An icon's or cursor's walk: the directory, then each image it lists,
// once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "PictureWalk.h"

namespace SkinImage {

namespace {

struct Image {
  size_t offset, length;
};

}  // namespace

// Every entry of the directory, both as the directory states it (0 is 256)
// and as the BMP or PNG inside it does. Each entry is an image a decoder
// may pick, counted as a block: past the bound the count refuses already,
// and only the first is sized. The images lie inside the bytes behind the
// directory, each its own: two entries sharing or overlapping bytes refuse,
// so each byte is walked once.
bool IconSize(const uint8_t* p, size_t size, PictureSize* out) {
  if (size < 6) return false;
  const size_t count = Le16(p + 4);
  if (count == 0 || (size - 6) / 16 < count) return false;
  const size_t walked = count > static_cast<size_t>(kMaxPictureBlocks) ? 1 : count;
  std::vector<Image> images(walked);
  for (size_t i = 0; i < walked; ++i) {
    const uint8_t* entry = p + 6 + 16 * i;
    images[i] = {Le32(entry + 12), Le32(entry + 8)};
    if (images[i].offset < 6 + 16 * count || images[i].offset > size || images[i].length > size - images[i].offset)
      return false;
  }
  std::vector<Image> sorted(images);
  std::sort(sorted.begin(), sorted.end(), [](const Image& a, const Image& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].offset < sorted[i - 1].offset + sorted[i - 1].length) return false;
  PictureSize all;
  for (size_t i = 0; i < walked; ++i) {
    const uint8_t* entry = p + 6 + 16 * i;
    PictureSize listed, inner;
    listed.width = entry[0] != 0 ? entry[0] : 256;
    listed.height = entry[1] != 0 ? entry[1] : 256;
    const uint8_t* image = p + images[i].offset;
    const size_t length = images[i].length;
    const bool png = length >= 8 && memcmp(image, kPngSignature, 8) == 0;
    if (!(png ? PngSize(image, length, &inner) : BmpInfoSize(image, length, &inner))) return false;
    Widen(&all, listed);
    Widen(&all, inner);
    all.metadataBytes += inner.metadataBytes;
    all.surplusData += inner.surplusData;
  }
  all.blocks = static_cast<int64_t>(count);
  *out = all;
  return true;
}

}  // namespace SkinImage
