// JPEG decoder over libjpeg-turbo: baseline, progressive (buffered-image
// mode), arithmetic, greyscale, RGB and CMYK/YCCK files. Samples widen by
// shifting (255 -> 65280); CMYK folds the common part of C, M, Y into K.
// Any fatal libjpeg error, an empty stream and a progressive file with more
// than 1000 scans raise "JPEG error". Data libjpeg recovers from (a file cut
// short, corrupt entropy-coded data) decodes as libjpeg makes it, and is
// noted in the reader's Warnings() when the loader asks for them.
#pragma once

#include <cstdint>

#include "image/rowaccess.h"
#include "imagefiles/fpimgformats.h"

enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum class TJPEGReadPerformance { jpBestQuality, jpBestSpeed };

class TFPReaderJPEG : public TFPCustomImageReader {
 public:
  // Progressive files with more scans than this are refused: each scan costs
  // a full output pass, so thousands of them would take minutes.
  static constexpr int MaxProgressiveScans = 1000;

  TFPReaderJPEG() = default;

  bool BlockSmoothing = false;
  // Both positive: decode at the smallest libjpeg scale that keeps the
  // image at least this large.
  int32_t MinimumHeight = 0;
  int32_t MinimumWidth = 0;
  TJPEGScale ScaleStep = TJPEGScale::jsFullSize;
  TJPEGReadPerformance SpeedMode = TJPEGReadPerformance::jpBestSpeed;
  // From the header of the last decode.
  int32_t ImageWidth() const { return FWidth; }
  int32_t ImageHeight() const { return FHeight; }
  bool IsGreyscale() const { return FGreyscale; }
  bool IsProgressive() const { return FProgressive; }

  bool Detect(TStream& stream) override;
  void DecodeBody(TStream& stream, TFPCustomImage& image) override;
  // With a row consumer the decoded rows go there as they come (Begin per
  // output pass, End after a successful decode) and the image is not
  // touched.
  bool HandsOutRows() const override { return true; }

 private:
  // One decode of the whole data, into the sink when there is one.
  void Decode(TMemoryStream& memory, TFPCustomImage& image, fprows::TRowSink* sink);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FGreyscale = false;
  bool FProgressive = false;
};

// The message of every JPEG failure.
inline constexpr const char* SJPEGError = "JPEG error";
// The warning of a decode that recovered, one per picture (a file cut short
// is also corrupt where it ends; it gets the first text only).
inline constexpr const char* SJPEGEndsEarlyWarning =
    "JPEG data ends early; the rest of the picture is grey";
inline constexpr const char* SJPEGCorruptWarning = "corrupt JPEG data";
