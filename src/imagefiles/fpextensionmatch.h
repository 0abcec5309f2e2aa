// How a file name's extension picks the registry's records: the loader
// asks, the registry's record layout (lower-cased ";"-separated extension
// lists) answers.
#pragma once

#include <string>

#include "imagefiles/fpimgformats.h"

namespace fpformats {

// The name's extension, lower-cased, followed by ";"; just ";" when the
// name has none.
std::string ExtensionKey(const std::string& name);

// Whether a record's decoder is a candidate for a name's extension key
// (the extension and ";"): a plain substring test, so "peg" matches JPEG.
bool RecordTakes(const TIHData& data, const std::string& key);

}  // namespace fpformats
