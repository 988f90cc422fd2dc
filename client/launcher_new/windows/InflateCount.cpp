/*
 * A Counter made for each call reads the packed bytes bit by bit, checks the two-byte zlib header
 * and then walks the deflate blocks. Stored blocks are counted byte by byte, while coded ones go
 * through Fixed or Dynamic into Codes, which adds each literal and copy length to out_. The bit
 * buffer and out_ live on the Counter across blocks, so bits left over from one block start the
 * next, and the count stands wherever the walk stops. BuildCode keeps each code in canonical form
 * and Decode reads it one bit at a time, so no lookup table is built.
 */
#include "InflateCount.h"

namespace SkinImage {

namespace {

// The longest code length; Decode gives up after this many bits.
const int kMaxCodeBits = 15;
const int kLiteralCodes = 288, kDistanceCodes = 30;
// Length symbols 257..285 index these two tables by symbol minus 257: symbol 265 is base 11 with
// one extra bit, so a copy of 11 or 12 bytes.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance code 4 is base 5 with one extra bit, 5 or 6 bytes back; code 29 reaches 24577 plus 13
// bits, at most 32768.
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A canonical code: how many codes of each length, and the symbols in code order.
struct Code {
  // count[0] also counts the unused symbols; only counts 1..15 make codes.
  uint16_t count[kMaxCodeBits + 1];
  // Sized for the largest alphabet, the 288 literal and length symbols.
  uint16_t symbol[kLiteralCodes];
};

// False for lengths that claim more codes than the bits hold.
bool BuildCode(const uint8_t* lengths, int n, Code* code) {
  // Lengths {2,1,3,3} give count[1..3] = 1,1,2, and the space left goes 2-1=1, 2-1=1, 2-2=0, so
  // that code is full; a leftover above zero is accepted as an incomplete code.
  for (uint16_t& c : code->count) c = 0;
  for (int i = 0; i < n; ++i) ++code->count[lengths[i]];
  int left = 1;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - code->count[len];
    if (left < 0) return false;
  }
  // offset[len] is where the symbols of length len start: 0, 1, 2 for the example, giving symbol
  // order 1, 0, 2, 3, shortest codes first and ties in symbol order.
  uint16_t offset[kMaxCodeBits + 1] = {0, 0};
  for (int len = 1; len < kMaxCodeBits; ++len) offset[len + 1] = offset[len] + code->count[len];
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) code->symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  return true;
}

class Counter {
 public:
  Counter(PackedBytes* bytes, int64_t limit) : bytes_(bytes), limit_(limit) {}

  // *inflated gets the count reached whatever the end: cut, past the limit or damaged too.
  InflateEnd Run(int64_t* inflated) {
    InflateEnd end = Stream();
    *inflated = out_;
    return end;
  }

 private:
  // Bits come low first; running out of bytes is the cut end.
  bool Bits(int n, uint32_t* value) {
    // Whole bytes are added above the held bits; because a call fetches only until it has n bits,
    // fewer than 8 bits stay held after any call. An n of 0 reads nothing and gives 0.
    while (have_ < n) {
      uint8_t b;
      if (!bytes_->Next(&b)) return false;
      buffer_ |= static_cast<uint32_t>(b) << have_;
      have_ += 8;
    }
    *value = buffer_ & ((1u << n) - 1);
    buffer_ >>= n;
    have_ -= n;
    return true;
  }

  // The next symbol, -1 when the bits run out, -2 for a code no symbol has.
  int Decode(const Code& code) {
    // first is the first code of the current length and index the position of its first symbol; a
    // value below first + count is a code of this length. In the example, a 0 bit at length 1
    // gives 0 < 0 + 1, so symbol 1.
    int value = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      uint32_t bit;
      if (!Bits(1, &bit)) return -1;
      value |= static_cast<int>(bit);
      const int count = code.count[len];
      if (value - count < first) return code.symbol[index + (value - first)];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return -2;
  }

  InflateEnd Stream() {
    uint32_t method, flags;
    // CMF then FLG: method 8, a window of at most 2^15, the 16-bit header a multiple of 31, and no
    // preset dictionary (bit 5 of FLG).
    if (!Bits(8, &method) || !Bits(8, &flags)) return InflateEnd::kCut;
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 || (flags & 0x20) != 0)
      return InflateEnd::kDamaged;
    for (;;) {
      uint32_t last, type;
      if (!Bits(1, &last) || !Bits(2, &type)) return InflateEnd::kCut;
      InflateEnd end;
      if (type == 0)
        end = Stored();
      else if (type == 1)
        end = Fixed();
      else if (type == 2)
        end = Dynamic();
      else
        return InflateEnd::kDamaged;
      // A block that did not end cleanly ends the stream with its reason; only a last block that
      // ended gives kEnded.
      if (end != InflateEnd::kEnded) return end;
      if (last) return InflateEnd::kEnded;
    }
  }

  InflateEnd Stored() {
    // Fewer than 8 bits are ever held, all from the current byte, so dropping them skips just that
    // byte's padding.
    buffer_ = 0;  // to the byte boundary
    have_ = 0;
    uint32_t length, check;
    if (!Bits(16, &length) || !Bits(16, &check)) return InflateEnd::kCut;
    // The length is stored twice, the second time with every bit inverted.
    if ((length ^ 0xFFFF) != check) return InflateEnd::kDamaged;
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t b;
      if (!bytes_->Next(&b)) return InflateEnd::kCut;
      // Counting one byte at a time lets the limit stop the walk in the middle of a block.
      if (++out_ > limit_) return InflateEnd::kPastLimit;
    }
    return InflateEnd::kEnded;
  }

  InflateEnd Fixed() {
    // Built once, on the first fixed block, and shared by later calls: literals 0-143 take 8 bits,
    // 144-255 take 9, 256-279 take 7 and 280-287 take 8; all 30 distances take 5.
    static Code literals, distances;
    static const bool built = [] {
      uint8_t lengths[kLiteralCodes];
      for (int i = 0; i < kLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      BuildCode(lengths, kLiteralCodes, &literals);
      for (int i = 0; i < kDistanceCodes; ++i) lengths[i] = 5;
      return BuildCode(lengths, kDistanceCodes, &distances);
    }();
    (void)built;
    return Codes(literals, distances);
  }

  InflateEnd Dynamic() {
    // The code-length code's lengths arrive in this order; those not sent stay 0.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t nlen, ndist, ncode;
    if (!Bits(5, &nlen) || !Bits(5, &ndist) || !Bits(4, &ncode)) return InflateEnd::kCut;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    // The bits allow up to 288 literal and 32 distance lengths; counts above 286 and 30 are
    // refused.
    if (nlen > 286 || ndist > kDistanceCodes) return InflateEnd::kDamaged;
    // Literal then distance lengths share one array, so a repeat may run from one into the other.
    uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (uint32_t i = 0; i < ncode; ++i) {
      uint32_t len;
      if (!Bits(3, &len)) return InflateEnd::kCut;
      lengths[kOrder[i]] = static_cast<uint8_t>(len);
    }
    Code lengthCode;
    if (!BuildCode(lengths, 19, &lengthCode)) return InflateEnd::kDamaged;
    for (uint32_t i = 0; i < nlen + ndist;) {
      const int symbol = Decode(lengthCode);
      if (symbol == -1) return InflateEnd::kCut;
      if (symbol < 0) return InflateEnd::kDamaged;
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint32_t repeat;
      uint8_t value = 0;
      bool read;
      // 16 repeats the previous length 3-6 times; 17 gives 3-10 zeros and 18 gives 11-138 zeros.
      if (symbol == 16) {
        if (i == 0) return InflateEnd::kDamaged;
        value = lengths[i - 1];
        read = Bits(2, &repeat);
        repeat += 3;
      } else if (symbol == 17) {
        read = Bits(3, &repeat);
        repeat += 3;
      } else {
        read = Bits(7, &repeat);
        repeat += 11;
      }
      if (!read) return InflateEnd::kCut;
      // A run past the declared count is damage, which also keeps every write inside lengths.
      if (i + repeat > nlen + ndist) return InflateEnd::kDamaged;
      while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return InflateEnd::kDamaged;  // no end of block
    Code literals, distances;
    if (!BuildCode(lengths, static_cast<int>(nlen), &literals) ||
        !BuildCode(lengths + nlen, static_cast<int>(ndist), &distances))
      return InflateEnd::kDamaged;
    return Codes(literals, distances);
  }

  // Literals count one byte, copies their length; a copy from before the
  // first byte is damage.
  InflateEnd Codes(const Code& literals, const Code& distances) {
    for (;;) {
      int symbol = Decode(literals);
      if (symbol == -1) return InflateEnd::kCut;
      if (symbol < 0) return InflateEnd::kDamaged;
      if (symbol == 256) return InflateEnd::kEnded;
      uint32_t length = 1;
      if (symbol > 256) {
        symbol -= 257;
        // The fixed code has symbols 286 and 287, which give no length.
        if (symbol >= 29) return InflateEnd::kDamaged;
        uint32_t extra, distance;
        if (!Bits(kLengthExtra[symbol], &extra)) return InflateEnd::kCut;
        length = kLengthBase[symbol] + extra;
        const int d = Decode(distances);
        if (d == -1) return InflateEnd::kCut;
        if (d < 0 || d >= kDistanceCodes) return InflateEnd::kDamaged;
        if (!Bits(kDistanceExtra[d], &extra)) return InflateEnd::kCut;
        distance = kDistanceBase[d] + extra;
        // out_ is all that has been counted so far, so the copy's source must lie within it.
        if (distance > out_) return InflateEnd::kDamaged;
      }
      // A literal counts 1 and a copy counts its length of 3 to 258.
      out_ += length;
      if (out_ > limit_) return InflateEnd::kPastLimit;
    }
  }

  PackedBytes* bytes_;
  const int64_t limit_;
  int64_t out_ = 0;
  uint32_t buffer_ = 0;
  int have_ = 0;
};

}  // namespace

InflateEnd CountInflated(PackedBytes* bytes, int64_t limit, int64_t* inflated) {
  return Counter(bytes, limit).Run(inflated);
}

}  // namespace SkinImage
