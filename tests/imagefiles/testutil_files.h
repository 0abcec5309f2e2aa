// Shared helpers for the image-file tests: a self-removing temporary
// folder, whole-file read/write, JPEG fixtures made with libjpeg at test
// time (so no binary blobs live in the tree), a plain libjpeg decode for
// cross-checks, and a reader for PAM files (the test data's reference
// decodes and golden images).
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace testutil {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tintmill-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Samples of a test picture: components bytes per pixel, rows top first.
struct RawPicture {
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
  std::vector<uint8_t> samples;
  const uint8_t* At(int x, int y) const {
    return samples.data() + (static_cast<size_t>(y) * width + x) * components;
  }
};

inline RawPicture MakePicture(int width, int height, int components,
                              const std::function<void(int x, int y, uint8_t* px)>& fill) {
  RawPicture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.samples.resize(static_cast<size_t>(width) * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      fill(x, y, p.samples.data() + (static_cast<size_t>(y) * width + x) * components);
  return p;
}

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  // Input colour space of the samples: JCS_RGB, JCS_GRAYSCALE, JCS_CMYK,
  // JCS_UNKNOWN.
  J_COLOR_SPACE colorSpace = JCS_RGB;
  // 1x1 sampling for every component (no chroma subsampling).
  bool fullSampling = false;
};

// Encodes a picture with libjpeg (fixtures are valid, so libjpeg's default
// error exit is never reached).
inline std::vector<uint8_t> EncodeJpeg(const RawPicture& picture, const JpegOptions& options = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.components;
  cinfo.in_color_space = options.colorSpace;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.fullSampling)
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(picture.width) * picture.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

namespace detail {
struct JpegErr {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};
inline void JpegErrExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->Jump, 1);
}
inline void JpegSilent(j_common_ptr, int) {}
// Plain C-style frame: nothing here has a destructor.
inline bool DecodeInto(jpeg_decompress_struct* d, JpegErr* err, const std::vector<uint8_t>* file,
                       J_COLOR_SPACE out, J_DCT_METHOD dct, RawPicture* picture) {
  if (setjmp(err->Jump) != 0) return false;
  jpeg_create_decompress(d);
  jpeg_mem_src(d, file->data(), static_cast<unsigned long>(file->size()));
  jpeg_read_header(d, TRUE);
  if (out != JCS_UNKNOWN) d->out_color_space = out;
  d->dct_method = dct;
  jpeg_start_decompress(d);
  picture->width = static_cast<int>(d->output_width);
  picture->height = static_cast<int>(d->output_height);
  picture->components = d->output_components;
  picture->progressive = jpeg_has_multiple_scans(d);
  picture->samples.resize(static_cast<size_t>(picture->width) * picture->height *
                          picture->components);
  while (d->output_scanline < d->output_height) {
    JSAMPROW row = picture->samples.data() + static_cast<size_t>(d->output_scanline) *
                                                 picture->width * picture->components;
    jpeg_read_scanlines(d, &row, 1);
  }
  jpeg_finish_decompress(d);
  return true;
}
}  // namespace detail

// Plain libjpeg decode, independent of the code under test, in the given
// output colour space (JCS_UNKNOWN keeps libjpeg's default) with the given
// IDCT. Raises std::runtime_error when libjpeg refuses the file.
inline RawPicture DecodeJpegPlain(const std::vector<uint8_t>& bytes,
                                  J_COLOR_SPACE out = JCS_UNKNOWN,
                                  J_DCT_METHOD dct = JDCT_IFAST) {
  RawPicture picture;
  jpeg_decompress_struct d{};
  detail::JpegErr err{};
  d.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = detail::JpegErrExit;
  err.Pub.emit_message = detail::JpegSilent;
  const bool ok = detail::DecodeInto(&d, &err, &bytes, out, dct, &picture);
  jpeg_destroy_decompress(&d);
  if (!ok) throw std::runtime_error("test decoder: not a JPEG");
  return picture;
}

// A reference decode: RGBA samples, top row first.
struct Pam {
  int width = 0;
  int height = 0;
  int maxval = 0;
  std::vector<uint16_t> samples;  // 4 per pixel
};

inline Pam ReadPam(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  Pam pam;
  size_t pos = 0;
  auto line = [&]() {
    const size_t end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(),
                                 uint8_t{'\n'}) - bytes.begin();
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end + 1;
    return text;
  };
  if (line() != "P7") throw std::runtime_error("not a PAM: " + path);
  for (;;) {
    const std::string text = line();
    if (text == "ENDHDR") break;
    if (text.rfind("WIDTH ", 0) == 0) pam.width = std::stoi(text.substr(6));
    if (text.rfind("HEIGHT ", 0) == 0) pam.height = std::stoi(text.substr(7));
    if (text.rfind("MAXVAL ", 0) == 0) pam.maxval = std::stoi(text.substr(7));
    if (pos >= bytes.size()) throw std::runtime_error("bad PAM header: " + path);
  }
  const size_t count = static_cast<size_t>(pam.width) * pam.height * 4;
  const size_t bytesPer = pam.maxval > 255 ? 2 : 1;
  if (bytes.size() - pos < count * bytesPer) throw std::runtime_error("short PAM: " + path);
  pam.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    pam.samples[i] = bytesPer == 2 ? static_cast<uint16_t>((bytes[pos + 2 * i] << 8) | bytes[pos + 2 * i + 1])
                                   : bytes[pos + i];
  return pam;
}

}  // namespace testutil
