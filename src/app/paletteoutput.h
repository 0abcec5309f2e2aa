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

// The name a palette file gives its palette: the file name without folder
// and extension ("dir/beach.gpl" gives "beach"), so every format of one
// export shows the same name.
std::string PaletteNameOfFile(const std::string& fileName);

// "GIMP Palette", "Name: <paletteName>", "Columns: 10", "#", then one
// "R G B<TAB>#RRGGBB" line per statistics line, in list order. Editors show
// the entry's name as the colour's name, so it is the colour's hex, not the
// statistics' colour text (which writes blue first).
std::string GimpPalette(const TPaletteStats& stats, const std::string& paletteName);

// "#RRGGBB" of a colour text.
std::string HexOfColorText(const std::string& colorText);

// Adobe Swatch Exchange 1.0: one group named `paletteName` holding one
// normal (colour type 2, not global) RGB entry per line, in list order,
// named "#RRGGBB", channels as big-endian 32-bit floats of value / 255.
std::vector<uint8_t> AdobeSwatchExchange(const TPaletteStats& stats,
                                         const std::string& paletteName);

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

// The bytes of `fileName` in `format`; GIMP and swatch palettes are named
// PaletteNameOfFile(fileName).
std::vector<uint8_t> PaletteFileBytes(const TPaletteStats& stats, TPaletteFileFormat format,
                                      const std::string& fileName);
