// JPEG encoder. libjpeg is C: its fatal-error exit longjmps back into the
// small C-style functions below, which own nothing with a destructor; the
// C++ exception "JPEG error" is raised one frame up, after which the RAII
// holder destroys the compressor. Warnings are ignored.
#include "imagefiles/jpeg/fpwritejpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <new>
#include <stdexcept>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "image/rowaccess.h"
#include "imagefiles/jpeg/fpreadjpeg.h"  // SJPEGError, the text of every JPEG failure
#include "imagefiles/jpeg/fpjpegcommon.h"

namespace {

constexpr size_t InitialBufferSize = 65536;

void ProgressMonitor(j_common_ptr) {}

// libjpeg output into a byte vector that doubles when full.
struct TVectorDestination {
  jpeg_destination_mgr Pub;  // first, so cinfo->dest is also ours
  std::vector<JOCTET>* Out;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  dest->Pub.next_output_byte = dest->Out->data();
  dest->Pub.free_in_buffer = dest->Out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  const size_t used = dest->Out->size();
  bool grown = true;
  try {
    dest->Out->resize(used * 2);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Leave through libjpeg's error exit, never by a C++ exception; the catch
  // above is already closed, so nothing with a destructor is skipped.
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->Pub.next_output_byte = dest->Out->data() + used;
  dest->Pub.free_in_buffer = dest->Out->size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  dest->Out->resize(dest->Out->size() - dest->Pub.free_in_buffer);
}

// Owns the libjpeg compressor; destroying a zeroed or half-made one is safe.
struct TJPEGCompressor {
  jpeg_compress_struct Info{};
  TJPEGErrorManager Error{};
  jpeg_progress_mgr Progress{};
  TVectorDestination Destination{};

  TJPEGCompressor() = default;
  TJPEGCompressor(const TJPEGCompressor&) = delete;
  TJPEGCompressor& operator=(const TJPEGCompressor&) = delete;
  ~TJPEGCompressor() { jpeg_destroy_compress(&Info); }
};

// Creates the compressor and sets its parameters. False when libjpeg failed.
bool SetUpCompressor(TJPEGCompressor& c, std::vector<JOCTET>& out, JDIMENSION width,
                     JDIMENSION height, bool grey, int quality, bool progressive) {
  c.Info.err = SilentJPEGErrors(c.Error);
  if (setjmp(c.Error.Jump) != 0) return false;

  jpeg_create_compress(&c.Info);
  c.Progress.progress_monitor = ProgressMonitor;
  c.Info.progress = &c.Progress;

  c.Destination.Out = &out;
  c.Destination.Pub.init_destination = InitDestination;
  c.Destination.Pub.empty_output_buffer = EmptyOutputBuffer;
  c.Destination.Pub.term_destination = TermDestination;
  c.Info.dest = &c.Destination.Pub;

  c.Info.image_width = width;
  c.Info.image_height = height;
  c.Info.input_components = 3;
  c.Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.Info);
  // libjpeg converts the RGB rows to grey itself.
  if (grey) jpeg_set_colorspace(&c.Info, JCS_GRAYSCALE);
  jpeg_set_quality(&c.Info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c.Info);
  return true;
}

// Compresses every row, from the top, fetching each row's colours into
// `colors` (one row long). False when libjpeg failed.
bool Compress(TJPEGCompressor& c, const TFPCustomImage& image, JSAMPLE* row, TFPColor* colors) {
  if (setjmp(c.Error.Jump) != 0) return false;
  jpeg_start_compress(&c.Info, TRUE);
  while (c.Info.next_scanline < c.Info.image_height) {
    const auto y = static_cast<int32_t>(c.Info.next_scanline);
    JSAMPLE* p = row;
    fprows::FetchRow(image, y, colors, image.Width());
    for (int32_t x = 0; x < image.Width(); ++x) {
      // The high byte of each 16-bit channel; alpha has no place in JPEG.
      const TFPColor& color = colors[x];
      *p++ = static_cast<JSAMPLE>(color.Red >> 8);
      *p++ = static_cast<JSAMPLE>(color.Green >> 8);
      *p++ = static_cast<JSAMPLE>(color.Blue >> 8);
    }
    JSAMPROW rows[1] = {row};
    if (jpeg_write_scanlines(&c.Info, rows, 1) != 1) break;
  }
  jpeg_finish_compress(&c.Info);
  return true;
}

}  // namespace

void TFPWriterJPEG::InternalWrite(TStream& stream, TFPCustomImage& image) {
  TJPEGCompressor compressor;
  std::vector<JOCTET> out(InitialBufferSize);
  // libjpeg refuses an empty image and sizes beyond its limit itself; a
  // negative width must not wrap into a huge unsigned one first.
  const auto width = static_cast<JDIMENSION>(std::max(image.Width(), 0));
  const auto height = static_cast<JDIMENSION>(std::max(image.Height(), 0));
  if (!SetUpCompressor(compressor, out, width, height, GreyOutput, Quality, Progressive))
    throw std::runtime_error(SJPEGError);

  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, "", continueRunning);
  if (!continueRunning) return;

  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3 + 1);
  std::vector<TFPColor> colors(static_cast<size_t>(width) + 1);
  if (!Compress(compressor, image, row.data(), colors.data()))
    throw std::runtime_error(SJPEGError);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, "", continueRunning);
}
