// A GIF's walk: the logical screen, every image and extension, each byte
// counted against what its kind may need.
#include "ByteOrder.h"
#include "PictureWalk.h"

namespace SkinImage {

namespace {

// Codes of at most 12 bits, one pixel each at the least: two bytes a pixel
// hold any encoder's stream, with its clear codes and block lengths.
const int64_t kGifBytesPerPixel = 2;

// Past a chain of data sub-blocks and its zero terminator, *bytes the
// chain's bytes; false when the chain leaves the bytes.
bool SkipSubBlocks(const uint8_t* p, size_t size, size_t* at, int64_t* bytes) {
  const size_t from = *at;
  while (*at < size) {
    const size_t length = p[(*at)++];
    if (length == 0) {
      *bytes = static_cast<int64_t>(*at - from);
      return true;
    }
    if (length > size - *at) return false;
    *at += length;
  }
  return false;
}

// A colour table of 2^(n+1) entries follows when the flags say so.
bool SkipColourTable(uint8_t flags, size_t size, size_t* at) {
  if (!(flags & 0x80)) return true;
  const size_t table = 3u << ((flags & 7) + 1);
  if (table > size - *at) return false;
  *at += table;
  return true;
}

// Plain text, graphic control, comment, application.
bool IsKnownExtension(uint8_t label) { return label == 0x01 || label == 0xF9 || label == 0xFE || label == 0xFF; }

}  // namespace

// The logical screen and every image placed on it, walked to the trailer
// (or to the end of the bytes between two blocks, which decoders take as
// the end). Any block cut short, or one of no known kind, refuses. Every
// extension's bytes are kept by its decoders, and an image's codes past
// what its pixels need are read for nothing: both are counted.
bool GifSize(const uint8_t* p, size_t size, PictureSize* out) {
  if (size < 13) return false;
  PictureSize all;
  all.width = Le16(p + 6);
  all.height = Le16(p + 8);
  size_t at = 13;
  if (!SkipColourTable(p[10], size, &at)) return false;
  bool image = false;
  while (at < size) {
    const uint8_t kind = p[at++];
    if (kind == 0x3B) break;
    int64_t bytes = 0;
    if (kind == 0x21) {  // extension: its label, then sub-blocks
      ++all.blocks;
      if (at >= size || !IsKnownExtension(p[at])) return false;
      ++at;
      if (!SkipSubBlocks(p, size, &at, &bytes)) return false;
      all.metadataBytes += 2 + bytes;
    } else if (kind == 0x2C) {  // image: left, top, width, height, flags
      if (size - at < 9) return false;
      PictureSize placed;
      placed.width = static_cast<int64_t>(Le16(p + at)) + Le16(p + at + 4);
      placed.height = static_cast<int64_t>(Le16(p + at + 2)) + Le16(p + at + 6);
      const int64_t pixels = static_cast<int64_t>(Le16(p + at + 4)) * Le16(p + at + 6);
      const uint8_t flags = p[at + 8];
      at += 9;
      if (!SkipColourTable(flags, size, &at) || at >= size) return false;
      ++at;  // the LZW code size
      if (!SkipSubBlocks(p, size, &at, &bytes)) return false;
      if (bytes > kGifBytesPerPixel * pixels) all.surplusData += bytes - kGifBytesPerPixel * pixels;
      Widen(&all, placed);
      all.imagePixels += pixels;
      ++all.blocks;
      image = true;
    } else {
      return false;
    }
  }
  if (!image) return false;
  *out = all;
  return true;
}

}  // namespace SkinImage
