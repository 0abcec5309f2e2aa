// Fuzz target: the palette run on one file of any bytes. The bytes are
// loaded and scaled by the run's own source loading under the fuzzing pixel
// limit, under a name whose extension a byte picks (so both choice by
// extension and content detection are reached); the scaled copy is
// quantized by the method the last byte picks and (one input in eight)
// counted for its nearest entries, with the run's own helpers.
// A failure must be an exception of the image files or the quantizers; a
// run that decodes must give a palette of 1..ColorCount entries whose
// counts add up to the pixels of the scaled copy.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/colordistance.h"
#include "app/palettestats.h"
#include "app/paletterun.h"
#include "image/graphicscolor.h"
#include "imagefiles/fpimgformats.h"
#include "quantize/fpquantizer.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitDecodedPixels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The last byte chooses the method, the colour-space mode, the side of
  // the scaled copy and the colour count; smaller copies than the run's
  // 256 x 256 keep the statistics pass from dominating each input.
  const uint8_t choice = data[size - 1];
  const auto method = static_cast<TQuantizeMethod>(choice & 1);
  const int32_t mode = (choice >> 1) & 3;
  const int32_t side = 16 + 8 * ((choice >> 3) & 3);
  const uint32_t colors = (choice & 0x20) ? PaletteRunColorCount : 2 + (choice >> 6) * 5;

  // No extension tries every decoder by name; "pcx" goes to content
  // detection.
  static const char* const names[] = {"fuzz.jpg", "fuzz.png", "fuzz.gif", "fuzz.tif",
                                      "fuzz.bmp", "fuzz.pnm", "fuzz",     "fuzz.pcx"};
  const char* name = names[size < 2 ? 7 : (data[size - 2] >> 3) & 7];
  TMemoryStream stream{std::vector<uint8_t>(data, data + size)};
  TFPMemoryImage source(0, 0);
  std::unique_ptr<TFPMemoryImage> copy;
  try {
    copy = LoadScaledSource(stream, name, FormatRegistry(), source, side);
  } catch (const FPImageException&) {
    return 0;
  }
  TFPMemoryImage& scaled = *copy;
  std::unique_ptr<TFPColorQuantizer> quantizer = CreatePaletteQuantizer(method);
  Check(quantizer != nullptr, "no quantizer for a method index");
  quantizer->AddImage(&scaled);
  quantizer->SetColorCount(colors);
  const std::unique_ptr<TFPPalette> palette = quantizer->Quantize();
  Check(palette != nullptr, "no palette for a picture with pixels");
  const int32_t entries = palette->EntryCount();
  Check(entries >= 1 && static_cast<uint32_t>(entries) <= colors, "palette size outside 1..ColorCount");

  // The statistics pass makes a nearest-colour table of 11 to 16 MiB, which
  // under AddressSanitizer costs more than all the rest of an input; one
  // input in eight (by the second-last byte) runs it.
  if (size < 2 || (data[size - 2] & 7) != 0) return 0;
  TPaletteStats stats;
  for (int32_t j = 0; j < entries; ++j) stats.Append(GraphicsColorToText(FPColorToGraphicsColor(palette->GetEntry(j))));
  TNearestPaletteSearch nearest(*palette);
  CountNearest(scaled, nearest, mode, stats);
  stats.SortByCount();
  int64_t total = 0;
  for (int32_t j = 0; j < stats.LineCount(); ++j) {
    total += stats.PixelCount(j);
    if (j > 0) Check(stats.PixelCount(j) <= stats.PixelCount(j - 1), "counts not sorted");
  }
  Check(total == int64_t{side} * side, "counts do not add up to the scaled pixels");
  quantizer->ClearImages();
  return 0;
}
