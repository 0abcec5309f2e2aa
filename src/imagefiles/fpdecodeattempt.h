// One decoder's attempt at an image within a load: the load's pixel limit,
// its row consumer for a reader that hands out rows (with the re-decode that
// leaves the image as a plain failed decode would), and its warnings, passed
// on only when the decode succeeds.
#pragma once

#include "imagefiles/fpimgformats.h"

// One decoder's attempt at the image, with the load's options applied: the
// pixel limit, and the row consumer for a reader that hands out rows.
class TDecodeAttempt {
 public:
  TDecodeAttempt(TFPCustomImageReader& reader, const TImageHandlersManager& registry,
                 const TLoadOptions& options);

  // ReadImage: content test, then the body.
  void Read(TStream& stream, TFPCustomImage& image);
  // The body alone, from where the reader's content test left the stream.
  void DecodeBody(TStream& stream, TFPCustomImage& image);

 private:
  class TWatchedConsumer;

  template <class Decode>
  void Run(TStream& stream, Decode decode);
  template <class Decode>
  void RunStreamed(TStream& stream, Decode decode);

  TFPCustomImageReader& FReader;
  const TLoadOptions& FOptions;
};
