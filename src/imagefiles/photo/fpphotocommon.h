// What the decoders over photo libraries (WebP, HEIF/AVIF) share: the
// library decodes the whole picture into a buffer of its own, then the rows
// go into the image one by one with the progress reports every decoder
// sends; and the encoded bytes are taken straight from a memory stream, or
// read once from any other stream, without trusting its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/fpimgformats.h"

namespace fpphoto {

// The bytes from the stream's position to its end. A memory stream lends its
// own bytes (Data points into it); any other stream is read into Owned.
struct TEncodedBytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  std::vector<uint8_t> Owned;
};

inline void TakeEncodedBytes(TStream& stream, TEncodedBytes& bytes) {
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  const int64_t left = size > position ? size - position : 0;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    bytes.Data = left > 0 ? memory->Memory() + position : nullptr;
    bytes.Size = static_cast<size_t>(left);
    memory->SetPosition(position + left);
    return;
  }
  TStreamReader reader(stream);
  bytes.Owned = reader.ReadBytes(left);
  bytes.Data = bytes.Owned.data();
  bytes.Size = bytes.Owned.size();
}

// Stores rows 0 .. height-1 through storeRow(y), sending psRunning whenever
// the percentage of stored rows grows. False when the progress handler asked
// to stop (the rows stored so far stay).
template <class StoreRowFn>
bool StoreRowsReporting(TFPCustomImageHandler& handler, int32_t height, StoreRowFn storeRow) {
  uint8_t reported = 0;
  bool continueRunning = true;
  for (int32_t y = 0; y < height; ++y) {
    storeRow(y);
    const auto percent = static_cast<uint8_t>(int64_t{y + 1} * 100 / height);
    if (percent != reported) {
      reported = percent;
      handler.ReportProgress(TFPImgProgressStage::psRunning, percent, false, TRect{},
                             std::string(), continueRunning);
      if (!continueRunning) return false;
    }
  }
  return true;
}

}  // namespace fpphoto
