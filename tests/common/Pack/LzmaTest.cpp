/*
 * Tests the LZMA wrapper and the image unpacker built on it. OurImage builds a single-file image
 * (5 property bytes, the plain size as a host-order u32, then the compressed stream), and Unpack
 * passes an image through PackClient::DecompressBuffer, turning a null result into "<null>". The
 * tests cover round trips, the dictionary size chosen for each input, Python-made streams,
 * malformed images, declared sizes far above what the stream holds, and in-place unpacking of
 * files. One test writes images for an external decoder; others read fixtures made by Python.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "AllocationProbe.h"
#include "common/Pack/Lzma.h"
#include "common/Pack/PackClientUnpack.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;

namespace {

// A single-file image from our wrapper: properties, u32 size, stream.
std::string OurImage(const std::string& plain) {
  // The buffer holds the compression bound plus the 9-byte header. The properties go to offset 0
  // and the stream to offset 9.
  std::string out(Lzma_CompressBound(plain.size()) + 9, '\0');
  // Both are capacities on entry, and Lzma_Compress overwrites them with the lengths it used.
  size_t destLength = out.size() - 9, propsSize = 5;
  EXPECT_EQ(1, Lzma_Compress(reinterpret_cast<uint8_t*>(&out[9]), &destLength,
                             reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                             reinterpret_cast<uint8_t*>(&out[0]), &propsSize));
  // The header layout needs exactly five property bytes, or the size written at offset 5 would
  // overlap them.
  EXPECT_EQ(5u, propsSize);
  uint32_t size = static_cast<uint32_t>(plain.size());
  // For example, a 3 MiB input (0x300000) puts the bytes 00 00 30 00 at offsets 5..8 on a
  // little-endian host.
  memcpy(&out[5], &size, 4);
  // The image is trimmed to the header plus the stream length that Lzma_Compress reported.
  out.resize(9 + destLength);
  return out;
}

std::string Unpack(const std::string& image) {
  // length is passed in and out: the image size goes in, and the unpacked size comes back for the
  // string built below.
  int length = static_cast<int>(image.size());
  std::unique_ptr<uint8_t[]> plain(PackClient::DecompressBuffer(reinterpret_cast<const uint8_t*>(image.data()),
                                                                &length, PackClient::kMaxUnpackedImage));
  // The sentinel lets failures be compared with EXPECT_EQ. None of the inputs used here unpacks to
  // that text.
  if (!plain) return "<null>";
  // Reading plain[length] needs the returned buffer to hold at least one byte past the unpacked
  // data.
  EXPECT_EQ(0, plain[length]);  // callers hand the buffer to the XML parser
  return std::string(reinterpret_cast<char*>(plain.get()), static_cast<size_t>(length));
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The low byte of i*7 shifts by one every 1000 bytes. For example, i = 1000 gives 7001 & 0xFF =
  // 89.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return s;
}

}  // namespace

// Writes our images for the Python/xz check that runs after this test.
TEST(Lzma, OurImagesForTheIndependentDecoder) {
  // The result is ignored, so a folder left by an earlier run does not fail the test.
  CreateDirectoryA(FixturePath("core/ours").c_str(), nullptr);
  struct Case { const char* name; std::string plain; } cases[] = {
      {"one", "Q"},
      {"text", ReadFileBytes(FixturePath("core/py_text.plain"))},
      {"pattern", Pattern(3 << 20)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    std::string image = OurImage(c.plain);
    // Image and plain text are written side by side so the later check can compare its own
    // decoding against the plain file.
    ASSERT_TRUE(testsupport::WriteFileBytes(FixturePath(std::string("core/ours/") + c.name + ".img"), image));
    ASSERT_TRUE(testsupport::WriteFileBytes(FixturePath(std::string("core/ours/") + c.name + ".plain"), c.plain));
    EXPECT_EQ(c.plain, Unpack(image)) << c.name;
  }
}

TEST(Lzma, DictionarySizeFollowsTheInput) {
  auto dictionaryOf = [](size_t size) {
    std::string plain(size, 'a');
    std::string image = OurImage(plain);
    uint32_t dict;
    // The dictionary size sits in property bytes 1..4, after the lc/lp/pb byte.
    memcpy(&dict, &image[1], 4);
    return dict;
  };
  // Expected sizes: 1 byte gives 4096, 4097 bytes give 8192, and a 20 MiB input is capped at 16
  // MiB.
  EXPECT_EQ(4096u, dictionaryOf(1));
  EXPECT_EQ(8192u, dictionaryOf(4097));
  EXPECT_EQ(0x1000000u, dictionaryOf(20u << 20));
}

TEST(Lzma, DecodesPythonStreams) {
  // Each row gives a stream name and its plain size, separated by whitespace.
  std::istringstream lines(ReadFileBytes(FixturePath("core/py_streams.txt")));
  std::string name;
  size_t size;
  int checked = 0;
  while (lines >> name >> size) {
    std::string props = ReadFileBytes(FixturePath("core/py_" + name + ".props"));
    std::string stream = ReadFileBytes(FixturePath("core/py_" + name + ".lzma"));
    std::string plain = ReadFileBytes(FixturePath("core/py_" + name + ".plain"));
    ASSERT_EQ(size, plain.size());
    std::string out(size, '\0');
    // Both lengths are capacities on entry and come back as the bytes produced and consumed.
    size_t destLength = size, srcLength = stream.size();
    EXPECT_EQ(1, Lzma_Uncompress(reinterpret_cast<uint8_t*>(&out[0]), &destLength,
                                 reinterpret_cast<const uint8_t*>(stream.data()), &srcLength,
                                 reinterpret_cast<const uint8_t*>(props.data())));
    EXPECT_EQ(size, destLength);
    EXPECT_TRUE(out == plain) << name;
    // The same stream, wrapped as an image, must also unpack through DecompressBuffer.
    EXPECT_TRUE(Unpack(ReadFileBytes(FixturePath("core/py_" + name + ".img"))) == plain) << name;
    ++checked;
  }
  // The count guards against an empty or cut-short list passing with no streams checked.
  EXPECT_EQ(4, checked);
}

TEST(DecompressBuffer, RejectsMalformedImages) {
  testsupport::ReportCapture reports;
  std::string good = ReadFileBytes(FixturePath("core/py_text.img"));
  ASSERT_GT(good.size(), 100u);
  // Overwrites only the declared plain size at offset 5 and keeps the stream intact.
  auto withSize = [&](uint32_t size) {
    std::string s = good;
    memcpy(&s[5], &size, 4);
    return s;
  };
  std::string badProps = good;
  // 0xFF is above the largest valid lc/lp/pb byte of 224.
  badProps[0] = static_cast<char>(0xFF);
  std::string flipped = good;
  // Bytes 40..59 lie inside the stream, since the header ends at 9 and the image is over 100 bytes
  // long.
  for (size_t i = 40; i < 60; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  // In the wrap case, adding one byte for the trailing zero to 0xFFFFFFFF would wrap to 0 in 32
  // bits.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"8 bytes", good.substr(0, 8)},
      {"header only", good.substr(0, 9)},
      {"cut stream", good.substr(0, good.size() / 2)},
      {"size wraps", withSize(0xFFFFFFFFu)},
      {"size above the cap", withSize(PackClient::kMaxUnpackedImage + 1)},
      {"size larger than the stream", withSize(static_cast<uint32_t>(300000 + 5000))},
      {"bad properties", badProps},
      {"corrupted stream", flipped},
  };
  for (const auto& c : cases) EXPECT_EQ("<null>", Unpack(c.second)) << c.first;
  int length = 20;
  // A null image with a nonzero length must also fail, without reading memory.
  EXPECT_EQ(nullptr, PackClient::DecompressBuffer(nullptr, &length, PackClient::kMaxUnpackedImage));
  // Both report texts must have been raised by the rejections above.
  EXPECT_TRUE(reports.Contains("false&&\"数据为空\""));
  EXPECT_TRUE(reports.Contains("false&&\"解压缩失败\""));
}

// Nine header bytes declaring 512 MiB before a stream of a few dozen get no
// buffer of that size (an index file's: DamagedPacksFailCleanly); the
// densest stream LZMA makes still unpacks.
TEST(Lzma, DeclaredSizesAreBoundedByTheStream) {
  testsupport::ReportCapture reports;
  // The first 57 bytes are the 9-byte header plus 48 bytes of stream.
  std::string list = ReadFileBytes(FixturePath("core/py_text.img")).substr(0, 57);  // properties, u32 size, stream
  ASSERT_EQ(57u, list.size());
  const uint32_t claimed = 512u << 20;
  memcpy(&list[5], &claimed, 4);
  // The probe tracks the largest allocation while it lives, so it shows whether the 512 MiB claim
  // was allocated before decoding failed.
  packtest::LargestAllocation probe;
  EXPECT_EQ("<null>", Unpack(list));
  EXPECT_LT(probe.Bytes(), 1u << 20);
  const std::string dense = ReadFileBytes(FixturePath("core/py_densest.img"));
  ASSERT_GT(dense.size(), 9u);
  // The dense image must be at most about 5162 bytes (33554432 / 6500), so any bound on the
  // declared size must allow ratios above 6500.
  EXPECT_GT((32u << 20) / dense.size(), 6500u);  // Python's encoder near the ceiling
  EXPECT_TRUE(Unpack(dense) == std::string(32u << 20, '\0'));
}

TEST(UnpackFileInPlace, ReplacesOnlyWithACompleteCopy) {
  testsupport::ReportCapture reports;
  std::string plain = Pattern(50000);
  ASSERT_TRUE(testsupport::WriteFileBytes("packed.bin", OurImage(plain)));
  // On success the file holds the plain bytes and no "_new" side file remains.
  EXPECT_TRUE(PackClient::UnpackFileInPlace("packed.bin"));
  EXPECT_TRUE(ReadFileBytes("packed.bin") == plain);
  EXPECT_FALSE(testsupport::FileExists("packed.bin_new"));

  // A damaged file stays as it was.
  std::string damaged = OurImage(plain).substr(0, 200);
  ASSERT_TRUE(testsupport::WriteFileBytes("damaged.bin", damaged));
  EXPECT_FALSE(PackClient::UnpackFileInPlace("damaged.bin"));
  EXPECT_EQ(damaged, ReadFileBytes("damaged.bin"));

  // A file held open without delete sharing cannot be replaced: kept intact.
  ASSERT_TRUE(testsupport::WriteFileBytes("held.bin", OurImage(plain)));
  // With no FILE_SHARE_DELETE, the file cannot be renamed over or deleted while this handle is
  // open.
  HANDLE h = CreateFileA("held.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(PackClient::UnpackFileInPlace("held.bin"));
  CloseHandle(h);
  // OurImage is rebuilt for the comparison; the check relies on compressing the same input giving
  // the same bytes.
  EXPECT_EQ(OurImage(plain), ReadFileBytes("held.bin"));
  EXPECT_FALSE(testsupport::FileExists("held.bin_new"));

  ASSERT_TRUE(testsupport::WriteFileBytes("zero.bin", ""));
  EXPECT_FALSE(PackClient::UnpackFileInPlace("zero.bin"));
  // A zero-length file is removed, not kept, and its report text is checked below.
  EXPECT_FALSE(testsupport::FileExists("zero.bin"));
  EXPECT_TRUE(reports.Contains("文件长度为0"));
  EXPECT_FALSE(PackClient::UnpackFileInPlace("missing.bin"));
}
