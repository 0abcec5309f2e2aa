// Palette image and preview from a sorted statistics list. The image is
// drawn through the canvas exactly as the cells are defined (inclusive
// fills, later cells on top), so shared edges and the border beside empty
// cells come out as the canvas paints them. Unknown save formats raise
// std::range_error; colour text that does not parse raises EConvertError.
#include "app/paletteimage.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"

namespace {

int32_t PaintedCellCount(const TPaletteStats& stats) {
  return std::min(stats.LineCount(), PaletteCellCount);
}

}  // namespace

std::unique_ptr<TFPMemoryImage> DrawPaletteImage(const TPaletteStats& stats) {
  return DrawPaletteImage(stats, PaletteCellCount);
}

TPaletteImageGrid PaletteImageGridFor(int32_t colorCount) {
  if (colorCount < 1)
    throw std::range_error("Invalid palette colour count " + std::to_string(colorCount));
  TPaletteImageGrid grid;
  grid.Columns = 1;
  while (grid.Columns * grid.Columns < colorCount) ++grid.Columns;
  grid.Rows = (colorCount + grid.Columns - 1) / grid.Columns;
  return grid;
}

std::unique_ptr<TFPMemoryImage> DrawPaletteImage(const TPaletteStats& stats,
                                                 int32_t colorCount) {
  const TPaletteImageGrid grid = PaletteImageGridFor(colorCount);
  // A new 3000 x 3000 image is all TransparentBlack, so switching it to
  // palette mode leaves the palette with that one entry (appended by the
  // first pixel's lookup) and every pixel on index 0. The same image is made
  // here without the 72 MB of colours and the walk over them: switched while
  // empty, sized in palette mode (zero-filled: index 0 everywhere), and given
  // the entry that the first pixel's lookup would append.
  auto image = std::make_unique<TFPMemoryImage>(0, 0);
  image->SetPaletteMode(true);
  image->Resize(PaletteImageSize, PaletteImageSize);
  image->Palette()->FindOrAppend(TransparentBlack);

  TFPImageCanvas canvas(*image);
  const int32_t cells = std::min(stats.LineCount(), colorCount);
  for (int32_t k = 0; k < cells; ++k) {
    const int32_t row = k / grid.Columns;
    const int32_t col = k % grid.Columns;
    const TFPColor color = GraphicsColorToFPColor(TextToGraphicsColor(stats.Name(k)));
    // Appended even when it repeats an entry: the fill's lookups, which
    // search from the end, then find this cell's own entry at once.
    image->Palette()->Append(color);
    canvas.Brush().SetColor(color);
    canvas.FillRectangle(grid.ColumnEdge(col), grid.RowEdge(row), grid.ColumnEdge(col + 1),
                         grid.RowEdge(row + 1));
  }
  return image;
}

namespace {

// The encoder of a save dialog entry, set up as the palette image wants it.
std::unique_ptr<TFPCustomImageWriter> PaletteImageWriter(TPaletteImageFormat format) {
  switch (format) {
    case pifJPEG: {
      auto writer = std::make_unique<TFPWriterJPEG>();
      writer->Quality = 98;
      return writer;
    }
    case pifPNG: {
      auto writer = std::make_unique<TFPWriterPNG>();
      writer->DeflateLevel = TDeflateLevel::dlMax;
      return writer;
    }
  }
  throw std::range_error("Invalid palette image format " + std::to_string(format));
}

}  // namespace

void SavePaletteImage(TFPCustomImage& image, const std::string& fileName,
                      TPaletteImageFormat format) {
  SaveFileWith(image, fileName, *PaletteImageWriter(format));
}

std::vector<uint8_t> EncodePaletteImage(TFPCustomImage& image, TPaletteImageFormat format) {
  TMemoryStream encoded;
  SaveStreamWith(image, encoded, *PaletteImageWriter(format));
  return encoded.TakeBytes();
}

TPalettePreview PalettePreview(const TPaletteStats& stats) {
  TPalettePreview preview;
  const int32_t cells = PaintedCellCount(stats);
  preview.Swatches.reserve(cells);
  for (int32_t k = 0; k < cells; ++k) {
    const int32_t left = PaletteCellColumn(k) * PreviewCellSize;
    const int32_t top = PaletteCellRow(k) * PreviewCellSize;
    preview.Swatches.push_back(TPreviewSwatch{
        k, TRect{left, top, left + PreviewSwatchSize, top + PreviewSwatchSize},
        TextToGraphicsColor(stats.Name(k))});
  }
  return preview;
}

std::string LowerCaseExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ext;
}

std::optional<TPaletteImageFormat> PaletteImageFormatNamed(const std::string& name) {
  if (name == "jpeg") return pifJPEG;
  if (name == "png") return pifPNG;
  return std::nullopt;
}

std::optional<TPaletteImageFormat> PaletteImageFormatOfName(const std::string& fileName) {
  const std::string ext = LowerCaseExtension(fileName);
  if (ext == ".jpg" || ext == ".jpeg") return pifJPEG;
  if (ext == ".png") return pifPNG;
  return std::nullopt;
}
