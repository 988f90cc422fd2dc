// Single-file LZMA images: 5 property bytes, u32 unpacked size, raw stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace PackClient {

// Every unpack is bounded by its caller's use: an image that declares more
// than maxUnpacked bytes is refused, reported, before anything is allocated.

// A new[] buffer of the unpacked bytes plus a terminating zero, or null;
// *length is the image size on entry and the unpacked size on return.
uint8_t* DecompressBuffer(const uint8_t* image, int* length, uint32_t maxUnpacked);

enum class UnpackResult {
  kDone,
  kBadImage,     // empty, unreadable, past its bound or does not decode: the packed file is no use
  kNoMemory,     // the image may be sound: not enough memory now
  kWriteFailed,  // the plain copy could not be written or take the target's name
};
// The unpacked bytes as *out (emptied unless kUnpacked); every failure is
// reported, and running out of memory is told apart from a bad image.
[[nodiscard]] UnpackResult UnpackImage(const uint8_t* image, size_t length, uint32_t maxUnpacked, std::string* out);

// Replaces a packed file by its content; the original stays on any failure.
[[nodiscard]] bool UnpackFileInPlace(const char* path);

// Writes the content of a packed file as target (replacing it only with a
// complete copy); the packed file stays, unless it is empty (deleted).
[[nodiscard]] UnpackResult UnpackFileTo(const char* packedPath, const char* target);

// Largest client file unpacked from an image.
const uint32_t kMaxUnpackedImage = 512u * 1024 * 1024;
// Largest list text: a launcher list or a patch's file list. A full
// client's list of 100,000 files takes a few MiB.
const uint32_t kMaxListBytes = 64u * 1024 * 1024;

}  // namespace PackClient
