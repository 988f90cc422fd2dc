#include "PictureSize.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "PictureWalk.h"

namespace SkinImage {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

namespace {

const uint32_t kPlaceableKey = 0x9AC6CDD7;
const uint32_t kEmfSignature = 0x464D4520;  // " EMF"
const size_t kEmfHeaderSize = 88;
// Far more segments than any encoder writes ahead of its frame header.
const int kMaxJpegSegments = 4096;

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
// Pixels at 96 an inch of an extent of `units` per inch, rounded up.
int64_t ToPixels(int64_t extent, int64_t units) { return (Abs(extent) * 96 + units - 1) / units; }

}  // namespace

void Widen(PictureSize* all, const PictureSize& one) {
  all->width = std::max(all->width, one.width);
  all->height = std::max(all->height, one.height);
}

// The info header of a BMP, behind its file header or inside an icon: a
// core header's unsigned sides, or an info header's width and either row
// order. Pixels coded as a JPEG or PNG of their own, sized only inside
// that, are refused.
bool BmpInfoSize(const uint8_t* info, size_t size, PictureSize* out) {
  if (size < 4) return false;
  const uint32_t headerSize = Le32(info);
  if (headerSize == kCoreHeaderSize && size >= kCoreHeaderSize) {
    out->width = Le16(info + 4);
    out->height = Le16(info + 6);
    return true;
  }
  if (headerSize < 40 || headerSize > size) return false;
  const int64_t width = static_cast<int32_t>(Le32(info + 4)), height = static_cast<int32_t>(Le32(info + 8));
  const uint32_t compression = Le32(info + 16);
  if (compression == BI_JPEG || compression == BI_PNG || width <= 0) return false;
  out->width = width;
  out->height = Abs(height);
  return true;
}

namespace {

bool IsJpegFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Segments with a length that decoders know: frames, tables, restart
// interval, application data and comments. Others refuse.
bool IsKnownJpegSegment(uint8_t m) { return (m >= 0xC0 && m <= 0xEF) || m == 0xFE; }

// Past a scan's entropy-coded data, to the 0xFF of the marker behind it:
// stuffed 0xFF00 and the restart markers belong to the data.
size_t SkipEntropyData(const uint8_t* p, size_t size, size_t at) {
  while (at < size) {
    const void* ff = memchr(p + at, 0xFF, size - at);
    if (ff == nullptr || static_cast<const uint8_t*>(ff) + 1 >= p + size) return size;
    at = static_cast<const uint8_t*>(ff) - p;
    const uint8_t next = p[at + 1];
    if (next == 0xFF) {
      ++at;  // a fill byte ahead of a marker
      continue;
    }
    if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return at;
    at += 2;
  }
  return size;
}

// The frame header (SOF) in the segments after SOI, then every scan (SOS)
// to the end (EOI, or the bytes running out inside a scan's data). A scan or
// the end before the frame, a second frame, or a frame that leaves its
// height to a later marker, refuses.
bool JpegSize(const uint8_t* p, size_t size, PictureSize* out) {
  size_t at = 2;
  bool frame = false;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    if (at >= size) return frame;
    if (p[at] != 0xFF) return false;
    while (at < size && p[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) return frame;
    const uint8_t marker = p[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (marker == 0xD9) return frame;
    if (marker == 0xD8 || !IsKnownJpegSegment(marker)) return false;
    if (size - at < 2) return false;
    const size_t length = Be16(p + at);
    if (length < 2 || length > size - at) return false;
    if (IsJpegFrameMarker(marker)) {
      if (frame || length < 8) return false;  // length, precision, height, width, components
      out->height = Be16(p + at + 3);
      out->width = Be16(p + at + 5);
      if (out->height == 0) return false;
      frame = true;
    } else if (marker == 0xDA) {
      if (!frame) return false;
      // Scans past the bound need not be walked: the count refuses already.
      if (++out->blocks > kMaxPictureBlocks) return true;
      at = SkipEntropyData(p, size, at + length);
      continue;
    }
    at += length;
  }
  return false;
}

// A placeable metafile's bounding box in its own units per inch.
bool PlaceableWmfSize(const uint8_t* p, size_t size, PictureSize* out) {
  if (size < 22) return false;
  const int64_t left = static_cast<int16_t>(Le16(p + 6)), top = static_cast<int16_t>(Le16(p + 8));
  const int64_t right = static_cast<int16_t>(Le16(p + 10)), bottom = static_cast<int16_t>(Le16(p + 12));
  const int64_t inch = Le16(p + 14);
  if (inch == 0) return false;
  out->width = ToPixels(right - left, inch);
  out->height = ToPixels(bottom - top, inch);
  out->metafile = true;
  return true;
}

// The larger of the bounds (device pixels, inclusive) and the frame (0.01 mm).
bool EmfSize(const uint8_t* p, size_t size, PictureSize* out) {
  if (size < kEmfHeaderSize || Le32(p + 40) != kEmfSignature) return false;
  const uint32_t headerSize = Le32(p + 4);
  if (headerSize < kEmfHeaderSize || headerSize > size) return false;
  auto edge = [p](size_t offset) { return static_cast<int64_t>(static_cast<int32_t>(Le32(p + offset))); };
  PictureSize bounds, frame;
  bounds.width = Abs(edge(16) - edge(8)) + 1;
  bounds.height = Abs(edge(20) - edge(12)) + 1;
  frame.width = ToPixels(edge(32) - edge(24), 2540);
  frame.height = ToPixels(edge(36) - edge(28), 2540);
  *out = bounds;
  Widen(out, frame);
  out->metafile = true;
  return true;
}

// OLE takes the first 8 bytes for a stream header, and decodes what follows
// it, when they start with no signature it knows and their second half
// could be a length: a PNG or WMF whose header reads so is refused.
bool PassesForStreamHeader(const uint8_t* p, size_t size) {
  const uint32_t length = Le32(p + 4);
  return length != 0 && length <= size;
}

}  // namespace

bool ReadPictureSize(const uint8_t* p, size_t size, PictureSize* out) {
  if (p == nullptr || size < 8) return false;
  PictureSize s;
  bool read;
  if (p[0] == 'B' && p[1] == 'M')
    read = size >= 14 && BmpInfoSize(p + 14, size - 14, &s);
  else if (p[0] == 0xFF && p[1] == 0xD8)
    read = JpegSize(p, size, &s);
  else if (memcmp(p, "GIF87a", 6) == 0 || memcmp(p, "GIF89a", 6) == 0)
    read = GifSize(p, size, &s);
  else if (memcmp(p, kPngSignature, 8) == 0)
    read = !PassesForStreamHeader(p, size) && PngSize(p, size, &s);
  else if (Le32(p) == kPlaceableKey)
    read = !PassesForStreamHeader(p, size) && PlaceableWmfSize(p, size, &s);
  else if (Le16(p) == 0 && (Le16(p + 2) == 1 || Le16(p + 2) == 2))
    read = IconSize(p, size, &s);
  else if (Le32(p) == 1)
    read = EmfSize(p, size, &s);
  else
    read = false;
  if (!read || s.width == 0 || s.height == 0) return false;  // nothing to size by
  *out = s;
  return true;
}

}  // namespace SkinImage
