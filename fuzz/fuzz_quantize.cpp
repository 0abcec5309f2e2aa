// Fuzz target: both quantizers on small images built from the bytes
// (colour count, width, height, a progress event to stop at, slot flags,
// then 16-bit RGBA pixels). A colour count below 2 is refused and kept;
// a palette never has more than ColorCount entries, has exactly one per
// distinct colour when they are few enough, and a stopped run gives none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>

#include "quantize/fpmediancut.h"
#include "quantize/fpoctree.h"
#include "fuzzcheck.h"

namespace {

// Runs q over the images; distinct is the number of colours q tells apart.
void Run(TFPColorQuantizer& q, const std::vector<TFPCustomImage*>& slots, uint16_t colors,
         uint8_t stopAt, size_t distinct, bool opaque) {
  for (TFPCustomImage* image : slots) q.AddImage(image);
  try {
    q.SetColorCount(colors);
    Check(colors >= 2, "colour count below 2 accepted");
  } catch (const FPQuantizerException&) {
    Check(colors < 2 && q.ColorCount() == 256, "colour count refused or changed");
  }
  int events = 0;
  bool stopped = false;
  q.SetOnProgress([&](TFPColorQuantizer*, TQuantizeStage stage, uint8_t, const std::string&, bool& go) {
    Check(!stopped, "event after a stop");
    if (++events == stopAt && stage != qsEnd) {
      go = false;
      stopped = true;
    }
  });
  const std::unique_ptr<TFPPalette> palette = q.Quantize();
  if (stopped) {
    Check(palette == nullptr, "stopped run gave a palette");
    return;
  }
  if (distinct == 0) return;  // no pixel: no colour to give
  Check(palette != nullptr, "no palette for pixels");
  const auto count = static_cast<size_t>(palette->EntryCount());
  Check(count >= 1 && count <= q.ColorCount(), "palette size outside 1..ColorCount");
  if (distinct <= q.ColorCount()) Check(count == distinct, "not one entry per distinct colour");
  for (int32_t i = 0; opaque && i < palette->EntryCount(); ++i)
    Check(palette->GetEntry(i).Alpha == 0xFFFF, "octree colour not opaque");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const auto colors = static_cast<uint16_t>(data[0] | (data[1] << 8));
  // At most 11 x 11: the box sort the median cut prescribes is quadratic
  // per split, and bigger pictures only slow the search down.
  const int32_t w = data[2] % 12, h = data[3] % 12;
  const uint8_t stopAt = data[4], flags = data[5];
  data += 6;
  size -= 6;
  TFPMemoryImage image(w, h);
  size_t at = 0;
  auto next = [&]() -> uint16_t {
    const uint16_t v = at + 1 < size ? static_cast<uint16_t>(data[at] | (data[at + 1] << 8)) : 0;
    at += 2;
    return v;
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t r = next(), g = next(), b = next(), a = next();
      image.SetPixelColor(x, y, MakeFPColor(r, g, b, a));
    }
  // Flag 1: a null slot first; flag 2: the image twice.
  std::vector<TFPCustomImage*> slots;
  if (flags & 1) slots.push_back(nullptr);
  slots.push_back(&image);
  if (flags & 2) slots.push_back(&image);

  for (uint8_t mode = 0; mode < 3; ++mode) {
    TFPMedianCutQuantizer q;
    q.SetMode(mode);
    std::set<uint32_t> keys;  // high bytes of the reduced colour
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const TFPColor c = q.ReduceColor(image.GetPixelColor(x, y));
        keys.insert(uint32_t{c.Red} >> 8 | (uint32_t{c.Green} & 0xFF00) | (uint32_t{c.Blue} >> 8) << 16 |
                    (uint32_t{c.Alpha} >> 8) << 24);
      }
    Run(q, slots, colors, stopAt, keys.size(), false);
  }
  std::set<uint32_t> cells;  // the octree's leaves: top seven bits of R, G, B
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TFPColor c = image.GetPixelColor(x, y);
      cells.insert(uint32_t{c.Red} >> 9 | (uint32_t{c.Green} >> 9) << 7 | (uint32_t{c.Blue} >> 9) << 14);
    }
  TFPOctreeQuantizer octree;
  Run(octree, slots, colors, stopAt, cells.size(), true);
  return 0;
}
