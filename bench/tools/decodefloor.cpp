// The decode floor of the whole-pipeline benchmark: decodes every JPEG named
// on the command line with plain libjpeg-turbo, in one process, with the
// settings of our decoder (fast integer DCT, libjpeg's default upsampling
// and output colour space), and throws the scanlines away. What the palette
// run costs beyond this is our own work. Prints the number of pixels read.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

struct FloorError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ExitToCaller(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<FloorError*>(cinfo->err)->jump, 1);
}

// C-style on purpose: libjpeg's error exit longjmps back into this frame.
bool DecodeOne(const char* name, unsigned long long* pixels) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  jpeg_decompress_struct cinfo;
  FloorError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ExitToCaller;
  static JSAMPLE* row = nullptr;
  static size_t rowSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&cinfo);
  const size_t need = size_t{cinfo.output_width} * static_cast<size_t>(cinfo.output_components);
  if (need > rowSize) {
    std::free(row);
    row = static_cast<JSAMPLE*>(std::malloc(need));
    rowSize = need;
  }
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, &row, 1);
  *pixels += static_cast<unsigned long long>(cinfo.output_width) * cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long pixels = 0;
  for (int i = 1; i < argc; ++i)
    if (!DecodeOne(argv[i], &pixels)) {
      std::fprintf(stderr, "decode floor: cannot decode %s\n", argv[i]);
      return 1;
    }
  std::printf("%llu pixels\n", pixels);
  return 0;
}
