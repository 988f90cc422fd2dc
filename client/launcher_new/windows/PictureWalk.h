// The walks of the picture kinds that hold others or whose structure a
// decoder iterates over, shared by the header reader's files. Each adds to
// *out what it lets through (sizes widened, work counted) and refuses what
// it does not know.
#pragma once
#include <cstddef>
#include <cstdint>

#include "PictureSize.h"

namespace SkinImage {

extern const uint8_t kPngSignature[8];

void Widen(PictureSize* all, const PictureSize& one);

bool BmpInfoSize(const uint8_t* info, size_t size, PictureSize* out);
bool PngSize(const uint8_t* p, size_t size, PictureSize* out);
bool GifSize(const uint8_t* p, size_t size, PictureSize* out);
bool IconSize(const uint8_t* p, size_t size, PictureSize* out);

}  // namespace SkinImage
