// The palette's 10 x 10 cell grid as the two pictures made from a sorted
// statistics list: the 3000 x 3000 palette image (drawn through a canvas,
// saved as JPEG or PNG) and the 120 x 120 preview as plain data that a
// window paints. Lines beyond the hundredth are not shown. A line name that
// is not colour text raises EConvertError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/palettestats.h"
#include "image/fpimage.h"
#include "image/graphicscolor.h"

// Cell k shows line k of the list: row k div 10 from the top, column k mod 10
// from the left; cells are painted in increasing k.
inline constexpr int32_t PaletteGridColumns = 10;
inline constexpr int32_t PaletteGridRows = 10;
inline constexpr int32_t PaletteCellCount = PaletteGridColumns * PaletteGridRows;

constexpr int32_t PaletteCellRow(int32_t cell) { return cell / PaletteGridColumns; }
constexpr int32_t PaletteCellColumn(int32_t cell) { return cell % PaletteGridColumns; }

// ---------------------------------------------------------------------------
// Palette image.

inline constexpr int32_t PaletteImageCellSize = 300;
inline constexpr int32_t PaletteImageSize = PaletteImageCellSize * PaletteGridColumns;  // 3000

// The save dialog's filter entries, numbered as the dialog numbers them.
enum TPaletteImageFormat : int32_t {
  pifJPEG = 1,  // for immediate use: JPEG, quality 98
  pifPNG = 2,   // for editing: 16-bit RGB PNG, strongest deflate
};

// The output formats' names and extensions, in one place for every front
// end that chooses a format by name or by file name (the window chooses by
// its dialog's filter entry instead).
// A file name's extension with its dot, ASCII letters lower-cased; empty
// when there is none.
std::string LowerCaseExtension(const std::string& fileName);
// "jpeg" or "png"; none for any other name.
std::optional<TPaletteImageFormat> PaletteImageFormatNamed(const std::string& name);
// .jpg, .jpeg or .png in any case; none for any other extension.
std::optional<TPaletteImageFormat> PaletteImageFormatOfName(const std::string& fileName);

// A 3000 x 3000 palette-mode image: entry 0 TransparentBlack, then one entry
// per painted cell in cell order (repeats included). Each cell is filled
// from (col * 300, row * 300) to ((col + 1) * 300, (row + 1) * 300) with both
// corners inclusive, so a later cell overwrites the shared edge and a cell
// whose right or lower neighbour is empty keeps a one-pixel border there.
std::unique_ptr<TFPMemoryImage> DrawPaletteImage(const TPaletteStats& stats);

// The grid of a palette image for `colorCount` colours (the command-line
// tool lets the count vary): c = ceil(sqrt(count)) columns and
// ceil(count / c) rows; column i spans x = floor(i * 3000 / c) to
// floor((i + 1) * 3000 / c), rows alike. 100 colours give the 10 x 10 grid
// of 300-pixel cells above.
struct TPaletteImageGrid {
  int32_t Columns = PaletteGridColumns;
  int32_t Rows = PaletteGridRows;
  int32_t ColumnEdge(int32_t i) const { return i * PaletteImageSize / Columns; }
  int32_t RowEdge(int32_t j) const { return j * PaletteImageSize / Rows; }
};
// Raises std::range_error for a count below 1.
TPaletteImageGrid PaletteImageGridFor(int32_t colorCount);

// The palette image of a run made for `colorCount` colours: the first
// `colorCount` lines fill the cells of PaletteImageGridFor(colorCount) in
// cell order (row by row), with the same inclusive fills as above.
std::unique_ptr<TFPMemoryImage> DrawPaletteImage(const TPaletteStats& stats, int32_t colorCount);

// Writes `image` to `fileName` in `format`, whatever the file name's
// extension. Raises std::range_error for an unknown format; encoder and file
// errors pass through (an existing file keeps its contents then).
void SavePaletteImage(TFPCustomImage& image, const std::string& fileName,
                      TPaletteImageFormat format);
// The bytes SavePaletteImage would write.
std::vector<uint8_t> EncodePaletteImage(TFPCustomImage& image, TPaletteImageFormat format);

// ---------------------------------------------------------------------------
// Preview.

inline constexpr int32_t PreviewCellSize = 12;
inline constexpr int32_t PreviewSwatchSize = 11;
inline constexpr int32_t PreviewSize = PreviewCellSize * PaletteGridColumns;  // 120

struct TPreviewSwatch {
  int32_t Cell = 0;
  // Left, top inclusive; right, bottom exclusive (as the platform's rectangle
  // fill paints): 11 x 11 pixels, leaving a one-pixel background line to the
  // right of and below each swatch.
  TRect Rect;
  TGraphicsColor Color = 0;
};

struct TPalettePreview {
  int32_t Width = PreviewSize;
  int32_t Height = PreviewSize;
  // Clears the whole picture first, so nothing of an earlier list remains.
  TGraphicsColor Background = clBtnFace;
  // One per line of the list (at most 100), in cell order.
  std::vector<TPreviewSwatch> Swatches;
};

TPalettePreview PalettePreview(const TPaletteStats& stats);
