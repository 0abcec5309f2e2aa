// The textual outputs of the palette command, made from a sorted statistics
// list: the "name=count" lines, a JSON array, and a GIMP palette (read by
// GIMP, Inkscape and Krita). Colours come from each line's colour text; a
// text that names no colour raises the colour conversion's EConvertError.
#pragma once

#include <cstdint>
#include <string>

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
