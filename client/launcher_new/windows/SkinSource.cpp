/*
 * Reads skin pictures by name out of the launcher configuration pack, bounds what a picture may
 * cost before GDI or GDI+ decodes it, and turns BMPs into window regions or device-dependent
 * bitmaps. OpenConfigPack must have succeeded before ReadSkin, which otherwise answers
 * kPackClosed. The bytes ReadSkin yields feed LoadGdiPlusPicture, CreateRegionFromBmp or
 * CreateBitmapFromBmp, each of which checks the picture's structure first and gives an empty image
 * or null on any failure. Region building decodes run-length BMPs through GDI into 32-bit rows
 * before it collects the opaque runs.
 */
#include "SkinSource.h"

#include <memory>
#include <new>

#include "BmpImage.h"
#include "PictureSize.h"
#include "afx/AfxGdi.h"
#include "afx/AfxGdiPlus.h"
#include "common/EngineFun/Helper.h"
#include "common/Pack/FilePackIndexMgr.h"
#include "common/StrUtil.h"

namespace SkinSource {

const char* const kConfigPackIndex = "LauncherCfg/010.pkg1";
const char* const kConfigPackData = "LauncherCfg/010.pkg";

FilePack::CFilePackIndexMgr* ConfigPack() { return FilePack::ClientPackManager(10); }

bool OpenConfigPack() {
  FilePack::CFilePackIndexMgr* pack = ConfigPack();
  // An open pack is reused as it is; only a closed one has its attributes reset and is opened.
  if (pack->IsOpen()) return true;
  ::SetFileAttributesA(kConfigPackData, FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesA(kConfigPackIndex, FILE_ATTRIBUTE_NORMAL);
  return pack->OpenPack(kConfigPackIndex, kConfigPackData, false);
}

ReadResult ReadSkin(const char* name, std::string* bytes) {
  bytes->clear();
  FilePack::CFilePackIndexMgr* pack = ConfigPack();
  // A null name and a closed pack both give kPackClosed, before any lookup.
  if (name == nullptr || !pack->IsOpen()) return kPackClosed;
  std::string key = name;
  StrUtil::ToLower(key);
  PackEntry entry;  // a copy: the size checked is the size read
  if (!pack->FindEntry(key.c_str(), &entry)) return kMissing;
  // The size is bounded before the allocation below, so an index entry that claims several
  // gigabytes fails here and is never allocated for.
  if (entry.size > kMaxSkinBytes) {
    ENGINE_ASSERT(false && "皮肤图片太大");
    return kFailed;
  }
  // The extra byte holds a terminating zero after the data; nothrow turns an allocation failure
  // into kFailed instead of an exception.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[entry.size + 1]);
  if (buffer == nullptr) return kFailed;
  buffer[entry.size] = 0;
  // An empty entry is not read at all and comes back as kRead with empty bytes.
  if (entry.size > 0 && !pack->ReadEntryData(&entry, buffer.get(), true)) return kFailed;
  // Copying into the string can still throw, and that too becomes kFailed.
  try {
    bytes->assign(reinterpret_cast<const char*>(buffer.get()), entry.size);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  return kRead;
}

bool CheckPictureBound(const uint8_t* bytes, size_t size) {
  SkinImage::PictureSize s;
  // Three checks run in order, each reported with its own message: the dimensions must be readable
  // from the structure, the area must fit, and the decoder's work (metafile, pixels, blocks,
  // metadata, surplus data) must fit.
  if (!SkinImage::ReadPictureSize(bytes, size, &s)) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "皮肤图片的大小读不出，不画");
    return false;
  }
  if (!SkinImage::FitsSkinArea(s)) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "皮肤图片太大，不画:%lld x %lld",
                                       static_cast<long long>(s.width), static_cast<long long>(s.height));
    return false;
  }
  if (SkinImage::FitsSkinWork(s)) return true;
  EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "皮肤图片解码太费，不画:图元文件 %d 图像像素 %lld 块 %lld 附加数据 %lld 多余像素数据 %lld",
                                     s.metafile ? 1 : 0, static_cast<long long>(s.imagePixels),
                                     static_cast<long long>(s.blocks), static_cast<long long>(s.metadataBytes),
                                     static_cast<long long>(s.surplusData));
  return false;
}

bool LoadGdiPlusPicture(const std::string& bytes, afx::GdiPlusImage* image) {
  // Freeing first means a picture refused by the bound leaves *image empty, and the && keeps
  // LoadFromMemory from running on it.
  image->Free();
  return CheckPictureBound(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) &&
         image->LoadFromMemory(bytes.data(), bytes.size());
}

namespace {

// The info header and colour table, as GDI is to read them.
std::string DrawHeader(const std::string& bytes, const SkinImage::BmpLayout& layout) {
  // Copied out: the file puts them at an odd offset.
  std::string info(bytes, 14, layout.bitsOffset - 14);
  // The copy spans from offset 14, past the 14-byte file header, up to bitsOffset: with bitsOffset
  // 54 that is a 40-byte info header and no colour table. CompleteInfoHeader then adjusts the copy
  // in place from layout.
  SkinImage::CompleteInfoHeader(reinterpret_cast<uint8_t*>(&info[0]), layout);
  return info;
}

// Run-length pixels as GDI decodes them, into a 32-bit top-down image of
// *image; what the stream skips stays black. *plain describes the pixels.
const uint8_t* DecodeRle(const std::string& bytes, const SkinImage::BmpLayout& layout, CBitmap* image,
                         SkinImage::BmpLayout* plain) {
  void* pixels = nullptr;
  // GDI decodes into a 32-bit DIB of the picture's own size; source and destination sizes below
  // are equal, so StretchDIBits copies at 1:1.
  if (!image->CreateDIB32(layout.width, layout.height, &pixels)) return nullptr;
  CMemoryDC dc(nullptr);
  afx::ScopedSelect select(dc, *image);
  std::string info = DrawHeader(bytes, layout);
  int lines = ::StretchDIBits(dc, 0, 0, layout.width, layout.height, 0, 0, layout.width, layout.height,
                              bytes.data() + layout.bitsOffset, reinterpret_cast<const BITMAPINFO*>(info.data()),
                              DIB_RGB_COLORS, SRCCOPY);
  ::GdiFlush();
  // GdiFlush above finishes GDI's batched drawing before the pixels are read through the pointer;
  // zero lines or GDI_ERROR means nothing was decoded.
  if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) return nullptr;
  // The new layout describes the DIB itself: 32 bits, top-down, pixels at offset 0 of the returned
  // pointer. Width 100 and height 50 give a stride of 400 bytes and 20000 bytes of bits.
  SkinImage::BmpLayout rows;
  rows.width = layout.width;
  rows.height = layout.height;
  rows.topDown = true;
  rows.bitCount = 32;
  rows.bitsOffset = 0;
  rows.stride = static_cast<size_t>(layout.width) * 4;
  rows.bitsSize = rows.stride * layout.height;
  *plain = rows;  // may be layout itself
  return static_cast<const uint8_t*>(pixels);
}

// GDI adds a list to a region one rectangle at a time, each at the cost of
// the region so far; short lists merged in halves keep it near n log n.
HRGN RegionOfRuns(const RECT* runs, size_t count) {
  const size_t kOneList = 256;
  if (count <= kOneList) {
    CRgn region;
    return region.CreateFromRects(runs, count) ? static_cast<HRGN>(region.Detach()) : nullptr;
  }
  // With 1000 runs, the list splits into 500 and 500, and each of those into 250 and 250. The four
  // lists of 250 are built directly and merged pairwise with RGN_OR.
  const size_t half = count / 2;
  // The scoped holders delete each half's region on every failure path; Release hands the merged
  // region to the caller.
  afx::ScopedGdiObj<HRGN> first(RegionOfRuns(runs, half));
  afx::ScopedGdiObj<HRGN> second(RegionOfRuns(runs + half, count - half));
  if (first.Get() == nullptr || second.Get() == nullptr ||
      ::CombineRgn(first.Get(), first.Get(), second.Get(), RGN_OR) == ERROR)
    return nullptr;
  return first.Release();
}

HRGN BuildRegion(const std::string& bytes) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  SkinImage::BmpLayout layout;
  if (!SkinImage::ParseBmp(data, bytes.size(), &layout)) return nullptr;
  // The area bound comes before any decoding, so an oversized run-length picture is never decoded.
  if (!SkinImage::FitsSkinArea({layout.width, layout.height})) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "皮肤图片太大，不做窗口区域:%d x %d", layout.width,
                                       layout.height);
    return nullptr;
  }
  // The key is looked for in plain rows: run-length ones are decoded first.
  CBitmap decoded;
  // The assignment inside the condition replaces data and layout with the decoded rows; decoded
  // stays in scope until OpaqueRuns has read them.
  if (!SkinImage::HasPlainRows(layout) && (data = DecodeRle(bytes, layout, &decoded, &layout)) == nullptr)
    return nullptr;
  std::vector<RECT> runs;
  // OpaqueRuns is given kMaxRegionRuns as its limit, which bounds the region merge below.
  if (!SkinImage::OpaqueRuns(data, layout, SkinImage::kMaxRegionRuns, &runs)) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "皮肤图片的轮廓太碎，不做窗口区域");
    return nullptr;
  }
  return RegionOfRuns(runs.data(), runs.size());
}

}  // namespace

HRGN CreateRegionFromBmp(const std::string& bytes) {
  // Vector and string growth in BuildRegion may throw bad_alloc, which becomes a reported null
  // region here.
  try {
    return BuildRegion(bytes);
  } catch (const std::bad_alloc&) {
    EngineFunc::EngineFunc_ReportError(1, __FILE__, __LINE__, "内存不足，不做窗口区域");
    return nullptr;
  }
}

HRGN CreateSkinRegion(const char* name) {
  std::string bytes;
  // Any ReadSkin result other than kRead gives null, with no report from this function.
  return ReadSkin(name, &bytes) == kRead ? CreateRegionFromBmp(bytes) : nullptr;
}

HBITMAP CreateBitmapFromBmp(HDC dc, const std::string& bytes) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  SkinImage::BmpLayout layout;
  // Both the layout parse and the decode bound must pass before GDI sees the bits.
  if (!SkinImage::ParseBmp(data, bytes.size(), &layout) || !CheckPictureBound(data, bytes.size())) return nullptr;
  std::string info = DrawHeader(bytes, layout);
  const BITMAPINFO* header = reinterpret_cast<const BITMAPINFO*>(info.data());
  // The completed header serves both as the info header and as the BITMAPINFO with its colour
  // table; CBM_INIT fills the bitmap from the bits at bitsOffset.
  return ::CreateDIBitmap(dc, &header->bmiHeader, CBM_INIT, data + layout.bitsOffset, header, DIB_RGB_COLORS);
}

}  // namespace SkinSource
