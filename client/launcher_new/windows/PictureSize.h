// The size a skin picture declares, read from its headers alone, and the
// work its structure asks of a decoder, so that a picture too large or too
// costly to decode is refused before GDI, GDI+ or OLE allocates for it.
// Pure: bytes in, a size or a refusal out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BmpImage.h"

namespace SkinImage {

struct PictureSize {
  int64_t width = 0;
  int64_t height = 0;
  // What a decoder does beyond one picture of that size, which no header
  // states: the structure is walked for it.
  int64_t imagePixels = 0;     // GIF: the pixels of all its images together
  int64_t blocks = 0;          // GIF: images and extensions (kept one by one); JPEG: scans (each a pass); ICO: entries
  // Bytes decoders keep or inflate beside the pixels: PNG, the stored bytes
  // of its packed chunks; GIF, every extension.
  int64_t metadataBytes = 0;
  // Pixel data past what the pixels need: a PNG's stream inflated past its
  // rows and what follows the stream; a GIF image's codes past two bytes a
  // pixel.
  int64_t surplusData = 0;
  bool metafile = false;       // WMF, EMF: records played at every paint, holding pictures of any size
};

// The pixel size of the picture in bytes, for every kind the picture loaders
// take: BMP (core or info header, either row order), JPEG (its frame header),
// GIF (the screen and every image in it), PNG (IHDR), ICO and CUR (every
// entry and the BMP or PNG inside it), placeable WMF and EMF (as they are
// shown at 96 pixels an inch). Several images give the largest width and
// height. False for any other kind, for headers cut short or inconsistent,
// and for headers that state no size or a side of 0. The structure around
// the pixels is walked too (JPEG segments and scans, GIF blocks, PNG
// chunks and its pixel stream, each icon image once), each length held
// against the bytes: a walk that leaves them, or meets a kind it does not
// know, refuses.
bool ReadPictureSize(const uint8_t* bytes, size_t size, PictureSize* out);

// A skin is a still raster picture: one image (or a few whose pixels
// together stay within the bound), a few scans, a colour profile and some
// notes beside it, and pixel data its pixels need. No skin needs more.
const int64_t kMaxPictureBlocks = 64;
const int64_t kMaxMetadataBytes = 32 * 1024;
// Encoders write none; a little room for the unusual one.
const int64_t kMaxSurplusData = 1024;

// Every skin picture is held to the bound a window region is made within.
inline bool FitsSkinArea(const PictureSize& s) {
  return s.width >= 1 && s.height >= 1 && s.width <= kMaxBmpSide && s.height <= kMaxBmpSide &&
         s.width * s.height <= kMaxRegionPixels;
}
// And its decoder's work to what that area costs.
inline bool FitsSkinWork(const PictureSize& s) {
  return !s.metafile && s.imagePixels <= kMaxRegionPixels && s.blocks <= kMaxPictureBlocks &&
         s.metadataBytes <= kMaxMetadataBytes && s.surplusData <= kMaxSurplusData;
}
inline bool FitsSkinBound(const PictureSize& s) { return FitsSkinArea(s) && FitsSkinWork(s); }

}  // namespace SkinImage
