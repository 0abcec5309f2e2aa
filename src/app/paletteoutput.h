// The outputs of the palette command, made from a sorted statistics list:
// the "name=count" lines, a JSON array, and the palette files that editors
// import: GIMP palette (GIMP, Inkscape, Krita, Aseprite), Adobe Swatch
// Exchange, a plain hex list and CSS custom properties. Colours come from
// each line's colour text; a text that names no colour raises the colour
// conversion's EConvertError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/palettestats.h"

// One "colour-text=count" line per statistics line, in list order.
std::string StatisticsLines(const TPaletteStats& stats);

// [{"color": colour text, "hex": "#RRGGBB", "count": n, "share": n / total}, ...]
// followed by a newline; share is 0 when the total is 0.
std::string StatisticsJson(const TPaletteStats& stats);

// "GIMP Palette", "Name: <paletteName>", "Columns: 10", "#", then one
// "R G B<TAB>colour text" line per statistics line, in list order.
std::string GimpPalette(const TPaletteStats& stats, const std::string& paletteName);

// "#RRGGBB" of a colour text.
std::string HexOfColorText(const std::string& colorText);

// Adobe Swatch Exchange 1.0: one group "Tintmill" holding one global RGB
// entry per line, in list order, named "#RRGGBB", channels as big-endian
// 32-bit floats of value / 255.
std::vector<uint8_t> AdobeSwatchExchange(const TPaletteStats& stats);

// One "rrggbb" line per statistics line, in list order.
std::string HexPalette(const TPaletteStats& stats);

// A ":root" block of "--tintmill-1" ... "--tintmill-N: #rrggbb;" in list
// order, each with its pixel count in a comment.
std::string CssPalette(const TPaletteStats& stats);

// The palette files a run can export, told apart by the file's extension.
enum class TPaletteFileFormat { ASE, Hex, CSS, GPL, JSON };

// The format of a file name's extension (.ase, .hex, .css, .gpl, .json, any
// case); nothing for any other name.
std::optional<TPaletteFileFormat> PaletteFileFormatOfName(const std::string& fileName);

// The bytes of `fileName` in `format`; a GIMP palette is named after the
// file's stem.
std::vector<uint8_t> PaletteFileBytes(const TPaletteStats& stats, TPaletteFileFormat format,
                                      const std::string& fileName);
