// Separable resampling of a whole image into a rectangle of a canvas. Each
// axis gets a weight table (area coverage when shrinking, two kernel taps
// when enlarging, weights kept as floats); source rows are filtered
// horizontally into a sliding buffer of 16-bit colours, destination rows
// vertically from it. Every term is rounded half to even and the sum clamped
// to 65535. Empty sizes draw nothing; pixels outside the canvas are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/fpimage.h"
#include "image/rowaccess.h"

class TFPCustomCanvas;

// The whole-row passes use AVX2 where the processor has it, else SSE2;
// both give the same pixels. Tests and benchmarks switch AVX2 off to reach
// the SSE2 code on any machine. Not for use while another thread scales.
void SetResamplerAvx2Disabled(bool disabled);
bool ResamplerAvx2Disabled();

// Weights of one axis: for destination index i, weight k applies to source
// index StartIndex[i] + k.
struct TFPWeightTable {
  int32_t TapCount = 0;
  std::vector<int32_t> StartIndex;  // one per destination index
  std::vector<float> Weights;       // TapCount per destination index

  int32_t Count() const { return static_cast<int32_t>(StartIndex.size()); }
  float Weight(int32_t i, int32_t k) const {
    return Weights[static_cast<size_t>(i) * static_cast<size_t>(TapCount) +
                   static_cast<size_t>(k)];
  }
};

class TFPCustomInterpolation {
 public:
  virtual ~TFPCustomInterpolation() = default;
  TFPCustomInterpolation(const TFPCustomInterpolation&) = delete;
  TFPCustomInterpolation& operator=(const TFPCustomInterpolation&) = delete;

  // Remembers both; owns neither.
  virtual void Attach(const TFPCustomImage& source, TFPCustomCanvas& canvas);
  // Draws the whole attached source into the width x height rectangle whose
  // top-left corner is (x, y) on the attached canvas.
  virtual void Execute(int32_t x, int32_t y, int32_t width, int32_t height) = 0;

  TFPCustomCanvas* Canvas() const { return FCanvas; }
  const TFPCustomImage* Image() const { return FImage; }

 protected:
  TFPCustomInterpolation() = default;

 private:
  TFPCustomCanvas* FCanvas = nullptr;
  const TFPCustomImage* FImage = nullptr;
};

// Identity kernel of radius 1: enlarging interpolates linearly.
class TFPBaseInterpolation : public TFPCustomInterpolation {
 public:
  TFPBaseInterpolation() = default;

  void Execute(int32_t x, int32_t y, int32_t width, int32_t height) override;

  virtual double Kernel(double t) const;
  virtual double KernelRadius() const;

  // The table for scaling oldSize pixels to newSize pixels along one axis;
  // empty (no entries, TapCount 0) when either size is below 1.
  TFPWeightTable BuildWeightTable(int32_t oldSize, int32_t newSize) const;

 private:
  // Execute for a source whose store can be read directly: whole-row
  // passes with the same terms, giving the same pixels.
  void ExecuteRows(const TFPColor* store, int32_t x, int32_t y, int32_t width,
                   const TFPWeightTable& hor, const TFPWeightTable& ver);
};

// Mitchell-Netravali cubic with B = C = 1/3, radius 2.
class TMitchelInterpolation : public TFPBaseInterpolation {
 public:
  double Kernel(double t) const override;
  double KernelRadius() const override;
};

// Scales a picture whose rows arrive top to bottom (from a decoder) into the
// whole of `target`, giving the pixels DrawScaled(0, 0, target's Width,
// target's Height, picture) gives with `filter` on an image canvas of the
// target, without the picture ever being held: only the rows of one
// vertical window are kept. A new Begin (the next pass of a progressive
// decode) starts over; Complete() tells whether a whole picture went
// through and its decode ended well.
class TFPScalingRowSink : public fprows::TRowSink {
 public:
  TFPScalingRowSink(TFPMemoryImage& target, const TFPBaseInterpolation& filter);
  ~TFPScalingRowSink() override;
  TFPScalingRowSink(const TFPScalingRowSink&) = delete;
  TFPScalingRowSink& operator=(const TFPScalingRowSink&) = delete;

  void Begin(int32_t width, int32_t height) override;
  void PutRow(int32_t y, const TFPColor* row) override;
  void End() override;

  bool Complete() const { return FComplete; }
  // The size of the picture of the last Begin.
  int32_t SourceWidth() const { return FSourceWidth; }
  int32_t SourceHeight() const { return FSourceHeight; }

 private:
  struct TState;
  TFPMemoryImage& FTarget;
  const TFPBaseInterpolation& FFilter;
  std::unique_ptr<TState> FState;
  int32_t FSourceWidth = 0;
  int32_t FSourceHeight = 0;
  bool FComplete = false;
};
