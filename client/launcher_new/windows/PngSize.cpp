// A PNG's walk: IHDR, every chunk to IEND, and the pixel stream inflated
// (counted, not unpacked) against the rows its header gives.
#include <cstring>

#include "ByteOrder.h"
#include "InflateCount.h"
#include "PictureWalk.h"

namespace SkinImage {

namespace {

// What a still picture holds: its pixels, palette and end, and the
// registered ancillary chunks, which decoders read or skip once. Anything
// else (animation frames, private chunks) refuses.
const char kKnownChunks[][5] = {"PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP",
                                "mDCV", "cLLI", "tEXt", "zTXt", "iTXt", "bKGD", "hIST", "pHYs", "sPLT", "eXIf",
                                "tIME", "oFFs", "pCAL", "sCAL", "sTER", "gIFg", "gIFx", "dSIG"};

bool IsKnownChunk(const uint8_t* kind) {
  for (const char* known : kKnownChunks)
    if (memcmp(kind, known, 4) == 0) return true;
  return false;
}

// Chunks its decoders inflate besides the pixels: a colour profile and
// compressed text (iTXt carries a flag behind its keyword).
bool IsPackedChunk(const uint8_t* kind, const uint8_t* data, size_t length) {
  if (memcmp(kind, "zTXt", 4) == 0 || memcmp(kind, "iCCP", 4) == 0) return true;
  if (memcmp(kind, "iTXt", 4) != 0) return false;
  const void* end = memchr(data, 0, length);
  const size_t flag = end != nullptr ? static_cast<const uint8_t*>(end) - data + 1 : length;
  return flag < length && data[flag] != 0;
}

// Bits a pixel takes for a colour type and depth the format has; 0 for
// any other pair.
int BitsPerPixel(uint8_t depth, uint8_t colour) {
  const bool low = depth == 1 || depth == 2 || depth == 4, wide = depth == 8 || depth == 16;
  switch (colour) {
    case 0: return low || wide ? depth : 0;      // grey
    case 3: return low || depth == 8 ? depth : 0;  // palette
    case 2: return wide ? 3 * depth : 0;         // RGB
    case 4: return wide ? 2 * depth : 0;         // grey and alpha
    case 6: return wide ? 4 * depth : 0;         // RGBA
    default: return 0;
  }
}

int64_t RowsBytes(int64_t width, int64_t height, int bits) {
  return width == 0 || height == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
}

// The filtered rows the pixel stream holds: a filter byte ahead of each
// row, and with Adam7 the rows of each of its seven passes.
int64_t RawSize(int64_t width, int64_t height, int bits, bool adam7) {
  if (!adam7) return RowsBytes(width, height, bits);
  // First column and row, and the steps between them.
  static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  int64_t all = 0;
  for (const auto& pass : kPasses) {
    const int64_t w = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
    const int64_t h = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
    all += RowsBytes(w, h, bits);
  }
  return all;
}

// The data of one run of IDAT chunks as one stream; the chunks lie inside
// the bytes (the walk checked them).
class IdatRun : public PackedBytes {
 public:
  IdatRun(const uint8_t* p, size_t from, size_t to) : p_(p), next_(from), to_(to) {}
  bool Next(uint8_t* byte) override {
    while (at_ == end_) {
      if (next_ >= to_) return false;
      at_ = next_ + 8;
      end_ = at_ + Be32(p_ + next_);
      next_ = end_ + 4;
    }
    *byte = p_[at_++];
    return true;
  }
  // The bytes not taken yet.
  int64_t Rest() const {
    int64_t rest = static_cast<int64_t>(end_ - at_);
    for (size_t chunk = next_; chunk < to_; chunk += 12 + Be32(p_ + chunk)) rest += Be32(p_ + chunk);
    return rest;
  }

 private:
  const uint8_t* p_;
  size_t next_, to_, at_ = 0, end_ = 0;
};

// Decoders inflate the whole stream: what it gives past the rows, and what
// follows its check sum in the chunks, is work no pixel needs. Counting
// stops once that passes the bound.
bool CountPixelStream(const uint8_t* p, size_t from, size_t to, int64_t raw, PictureSize* out) {
  IdatRun run(p, from, to);
  int64_t inflated = 0;
  const InflateEnd end = CountInflated(&run, raw + kMaxSurplusData, &inflated);
  if (end == InflateEnd::kDamaged) return false;
  int64_t surplus = inflated - raw;
  if (end == InflateEnd::kEnded) surplus += run.Rest() - 4;  // the Adler-32
  if (surplus > 0) out->surplusData += surplus;
  return true;
}

}  // namespace

// IHDR first, then every chunk to IEND or to the end of the bytes; a chunk
// that runs past them, or of a kind a still picture does not hold, refuses.
// The pixels lie in one run of IDAT chunks.
bool PngSize(const uint8_t* p, size_t size, PictureSize* out) {
  // Signature, then IHDR: length 13, type, width, height, depth, colour,
  // compression, filter, interlace
  if (size < 8 + 8 + 13 || memcmp(p, kPngSignature, 8) != 0 || Be32(p + 8) != 13 || memcmp(p + 12, "IHDR", 4) != 0)
    return false;
  const uint32_t width = Be32(p + 16), height = Be32(p + 20);
  const int bits = BitsPerPixel(p[24], p[25]);
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || bits == 0 || p[26] != 0 || p[27] != 0 || p[28] > 1) return false;
  out->width = width;
  out->height = height;
  size_t at = 8, idatFrom = 0, idatTo = 0;
  while (size - at >= 8) {
    const size_t length = Be32(p + at);
    const uint8_t* kind = p + at + 4;
    if (length > size - at - 8 || size - at - 8 - length < 4) return false;  // data, then a CRC
    if (at > 8 && !IsKnownChunk(kind)) return false;
    if (memcmp(kind, "IDAT", 4) == 0) {
      if (idatTo != 0 && idatTo != at) return false;  // a second run
      if (idatTo == 0) idatFrom = at;
      idatTo = at + 8 + length + 4;
    }
    if (IsPackedChunk(kind, p + at + 8, length)) out->metadataBytes += static_cast<int64_t>(length);
    if (memcmp(kind, "IEND", 4) == 0) break;
    at += 8 + length + 4;
  }
  // Past the side bound the size refuses already, unread.
  if (idatTo == 0 || width > static_cast<uint32_t>(kMaxBmpSide) || height > static_cast<uint32_t>(kMaxBmpSide))
    return true;
  return CountPixelStream(p, idatFrom, idatTo, RawSize(width, height, bits, p[28] == 1), out);
}

}  // namespace SkinImage
