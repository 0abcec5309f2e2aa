// Makes a collection of distinct JPEG pictures from a few photos, for the
// benchmarks and tests of runs over many files: each picture is a seeded
// random crop of one of the photos, mirrored or not, scaled to one of the
// given sizes with the project's resampler, with its levels changed (black
// point, white point, gamma) and written with the project's JPEG encoder.
// Picture i depends only on the seed and i, so a collection can be made in
// parts and is the same on every machine.
//
// Usage: tintmill-make-collection [--seed N] [--count N] [--first N]
//            [--sizes WxH[,WxH...]] [--quality Q] FOLDER PHOTO...
// Writes FOLDER/cNNNNNN.jpg for i = first .. first + count - 1 and prints
// each file name on its own line, in order (a list for --files-from).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fpimage.h"
#include "image/fpimgcanv.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpwritejpeg.h"

namespace {

// splitmix64: a small fixed generator, so pictures never depend on the C
// library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 <= value < n
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
  // lo <= value < hi
  double Between(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t state_;
};

struct Size {
  int32_t width;
  int32_t height;
};

struct Options {
  uint64_t seed = 1;
  int64_t count = 12;
  int64_t first = 0;
  int quality = 90;
  std::vector<Size> sizes{{640, 480}, {1024, 768}};
  std::string folder;
  std::vector<std::string> photos;
};

std::vector<Size> ParseSizes(const std::string& text) {
  std::vector<Size> sizes;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    int32_t w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(item.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
        w > 8192 || h > 8192)
      throw std::runtime_error("bad size \"" + item + "\" (want WxH)");
    sizes.push_back({w, h});
    start = end + 1;
  }
  return sizes;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) throw std::runtime_error(std::string(name) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed") {
      o.seed = std::stoull(value("--seed"));
    } else if (a == "--count") {
      o.count = std::stoll(value("--count"));
    } else if (a == "--first") {
      o.first = std::stoll(value("--first"));
    } else if (a == "--quality") {
      o.quality = std::stoi(value("--quality"));
    } else if (a == "--sizes") {
      o.sizes = ParseSizes(value("--sizes"));
    } else if (a.starts_with("--")) {
      throw std::runtime_error("unknown option " + a);
    } else if (o.folder.empty()) {
      o.folder = a;
    } else {
      o.photos.push_back(a);
    }
  }
  if (o.folder.empty() || o.photos.empty() || o.count < 0 || o.first < 0 || o.quality < 1 ||
      o.quality > 100)
    throw std::runtime_error(
        "usage: tintmill-make-collection [--seed N] [--count N] [--first N] "
        "[--sizes WxH[,WxH...]] [--quality Q] FOLDER PHOTO...");
  return o;
}

// Picture i: a crop of a photo with the target's aspect ratio, at least half
// the photo's width or height, mirrored half of the time, scaled to the
// target size, then passed through a levels curve.
void MakePicture(const Options& o, const std::vector<std::unique_ptr<TFPMemoryImage>>& photos,
                 int64_t i, TFPMemoryImage& out) {
  Random rng(o.seed * 0x100000001B3u + static_cast<uint64_t>(i));
  const TFPMemoryImage& photo = *photos[static_cast<size_t>(rng.Below(static_cast<int32_t>(photos.size())))];
  const Size target = o.sizes[static_cast<size_t>(rng.Below(static_cast<int32_t>(o.sizes.size())))];
  const int32_t pw = photo.Width(), ph = photo.Height();

  // Largest crop of the target's shape that fits, then shrunk by up to half.
  double cw = pw, ch = static_cast<double>(pw) * target.height / target.width;
  if (ch > ph) {
    ch = ph;
    cw = static_cast<double>(ph) * target.width / target.height;
  }
  const double shrink = rng.Between(0.5, 1.0);
  const auto w = std::max<int32_t>(1, static_cast<int32_t>(cw * shrink));
  const auto h = std::max<int32_t>(1, static_cast<int32_t>(ch * shrink));
  const int32_t left = rng.Below(pw - w + 1), top = rng.Below(ph - h + 1);
  const bool mirror = rng.Below(2) == 1;

  TFPMemoryImage crop(w, h);
  const TFPColor* src = photo.ColorData();
  TFPColor* dst = crop.ColorData();
  for (int32_t y = 0; y < h; ++y) {
    const TFPColor* row = src + static_cast<size_t>(top + y) * static_cast<size_t>(pw) + left;
    TFPColor* to = dst + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) to[mirror ? w - 1 - x : x] = row[x];
  }

  out.Resize(target.width, target.height);
  {
    TFPImageCanvas canvas(out);
    canvas.DrawScaled(0, 0, target.width, target.height, crop);
  }

  // Levels on the high byte of each channel (the encoder keeps only that).
  const double black = rng.Between(0.0, 0.12), white = rng.Between(0.85, 1.0);
  const double gamma = rng.Between(0.7, 1.4);
  uint16_t curve[256];
  for (int v = 0; v < 256; ++v) {
    const double t = std::clamp((v / 255.0 - black) / (white - black), 0.0, 1.0);
    curve[v] = static_cast<uint16_t>(std::lround(std::pow(t, gamma) * 255.0) * 257);
  }
  TFPColor* p = out.ColorData();
  const size_t n = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
  for (size_t k = 0; k < n; ++k) {
    p[k].Red = curve[p[k].Red >> 8];
    p[k].Green = curve[p[k].Green >> 8];
    p[k].Blue = curve[p[k].Blue >> 8];
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = ParseOptions(argc, argv);
    std::vector<std::unique_ptr<TFPMemoryImage>> photos;
    for (const std::string& name : o.photos) {
      auto image = std::make_unique<TFPMemoryImage>(1, 1);
      LoadFile(*image, name);
      if (image->PaletteMode()) throw std::runtime_error(name + ": palette pictures not supported");
      photos.push_back(std::move(image));
    }
    TFPWriterJPEG writer;
    writer.Quality = static_cast<uint8_t>(o.quality);
    TFPMemoryImage picture(1, 1);
    for (int64_t i = o.first; i < o.first + o.count; ++i) {
      MakePicture(o, photos, i, picture);
      char name[32];
      std::snprintf(name, sizeof name, "c%06lld.jpg", static_cast<long long>(i));
      const std::string path = o.folder + "/" + name;
      SaveFileWith(picture, path, writer);
      std::printf("%s\n", path.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tintmill-make-collection: %s\n", e.what());
    return 1;
  }
}
