// The decode attempt and the row protocol between a reader that hands out
// rows and the load's row consumer.
#include "imagefiles/fpdecodeattempt.h"

#include <exception>
#include <string>
#include <vector>

TDecodeAttempt::TDecodeAttempt(TFPCustomImageReader& reader, const TImageHandlersManager& registry,
                               const TLoadOptions& options)
    : FReader(reader), FOptions(options) {
  reader.SetMaxImagePixels(options.MaxImagePixels > 0 ? options.MaxImagePixels
                                                      : registry.MaxImagePixels());
}

void TDecodeAttempt::Read(TStream& stream, TFPCustomImage& image) {
  Run(stream, [&] { FReader.ReadImage(&stream, image); });
}

void TDecodeAttempt::DecodeBody(TStream& stream, TFPCustomImage& image) {
  Run(stream, [&] {
    TFPCustomImageReader::Binding binding(FReader, &stream, &image);
    FReader.DecodeBody(stream, image);
  });
}

// Passes rows on and notes whether a row pass began.
class TDecodeAttempt::TWatchedConsumer : public fprows::TRowSink {
 public:
  explicit TWatchedConsumer(fprows::TRowSink& consumer) : FConsumer(consumer) {}
  void Begin(int32_t width, int32_t height) override {
    Begun = true;
    FConsumer.Begin(width, height);
  }
  void PutRow(int32_t y, const TFPColor* row) override { FConsumer.PutRow(y, row); }
  void End() override { FConsumer.End(); }
  bool Begun = false;

 private:
  fprows::TRowSink& FConsumer;
};

// Only a decode that succeeds passes its warnings on: a failed
// candidate's complaints are not the picture's.
template <class Decode>
void TDecodeAttempt::Run(TStream& stream, Decode decode) {
  if (!FOptions.Warnings) {
    RunStreamed(stream, decode);
    return;
  }
  std::vector<std::string> warnings;
  FReader.SetWarnings(&warnings);
  try {
    RunStreamed(stream, decode);
  } catch (...) {
    FReader.SetWarnings(nullptr);
    throw;
  }
  FReader.SetWarnings(nullptr);
  FOptions.Warnings->insert(FOptions.Warnings->end(), warnings.begin(), warnings.end());
}

template <class Decode>
void TDecodeAttempt::RunStreamed(TStream& stream, Decode decode) {
  if (!FOptions.RowConsumer || !FReader.HandsOutRows()) {
    decode();
    return;
  }
  TWatchedConsumer watched(*FOptions.RowConsumer);
  const int64_t start = stream.Position();
  FReader.SetRowConsumer(&watched);
  try {
    decode();
  } catch (...) {
    FReader.SetRowConsumer(nullptr);
    if (!watched.Begun) throw;
    // The rows went to the consumer only, yet the image must end as a
    // plain failed decode leaves it (size set, the rows reached), since a
    // later candidate goes on with it. Decoding is deterministic, so the
    // same data fails the same way again; the first failure is raised.
    const std::exception_ptr first = std::current_exception();
    try {
      stream.SetPosition(start);
      decode();
    } catch (...) {
    }
    std::rethrow_exception(first);
  }
  FReader.SetRowConsumer(nullptr);
}
