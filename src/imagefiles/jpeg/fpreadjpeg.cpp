// JPEG decoder over libjpeg-turbo. libjpeg is C: its fatal-error exit
// longjmps back to small guarded functions below that own nothing with a
// destructor; they report failure by return value and the C++ caller raises
// "JPEG error" after the libjpeg objects are released by their owner.
// Warnings (corrupt data libjpeg can recover from) never change the pixels;
// the ones that tell of damage are noted for the caller.
#include "imagefiles/jpeg/fpreadjpeg.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "image/rowaccess.h"
#include "imagefiles/jpeg/fpjpegcommon.h"

namespace {

struct JpegProgressManager {
  jpeg_progress_mgr pub;
  int maxScans;
};

// Everything libjpeg touches, in one heap block with a stable address.
// The destructor releases libjpeg's memory whatever state it is in.
struct JpegDecompressor {
  jpeg_decompress_struct cinfo;
  TJPEGErrorManager err;
  JpegProgressManager progress;
  bool created = false;

  JpegDecompressor() {
    cinfo = jpeg_decompress_struct{};
    err = TJPEGErrorManager{};
    progress = JpegProgressManager{};
  }
  ~JpegDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

// Stops decoders that feed libjpeg endless scans; reached from inside
// libjpeg, so it leaves through the error exit like any fatal error.
void ProgressMonitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* progress = reinterpret_cast<JpegProgressManager*>(cinfo->progress);
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > progress->maxScans) cinfo->err->error_exit(cinfo);
  }
}

// --- Guarded steps: each arms the jump buffer, calls libjpeg and returns
// false when libjpeg raised a fatal error. No C++ objects live here.

bool GuardedOpen(JpegDecompressor* d, const uint8_t* data, unsigned long size) {
  d->cinfo.err = SilentJPEGErrors(d->err);
  if (setjmp(d->err.Jump)) return false;
  d->created = true;  // destroying a half-created object is safe
  jpeg_create_decompress(&d->cinfo);
  d->progress.pub.progress_monitor = ProgressMonitor;
  d->progress.maxScans = TFPReaderJPEG::MaxProgressiveScans;
  d->cinfo.progress = &d->progress.pub;
  jpeg_mem_src(&d->cinfo, data, size);
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

bool GuardedStart(JpegDecompressor* d) {
  if (setjmp(d->err.Jump)) return false;
  jpeg_start_decompress(&d->cinfo);
  return true;
}

// Reads one scanline; false on a fatal error or when libjpeg gives no line.
bool GuardedReadLine(JpegDecompressor* d, JSAMPROW row) {
  if (setjmp(d->err.Jump)) return false;
  return jpeg_read_scanlines(&d->cinfo, &row, 1) == 1;
}

// Consumes input until libjpeg suspends or reaches the end of the image;
// false on a fatal error or too many scans.
bool GuardedConsume(JpegDecompressor* d, bool* reachedEnd) {
  if (setjmp(d->err.Jump)) return false;
  int status;
  do {
    status = jpeg_consume_input(&d->cinfo);
    if (d->cinfo.input_scan_number > d->progress.maxScans) return false;
  } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
  *reachedEnd = status == JPEG_REACHED_EOI;
  return true;
}

bool GuardedStartOutput(JpegDecompressor* d, int scan) {
  if (setjmp(d->err.Jump)) return false;
  jpeg_start_output(&d->cinfo, scan);
  return true;
}

bool GuardedFinishOutput(JpegDecompressor* d) {
  if (setjmp(d->err.Jump)) return false;
  jpeg_finish_output(&d->cinfo);
  return true;
}

bool GuardedFinish(JpegDecompressor* d) {
  if (setjmp(d->err.Jump)) return false;
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

[[noreturn]] void RaiseJpegError() { throw std::runtime_error(SJPEGError); }

inline uint16_t Widen(uint8_t sample) { return static_cast<uint16_t>(sample << 8); }

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// RGB rows four pixels per step where the processor has SSSE3: one byte
// shuffle puts each sample into the high byte of its channel (the shift by
// 8) and zeros the low byte; alpha is ORed in as 0xFFFF. Returns the pixels
// done; a 16-byte load never reaches past the row's 3 x width bytes.
__attribute__((target("ssse3"))) int32_t ConvertRgbSsse3(const uint8_t* src, int32_t width,
                                                        TFPColor* out) {
  const __m128i first = _mm_setr_epi8(-1, 0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1);
  const __m128i second = _mm_setr_epi8(-1, 6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1);
  const __m128i alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  int32_t x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_shuffle_epi8(in, first), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2),
                     _mm_or_si128(_mm_shuffle_epi8(in, second), alpha));
  }
  return x;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// One output row into a row of colours; components is 1, 3 or 4. The
// component count is looked at once per row, so each loop is a plain
// widening the compiler can unroll.
void ConvertRow(const uint8_t* src, int components, int32_t width, TFPColor* out) {
  if (components == 3) {
    int32_t done = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    if (HasSsse3()) done = ConvertRgbSsse3(src, width, out);
#endif
    src += 3 * static_cast<size_t>(done);
    for (int32_t x = done; x < width; ++x, src += 3)
      out[x] = TFPColor{Widen(src[0]), Widen(src[1]), Widen(src[2]), 0xFFFF};
  } else if (components == 1) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t g = Widen(src[x]);
      out[x] = TFPColor{g, g, g, 0xFFFF};
    }
  } else {
    for (int32_t x = 0; x < width; ++x, src += 4) {
      // Fold the grey part common to C, M and Y into K, never beyond full.
      const int cc = src[0], mm = src[1], yy = src[2], kk = src[3];
      int u = std::min({cc, mm, yy});
      if (u + kk > 255) u = 255 - kk;
      out[x] = TFPColor{static_cast<uint16_t>((cc - u) * 256),
                        static_cast<uint16_t>((mm - u) * 256),
                        static_cast<uint16_t>((yy - u) * 256), 0xFFFF};
    }
  }
}

}  // namespace

bool TFPReaderJPEG::Detect(TStream&) { return true; }

void TFPReaderJPEG::DecodeBody(TStream& stream, TFPCustomImage& image) {
  FWidth = 0;
  FHeight = 0;
  FGreyscale = false;
  FProgressive = false;

  TMemoryStream* memory = dynamic_cast<TMemoryStream*>(&stream);
  std::unique_ptr<TMemoryStream> copy;
  if (!memory) {
    copy = std::make_unique<TMemoryStream>();
    copy->CopyFrom(stream, -1);
    memory = copy.get();
  }
  // An empty stream is no picture: refusing it keeps a 1 x 1 placeholder
  // image from passing as a decoded source.
  if (memory->Size() == 0) RaiseJpegError();

  Decode(*memory, image, RowConsumer());
}

void TFPReaderJPEG::Decode(TMemoryStream& memory, TFPCustomImage& image, fprows::TRowSink* sink) {
  FWidth = 0;
  FHeight = 0;
  FGreyscale = false;
  FProgressive = false;
  auto d = std::make_unique<JpegDecompressor>();
  if (!GuardedOpen(d.get(), memory.Memory(), static_cast<unsigned long>(memory.Size())))
    RaiseJpegError();
  jpeg_decompress_struct& cinfo = d->cinfo;

  FWidth = static_cast<int32_t>(cinfo.image_width);
  FHeight = static_cast<int32_t>(cinfo.image_height);
  FGreyscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  bool multipleScans = false;
  if (!GuardedHasMultipleScans(&cinfo, &d->err, &multipleScans)) RaiseJpegError();
  FProgressive = multipleScans;
  // Before libjpeg allocates anything sized by the picture.
  CheckImageSize(cinfo.image_width, cinfo.image_height);

  cinfo.scale_num = 1;
  if (MinimumWidth > 0 && MinimumHeight > 0 && (FWidth > MinimumWidth || FHeight > MinimumHeight)) {
    const double ratio = std::min(
        std::nearbyint(static_cast<double>(FWidth) / MinimumWidth - 0.5),
        std::nearbyint(static_cast<double>(FHeight) / MinimumHeight - 0.5));
    if (ratio > 7)
      ScaleStep = TJPEGScale::jsEighth;
    else if (ratio > 3)
      ScaleStep = TJPEGScale::jsQuarter;
    else if (ratio > 1)
      ScaleStep = TJPEGScale::jsHalf;
    else
      ScaleStep = TJPEGScale::jsFullSize;
  }
  cinfo.scale_denom = 1u << static_cast<unsigned>(ScaleStep);
  cinfo.do_block_smoothing = BlockSmoothing ? TRUE : FALSE;
  if (FGreyscale) cinfo.out_color_space = JCS_GRAYSCALE;
  if (SpeedMode == TJPEGReadPerformance::jpBestSpeed) cinfo.dct_method = JDCT_IFAST;
  if (FProgressive) cinfo.buffered_image = TRUE;

  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(),
                 continueRunning);
  if (!continueRunning) return;

  if (!GuardedStart(d.get())) RaiseJpegError();
  const int components = cinfo.output_components;
  // Only grey, RGB and CMYK rows have a defined conversion; other component
  // counts (unusual colour spaces) are refused instead of guessed at.
  if (components != 1 && components != 3 && components != 4) RaiseJpegError();
  const auto width = static_cast<int32_t>(cinfo.output_width);
  const auto height = static_cast<int32_t>(cinfo.output_height);
  TFPColor* direct = sink ? nullptr : fprows::ResizeForRows(image, width, height);
  fprows::TRowsOwed owed(direct, width, height);
  if (!sink && (image.Width() != width || image.Height() != height)) RaiseJpegError();
  std::vector<uint8_t> line(static_cast<size_t>(width) * static_cast<size_t>(components));
  // Rows for a sink or for other images are converted here first.
  std::vector<TFPColor> converted(direct ? 0 : static_cast<size_t>(width));

  auto readPass = [&] {
    if (sink) sink->Begin(width, height);
    for (int32_t y = 0; y < height; ++y) {
      if (!GuardedReadLine(d.get(), line.data())) RaiseJpegError();
      if (sink) {
        ConvertRow(line.data(), components, width, converted.data());
        sink->PutRow(y, converted.data());
      } else if (direct) {
        ConvertRow(line.data(), components, width,
                   direct + static_cast<size_t>(y) * static_cast<size_t>(width));
        owed.Written(y);
      } else {
        ConvertRow(line.data(), components, width, converted.data());
        fprows::StoreRow(image, y, converted.data(), width);
      }
    }
  };

  if (!FProgressive) {
    readPass();
  } else {
    bool firstPass = true;
    for (;;) {
      bool reachedEnd = false;
      if (!GuardedConsume(d.get(), &reachedEnd)) RaiseJpegError();
      int scan = cinfo.input_scan_number;
      // Before anything was shown, the latest scan may still be arriving.
      if (firstPass && scan > 1 && !reachedEnd) --scan;
      if (!GuardedStartOutput(d.get(), scan)) RaiseJpegError();
      readPass();
      if (!GuardedFinishOutput(d.get())) RaiseJpegError();
      firstPass = false;
      bool inputComplete = false;
      if (!GuardedInputComplete(&cinfo, &d->err, &inputComplete)) RaiseJpegError();
      if (inputComplete && cinfo.output_scan_number == cinfo.input_scan_number) break;
    }
  }

  if (!GuardedFinish(d.get())) RaiseJpegError();
  owed.Done();
  // One line per picture: data cut short also makes libjpeg meet its
  // stand-in end marker inside a segment, which it calls corrupt.
  if (std::vector<std::string>* warnings = Warnings()) {
    if (d->err.EndedEarly)
      warnings->push_back(SJPEGEndsEarlyWarning);
    else if (d->err.Corrupt)
      warnings->push_back(SJPEGCorruptWarning);
  }
  d.reset();
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(),
                 continueRunning);
  if (sink) sink->End();
}
