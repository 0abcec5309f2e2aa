// GIF decoder. Only the first image is read: blocks before it are walked
// (graphic control extension kept, other extensions skipped by their
// sub-blocks), its LZW data is gathered from the sub-blocks and decoded into
// an index buffer sized from the descriptor by the shared LZW decoder, and
// the indices are written as colours.
#include "imagefiles/gif/fpreadgif.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "image/rowaccess.h"
#include "imagefiles/common/fplzw.h"
#include "imagefiles/common/fpsizes.h"

namespace {

bool SupportedSignature(const TGifHeader& h) {
  return std::memcmp(h.Signature, "GIF", 3) == 0 &&
         (std::memcmp(h.Version, "87a", 3) == 0 || std::memcmp(h.Version, "89a", 3) == 0);
}

TGifHeader ReadHeader(TStreamReader& in) {
  TGifHeader h;
  in.ReadExact(h.Signature, 3);
  in.ReadExact(h.Version, 3);
  h.ScreenWidth = in.U16LE();
  h.ScreenHeight = in.U16LE();
  h.Packed = in.U8();
  h.BackgroundColor = in.U8();
  h.AspectRatio = in.U8();
  return h;
}

// Passes over sub-blocks up to and including the empty one.
void SkipSubBlocks(TStreamReader& in) {
  for (uint8_t size = in.U8(); size != 0; size = in.U8()) in.Skip(size);
}

// Rows of the four interlace passes, in the order they are stored.
std::vector<int32_t> RowOrder(int32_t height, bool interlaced) {
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int32_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  static constexpr int32_t Start[4] = {0, 4, 2, 1};
  static constexpr int32_t Step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = Start[pass]; y < height; y += Step[pass]) order.push_back(y);
  return order;
}

}  // namespace

bool TFPReaderGif::Detect(TStream& stream) {
  const int64_t start = stream.Position();
  bool ok = false;
  try {
    TStreamReader in(stream);
    ok = SupportedSignature(ReadHeader(in));
  } catch (const std::exception&) {
    ok = false;
  }
  stream.SetPosition(start);
  return ok;
}

void TFPReaderGif::ReadColorTable(TStreamReader& in, int32_t entries) {
  uint8_t rgb[3 * 256];
  in.ReadExact(rgb, 3 * entries);
  for (int32_t i = 0; i < entries; ++i)
    FPalette->Append(MakeFPColor(static_cast<uint16_t>(rgb[3 * i] * 257),
                                 static_cast<uint16_t>(rgb[3 * i + 1] * 257),
                                 static_cast<uint16_t>(rgb[3 * i + 2] * 257)));
}

void TFPReaderGif::ReadExtension(TStreamReader& in) {
  const uint8_t label = in.U8();
  if (label == 0xF9) {
    // Graphic control: one sub-block of packed flags, delay and
    // transparent index, then the terminator.
    const uint8_t size = in.U8();
    if (size == 0) return;
    uint8_t block[255];
    in.ReadExact(block, size);
    if (size >= 4) {
      FGraphicsControl.Packed = block[0];
      FGraphicsControl.DelayTime = static_cast<uint16_t>(block[1] | (block[2] << 8));
      FGraphicsControl.TransparentColor = block[3];
      FHasGraphicsControl = true;
    }
  }
  // Plain text, comment, application and unknown extensions alike are
  // sequences of sub-blocks.
  SkipSubBlocks(in);
}

void TFPReaderGif::ReadImageData(TStreamReader& in) {
  const int minCodeSize = in.U8();
  // Codes are at most 12 bits wide, so the roots may take up to 11 of them;
  // roots that no byte holds are dealt with when they occur.
  if (minCodeSize < 1 || minCodeSize > LzwMaxMinCodeSize)
    throw FPImageException("GIF LZW minimum code size " + std::to_string(minCodeSize) +
                           " is out of range (1 to " + std::to_string(LzwMaxMinCodeSize) + ")");
  // A file cut short inside its data keeps what arrived.
  std::vector<uint8_t> data;
  for (;;) {
    if (in.Remaining() <= 0) break;
    const int64_t size = in.U8();
    if (size == 0) break;
    const int64_t available = std::min(size, in.Remaining());
    const size_t at = data.size();
    data.resize(at + static_cast<size_t>(available));
    in.ReadExact(data.data() + at, available);
    if (available < size) break;
  }
  // Data that ends early or breaks off at a code the table does not hold
  // leaves the rest of the buffer at index 0.
  const size_t total = FIndices.size();
  const TLzwResult result =
      LzwDecode(GifLzwOptions(minCodeSize), data.data(), data.size(), FIndices,
                static_cast<size_t>(FDescriptor.Width) * static_cast<size_t>(FDescriptor.Height));
  FIndices.resize(total, 0);
  // A root above 255 is an index beyond any palette: the palette's own
  // index error, as for any other index it lacks.
  if (result.Stop == TLzwStop::WideRoot)
    throw FPImageException::CreateFmt(StrInvalidIndex, StrPalette, static_cast<int32_t>(result.Code));
}

void TFPReaderGif::WritePixels(TFPCustomImage& image) {
  const int32_t width = FDescriptor.Width;
  const int32_t height = FDescriptor.Height;
  const int32_t entries = FPalette->EntryCount();
  const std::vector<int32_t> rows = RowOrder(height, FInterlace);
  std::vector<TFPColor> colors(static_cast<size_t>(width));
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* index = FIndices.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x)
      // GetEntry raises the palette's index error for an index beyond it.
      colors[static_cast<size_t>(x)] =
          index[x] < entries ? FPalette->EntryUnchecked(index[x]) : FPalette->GetEntry(index[x]);
    fprows::StoreRow(image, rows[static_cast<size_t>(r)], colors.data(), width);
  }
}

void TFPReaderGif::DecodeBody(TStream& stream, TFPCustomImage& image) {
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(),
                 continueRunning);
  if (!continueRunning) return;

  FPalette = std::make_unique<TFPPalette>();
  FHasGraphicsControl = false;
  FGraphicsControl = TGifGraphicsControl{};
  FDescriptor = TGifImageDescriptor{};
  FTransparentInUse = false;
  FTransparentIndex = 0;
  FIndices.clear();

  TStreamReader in(stream);
  in.Seek(0);
  FHeader = ReadHeader(in);
  if (FHeader.Packed & 0x80) ReadColorTable(in, 2 << (FHeader.Packed & 7));

  for (;;) {
    const uint8_t block = in.U8();
    if (block == 0x2C) break;
    if (block == 0x3B) throw FPImageException("GIF file ends before its first image");
    if (block == 0x21) ReadExtension(in);
    // Any other byte is passed over.
  }

  FDescriptor.Left = in.U16LE();
  FDescriptor.Top = in.U16LE();
  FDescriptor.Width = in.U16LE();
  FDescriptor.Height = in.U16LE();
  FDescriptor.Packed = in.U8();
  if (FDescriptor.Packed & 0x80) {
    // The local table stands in for the global one.
    FPalette->ClearEntries();
    ReadColorTable(in, 2 << (FDescriptor.Packed & 7));
  }

  if (!SupportedSignature(FHeader)) throw std::runtime_error(SGifUnknownType);
  FInterlace = (FDescriptor.Packed & 0x40) != 0;
  if (FHasGraphicsControl) {
    FTransparentInUse = (FGraphicsControl.Packed & 1) != 0;
    FTransparentIndex = FGraphicsControl.TransparentColor;
  } else {
    FTransparentInUse = FHeader.BackgroundColor != 0;
    FTransparentIndex = FHeader.BackgroundColor;
  }
  // An index beyond the table marks nothing: no pixel can use it anyway.
  if (FTransparentInUse && FTransparentIndex < FPalette->EntryCount()) {
    TFPColor c = FPalette->GetEntry(FTransparentIndex);
    c.Alpha = 0;
    FPalette->SetEntry(FTransparentIndex, c);
  }

  // Zero sizes are refused here too: a GIF image without pixels is no image.
  CheckImageSize(FDescriptor.Width, FDescriptor.Height);
  if (OnCreateImage) OnCreateImage(*this, image);
  image.Resize(FDescriptor.Width, FDescriptor.Height);

  // Zero-filled, so pixels the data never reaches read as index 0.
  FIndices.assign(fpsizes::ToSize(fpsizes::ImageBytes(FDescriptor.Width,
                                                      int64_t{FDescriptor.Height} + 1, 1)),
                  0);
  ReadImageData(in);
  WritePixels(image);

  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(),
                 continueRunning);
}
