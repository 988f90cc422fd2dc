// How many bytes a zlib stream inflates to, found without inflating it:
// the codes are decoded and the lengths they copy added up, so the work is
// linear in the packed bytes whatever they would unpack to, and stops as
// soon as the count passes what the caller can use.
#pragma once
#include <cstdint>

namespace SkinImage {

// The packed bytes, one at a time, from wherever they lie.
class PackedBytes {
 public:
  virtual ~PackedBytes() = default;
  // False when there are no more.
  virtual bool Next(uint8_t* byte) = 0;
};

enum class InflateEnd {
  kEnded,     // the last block ended: *inflated is the whole stream
  kCut,       // the bytes ran out first: *inflated is what they hold
  kPastLimit, // *inflated passed the limit; counting stopped there
  kDamaged,   // a header, code or distance no inflater takes
};

// The zlib header (no preset dictionary), then the deflate blocks to the
// last one; the Adler-32 behind them is left in *bytes.
InflateEnd CountInflated(PackedBytes* bytes, int64_t limit, int64_t* inflated);

}  // namespace SkinImage
