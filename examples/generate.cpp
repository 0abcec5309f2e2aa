// Renders the sample pictures in this folder: small procedural scenes with
// smooth gradients, hard edges and fine texture, so that both quantizers
// and all four colour spaces have something to tell apart. Written with
// the project's own JPEG encoder; deterministic (fixed seeds, no clocks).
// Usage: tintmill-make-examples OUTPUT-FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/fpwritejpeg.h"

namespace {

// Computes each picture one pixel at a time: main hands Save a scene function, Save calls it for
// each x and y and writes the result as a JPEG. Scenes depend on nothing but the coordinates, so
// neither pixel nor picture order matters. Colours stay doubles through Mix and Scale and become
// 16-bit only in Channel. Texture comes from Noise and Fractal, which hash lattice points instead
// of keeping state.
constexpr int32_t Width = 320;
// The scenes place most shapes at absolute pixels, so a new size does not rescale them, and
// Harbour's clamp to 7 relies on 320 / 40 = 8 houses.
constexpr int32_t Height = 240;

struct RGB {
  double r, g, b;  // 0..255
};

// The clamp lets scenes pass a raw weight: Meadow's (cloud - 0.5) * 4 gives 1.2 at cloud 0.8 and
// yields plain b.
RGB Mix(RGB a, RGB b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

RGB Scale(RGB c, double f) { return {c.r * f, c.g * f, c.b * f}; }

// A small fixed generator, so the pictures never depend on the C library.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  double Next() {  // 0 <= value < 1
    // Unsigned wrap-around is the modulus; dropping the weak low 8 bits leaves 24, and dividing by
    // 2^24 keeps the result below 1.
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  uint32_t state_;
};

// Smooth value noise on a lattice, for clouds, grass and wood grain.
double Noise(double x, double y, uint32_t seed) {
  auto lattice = [seed](int32_t ix, int32_t iy) {
    uint32_t h = static_cast<uint32_t>(ix) * 374761393u + static_cast<uint32_t>(iy) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
  };
  // floor, not a cast, keeps tx and ty in 0..1 for negative input, which Fruit's sine offset
  // produces near the top row.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const double tx = x - fx, ty = y - fy;
  // Smoothstep has zero slope at both ends, so neighbouring cells join without creases: 0.25
  // becomes 0.15625.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
  const double bottom =
      lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Adds four layers, each twice as fine and half as strong, with its own seed. The weights sum to
// 0.9375, so the result never reaches 1 and thresholds such as 0.5 sit near the middle.
double Fractal(double x, double y, uint32_t seed) {
  double sum = 0, amplitude = 0.5;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * Noise(x, y, seed + static_cast<uint32_t>(octave));
    x *= 2;
    y *= 2;
    amplitude /= 2;
  }
  return sum;
}

// Rounds to 8 bits before widening, so 200.4 gives 200 * 257 = 51400; the clamp absorbs any
// overshoot from Scale.
uint16_t Channel(double v) {
  return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 255.0)) * 257);
}

void Save(const std::string& folder, const std::string& name,
          const std::function<RGB(int32_t, int32_t)>& pixel) {
  TFPMemoryImage image(Width, Height);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const RGB c = pixel(x, y);
      image.SetPixelColor(x, y, MakeFPColor(Channel(c.r), Channel(c.g), Channel(c.b)));
    }
  TFPWriterJPEG writer;
  writer.Quality = 85;
  SaveFileWith(image, folder + "/" + name, writer);
  std::printf("%s/%s\n", folder.c_str(), name.c_str());
}

// Evening sky over the sea: a warm gradient, the sun, its broken reflection.
RGB Sunset(int32_t x, int32_t y) {
  const double horizon = 150;
  const double sunX = 200, sunY = 128, sunR = 26;
  if (y < horizon) {
    RGB sky = y < 70 ? Mix({48, 40, 110}, {200, 90, 120}, y / 70.0)
                     : Mix({200, 90, 120}, {255, 170, 70}, (y - 70) / (horizon - 70));
    const double d = std::hypot(x - sunX, y - sunY);
    if (d < sunR) return Mix({255, 240, 180}, {255, 200, 90}, d / sunR);
    sky = Mix(sky, {255, 210, 120}, 0.6 * std::exp(-d / 40));
    const double cloud = Fractal(x / 60.0, y / 18.0, 7);
    if (y < 110 && cloud > 0.55) sky = Mix(sky, {120, 60, 110}, (cloud - 0.55) * 3);
    return sky;
  }
  const double depth = (y - horizon) / (Height - horizon);
  RGB sea = Mix({120, 70, 100}, {20, 30, 70}, depth);
  const double wave = std::sin(y * y * 0.05 + Noise(x / 12.0, y / 3.0, 3) * 6);
  // The reflection widens from 18 pixels either side at the horizon to nearly 58 at the bottom,
  // and the wave test breaks it into stripes.
  if (std::abs(x - sunX) < 18 + depth * 40 && wave > 0.2)
    sea = Mix(sea, {255, 190, 90}, 0.8 - depth * 0.5);
  return Scale(sea, 0.9 + 0.1 * wave);
}

// Rolling hills under a blue sky with a few clouds, scattered flowers.
RGB Meadow(int32_t x, int32_t y) {
  // The far ridge stays within 94..146 and the near one within 153..177, so they never cross and y
  // / hill1 never divides by zero.
  const double hill1 = 120 + 18 * std::sin(x / 45.0) + 8 * std::sin(x / 13.0 + 1);
  const double hill2 = 165 + 12 * std::sin(x / 30.0 + 2);
  if (y < hill1) {
    RGB sky = Mix({70, 130, 220}, {180, 215, 245}, y / hill1);
    const double cloud = Fractal(x / 50.0, y / 25.0, 11);
    if (cloud > 0.5) sky = Mix(sky, {250, 250, 250}, (cloud - 0.5) * 4);
    return sky;
  }
  const double grass = Fractal(x / 8.0, y / 3.0, 5);
  if (y < hill2) return Scale(Mix({60, 120, 40}, {120, 170, 60}, grass), 0.85 + 0.2 * grass);
  RGB near = Scale(Mix({40, 100, 30}, {150, 190, 70}, grass), 0.8 + 0.3 * grass);
  // Flowers: a sparse lattice of small discs, coloured by cell.
  const int32_t cx = x / 16, cy = y / 12;
  // Seeded by cell, so each pixel in it draws the same centre and colour. Centres stay 3 pixels
  // inside the 16 x 12 cell, more than the 2.6 radius, so no cell edge cuts a disc.
  Random cell(static_cast<uint32_t>(cx * 7919 + cy * 104729));
  const double fx = cx * 16 + 3 + cell.Next() * 10, fy = cy * 12 + 3 + cell.Next() * 6;
  const double pick = cell.Next();
  if (pick < 0.6 && std::hypot(x - fx, y - fy) < 2.6) {
    if (pick < 0.25) return {230, 40, 50};
    if (pick < 0.45) return {250, 220, 40};
    return {170, 90, 200};
  }
  return near;
}

// A row of painted houses by the water: flat colours and hard edges.
RGB Harbour(int32_t x, int32_t y) {
  static const RGB walls[] = {{200, 60, 50},  {240, 190, 60}, {60, 120, 170},
                              {230, 140, 90}, {120, 170, 110}, {210, 210, 200}};
  const int32_t house = x / 40;
  const int32_t roofTop = 40 + (house * 37 % 5) * 8;
  const int32_t wallTop = roofTop + 22;
  const int32_t quay = 175;
  // The gable opens by 20 columns over 22 rows: 11 rows below the peak, columns up to 10 from the
  // centre are roof.
  if (y < roofTop || (y < wallTop && std::abs((x % 40) - 20) > (y - roofTop) * 20 / 22))
    return Mix({150, 190, 230}, {220, 235, 245}, y / 120.0);
  if (y < wallTop) return Scale({150, 60, 40}, 0.8 + 0.2 * ((x / 3) % 2));
  if (y < quay) {
    const RGB wall = walls[house % 6];
    const int32_t wx = x % 40, wy = (y - wallTop) % 30;
    if (wx > 8 && wx < 18 && wy > 8 && wy < 22) return {40, 50, 70};
    if (wx > 24 && wx < 32 && wy > 8 && wy < 22) return {40, 50, 70};
    return Scale(wall, 0.92 + 0.08 * Noise(x / 4.0, y / 4.0, 2));
  }
  if (y < quay + 6) return {110, 105, 100};
  // Reflection: the wall colour above, darkened and rippled.
  const int32_t ripple = static_cast<int32_t>(4 * std::sin(y * 0.9) * Noise(x / 9.0, y / 2.0, 9));
  // At the right edge x + ripple can reach 320, index 8; the clamp holds it at the last house, 7.
  const RGB mirrored = walls[std::clamp((x + ripple) / 40, 0, 7) % 6];
  return Mix(Scale(mirrored, 0.55), {30, 60, 80}, 0.35 + (y - quay) / 150.0);
}

// Fruit on a wooden table: shaded spheres with highlights.
RGB Fruit(int32_t x, int32_t y) {
  struct Ball {
    double cx, cy, r;
    RGB colour;
  };
  static const Ball balls[] = {{80, 140, 50, {240, 140, 20}},   {170, 120, 42, {190, 30, 40}},
                               {250, 150, 38, {140, 190, 50}},  {130, 190, 28, {90, 40, 110}},
                               {200, 195, 24, {245, 215, 60}}};
  const double grain = Fractal(x / 80.0, y / 5.0 + std::sin(x / 40.0), 4);
  RGB result = y < 95 ? Mix({70, 60, 55}, {110, 95, 80}, y / 95.0)
                      : Scale(Mix({120, 75, 40}, {170, 115, 65}, grain), 0.8 + 0.4 * grain);
  // Later balls paint over earlier ones, and their shadows darken whatever is already there.
  for (const Ball& b : balls) {
    const double dx = (x - b.cx) / b.r, dy = (y - b.cy) / b.r;
    const double d2 = dx * dx + dy * dy;
    if (d2 < 1) {
      const double nz = std::sqrt(1 - d2);
      // The light direction, up and to the left, has length about 0.997, so light stays below 1
      // and the 24th power leaves a small highlight: 0.62 at the centre gives about 0.00001.
      const double light = std::max(0.0, (-0.5 * dx - 0.6 * dy + 0.62 * nz));
      const double highlight = std::pow(std::max(0.0, light), 24);
      result = Mix(Scale(b.colour, 0.25 + 0.85 * light), {255, 255, 245}, highlight);
    } else if (d2 < 1.3 && y > b.cy) {
      result = Scale(result, 0.7 + 0.3 * (d2 - 1) / 0.3);  // shadow on the table
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::string folder = argv[1];
    Save(folder, "sunset.jpg", Sunset);
    Save(folder, "meadow.jpg", Meadow);
    Save(folder, "harbour.jpg", Harbour);
    Save(folder, "fruit.jpg", Fruit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
