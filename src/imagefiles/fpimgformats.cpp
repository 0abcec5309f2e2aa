// The format registry, the decoder and encoder bases and the load/save
// operations. Loading tries the candidate decoders from the most recently
// registered down and wraps their failures in the table's texts; saving
// encodes into memory and replaces the target file only with complete
// output, so a failed save leaves an existing file as it was.
#include "imagefiles/fpimgformats.h"

#include <climits>
#include <filesystem>
#include <new>

#include "imagefiles/common/filereplace.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLowerText(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool SameTypeName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The extension after the last "." that comes after any "/", "\" or ":";
// empty when there is none.
std::string FileExtension(const std::string& fileName) {
  for (size_t i = fileName.size(); i > 0; --i) {
    const char c = fileName[i - 1];
    if (c == '.') return fileName.substr(i);
    if (c == '/' || c == '\\' || c == ':') break;
  }
  return std::string();
}

// A record without classes: the name as given, the extensions lower-cased,
// the first extension as given.
std::unique_ptr<TIHData> NewRecord(const std::string& typeName, const std::string& extensions) {
  auto data = std::make_unique<TIHData>();
  data->FormatName = typeName;
  data->ExtensionList = AsciiLowerText(extensions);
  data->FirstExtension = extensions.substr(0, extensions.find(';'));
  return data;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry

void TImageHandlersManager::RegisterReader(const std::string& typeName,
                                           const std::string& extensions,
                                           TFPCustomImageReaderClass readerClass) {
  if (TIHData* existing = FindFormat(typeName)) {
    if (existing->ReaderClass)
      throw FPImageException::CreateFmt(StrTypeReaderAlreadyExist, typeName);
    existing->ReaderClass = std::move(readerClass);
    return;
  }
  std::unique_ptr<TIHData> data = NewRecord(typeName, extensions);
  data->ReaderClass = std::move(readerClass);
  FList.push_back(std::move(data));
}

void TImageHandlersManager::RegisterExtraReader(const std::string& typeName,
                                                const std::string& extensions,
                                                TFPCustomImageReaderClass readerClass) {
  std::unique_ptr<TIHData> data = NewRecord(typeName, extensions);
  data->ReaderClass = std::move(readerClass);
  FExtras.push_back(std::move(data));
}

void TImageHandlersManager::RegisterWriter(const std::string& typeName,
                                           const std::string& extensions,
                                           TFPCustomImageWriterClass writerClass) {
  if (TIHData* existing = FindFormat(typeName)) {
    if (existing->WriterClass)
      throw FPImageException::CreateFmt(StrTypeWriterAlreadyExist, typeName);
    existing->WriterClass = std::move(writerClass);
    return;
  }
  std::unique_ptr<TIHData> data = NewRecord(typeName, extensions);
  data->WriterClass = std::move(writerClass);
  FList.push_back(std::move(data));
}

TIHData* TImageHandlersManager::FindFormat(const std::string& typeName) const {
  for (size_t i = FList.size(); i > 0; --i)
    if (SameTypeName(FList[i - 1]->FormatName, typeName)) return FList[i - 1].get();
  return nullptr;
}

TFPCustomImageReaderClass TImageHandlersManager::ReaderOf(const std::string& typeName) const {
  const TIHData* data = FindFormat(typeName);
  return data ? data->ReaderClass : TFPCustomImageReaderClass();
}

TFPCustomImageWriterClass TImageHandlersManager::WriterOf(const std::string& typeName) const {
  const TIHData* data = FindFormat(typeName);
  return data ? data->WriterClass : TFPCustomImageWriterClass();
}

TIHData* TImageHandlersManager::FormatAt(int32_t index) const {
  if (index < 0 || index >= FormatCount()) return nullptr;
  return FList[static_cast<size_t>(index)].get();
}

TIHData* TImageHandlersManager::ExtraAt(int32_t index) const {
  if (index < 0 || index >= ExtraCount()) return nullptr;
  return FExtras[static_cast<size_t>(index)].get();
}

TImageHandlersManager& FormatRegistry() {
  static TImageHandlersManager registry;
  static const bool filled = (RegisterImageFormats(registry), true);
  (void)filled;
  return registry;
}

// ---------------------------------------------------------------------------
// Handlers

void TFPCustomImageHandler::ReportProgress(TFPImgProgressStage stage, uint8_t percent,
                                           bool redraw, const TRect& rect,
                                           const std::string& message, bool& continueRunning) {
  if (ProgressEvent)
    ProgressEvent(this, stage, percent, redraw, rect, message, continueRunning);
  else if (FImage)
    FImage->Progress(this, stage, percent, redraw, rect, message, continueRunning);
}

TFPCustomImageReader::TFPCustomImageReader() : FallbackImageClass(TFPMemoryImage::Class()) {}

TFPCustomImage& TFPCustomImageReader::ReadImage(TStream* stream, TFPCustomImage& image) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  Binding binding(*this, stream, &image);
  if (image.PaletteMode()) image.Palette()->ClearEntries();
  if (!Accepts(stream)) throw FPImageException(SWrongImageFormat);
  DecodeBody(*stream, image);
  return image;
}

std::unique_ptr<TFPCustomImage> TFPCustomImageReader::ReadImage(TStream* stream) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  std::unique_ptr<TFPCustomImage> image = FallbackImageClass(0, 0);
  ReadImage(stream, *image);
  return image;
}

bool TFPCustomImageReader::Accepts(TStream* stream) {
  if (!stream) throw FPImageException::Create(StrNoStream);
  // Keep the stream recorded while Detect runs; restore what was there.
  TStream* const before = FStream;
  FStream = stream;
  try {
    const bool accepted = Detect(*stream);
    FStream = before;
    return accepted;
  } catch (...) {
    FStream = before;
    throw;
  }
}

int64_t TFPCustomImageReader::MaxImagePixels() const {
  return FMaxImagePixels > 0 ? FMaxImagePixels : FormatRegistry().MaxImagePixels();
}

void TFPCustomImageReader::CheckImageSize(int64_t width, int64_t height) const {
  const int64_t limit = MaxImagePixels();
  int64_t pixels = 0;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      __builtin_mul_overflow(width, height, &pixels) || pixels > limit) {
    throw FPImageException("Image size " + std::to_string(width) + " x " +
                           std::to_string(height) + " is not supported (limit " +
                           std::to_string(limit) + " pixels)");
  }
}

void TFPCustomImageWriter::WriteImage(TStream* stream, TFPCustomImage* image) {
  if (!image) throw FPImageException::Create(StrNoImageToWrite);
  if (!stream) throw FPImageException::Create(StrNoStream);
  Binding binding(*this, stream, image);
  stream->SetPosition(0);
  stream->SetSize(0);
  InternalWrite(*stream, *image);
}

std::string TFPCustomImageWriter::UnwritableSizeText(const TFPCustomImage& image,
                                                     const std::string& format) {
  return "Cannot write an image of " + std::to_string(image.Width()) + " x " +
         std::to_string(image.Height()) + " pixels as " + format;
}

// ---------------------------------------------------------------------------
// Image operations

// One decoder's attempt at the image, with the load's options applied: the
// pixel limit, and the row consumer for a reader that hands out rows.
class TDecodeAttempt {
 public:
  TDecodeAttempt(TFPCustomImageReader& reader, const TImageHandlersManager& registry,
                 const TLoadOptions& options)
      : FReader(reader), FOptions(options) {
    reader.SetMaxImagePixels(options.MaxImagePixels > 0 ? options.MaxImagePixels
                                                        : registry.MaxImagePixels());
  }

  // ReadImage: content test, then the body.
  void Read(TStream& stream, TFPCustomImage& image) {
    Run(stream, [&] { FReader.ReadImage(&stream, image); });
  }
  // The body alone, from where the reader's content test left the stream.
  void DecodeBody(TStream& stream, TFPCustomImage& image) {
    Run(stream, [&] {
      TFPCustomImageReader::Binding binding(FReader, &stream, &image);
      FReader.DecodeBody(stream, image);
    });
  }

 private:
  // Passes rows on and notes whether a row pass began.
  class TWatchedConsumer : public fprows::TRowSink {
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
  void Run(TStream& stream, Decode decode) {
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
  void RunStreamed(TStream& stream, Decode decode) {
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

  TFPCustomImageReader& FReader;
  const TLoadOptions& FOptions;
};

namespace {

// The message a failed load passes on. A decoder that ran out of memory
// says so in words rather than with the library's type name.
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return SOutOfMemory;
  return e.what();
}

// The registry's extra readers on the stream from its start, in order, each
// only when its content test passes; true when one decoded it. A reader
// that recognised the content and failed has the last word: its failure is
// raised when no later one succeeds. False when none recognised it.
bool LoadWithExtraReaders(TFPCustomImage& image, TStream& stream,
                          const TImageHandlersManager& registry, const TLoadOptions& options) {
  bool failed = false;
  std::string lastFailure;
  for (int32_t i = 0; i < registry.ExtraCount(); ++i) {
    const TIHData* data = registry.ExtraAt(i);
    if (!data->ReaderClass) continue;
    std::unique_ptr<TFPCustomImageReader> reader = data->ReaderClass();
    TDecodeAttempt attempt(*reader, registry, options);
    stream.SetPosition(0);
    bool recognised = false;
    try {
      recognised = reader->Accepts(&stream);
    } catch (const std::bad_alloc&) {
      throw FPImageException::CreateFmt(StrReadWithError, SOutOfMemory);
    } catch (const std::exception&) {
      // A content test that cannot even read its signature does not know
      // the file.
    }
    if (!recognised) continue;
    try {
      // ReadImage's steps after a content test that passed, without
      // testing the content a second time.
      if (image.PaletteMode()) image.Palette()->ClearEntries();
      attempt.DecodeBody(stream, image);
      return true;
    } catch (const std::exception& e) {
      failed = true;
      lastFailure = FailureText(e);
    }
  }
  if (failed) throw FPImageException::CreateFmt(StrReadWithError, lastFailure);
  return false;
}

// Whether a record's decoder is a candidate for a name's extension key
// (the extension and ";"): a plain substring test, so "peg" matches JPEG.
bool RecordTakes(const TIHData& data, const std::string& key) {
  return data.ReaderClass && (data.ExtensionList + ";").find(key) != std::string::npos;
}

// Whether some record with a decoder takes the name's extension.
bool AnyRecordTakes(const std::string& key, const TImageHandlersManager& registry) {
  for (int32_t i = registry.FormatCount() - 1; i >= 0; --i)
    if (RecordTakes(*registry.FormatAt(i), key)) return true;
  return false;
}

std::string ExtensionKey(const std::string& name) {
  return AsciiLowerText(FileExtension(name)) + ";";
}

}  // namespace

void LoadFile(TFPCustomImage& image, const std::string& fileName) {
  LoadFile(image, fileName, FormatRegistry());
}

void LoadFile(TFPCustomImage& image, const std::string& fileName,
              const TImageHandlersManager& registry, const TLoadOptions& options) {
  std::unique_ptr<TStream> stream = OpenFileForLoading(fileName, registry);
  LoadNamedStream(image, *stream, fileName, registry, options);
}

std::unique_ptr<TStream> OpenFileForLoading(const std::string& fileName,
                                            const TImageHandlersManager& registry) {
  // Content detection opens the file as it is and lets the stream layer's
  // error through.
  if (!AnyRecordTakes(ExtensionKey(fileName), registry))
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  // A decoder chosen by extension opens the file through LoadFileWith,
  // whose failure counts as that decoder's; no decoder can read a file that
  // cannot be opened, so the first such failure is the load's.
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
      throw FPImageException::CreateFmt(StrFileNotFound, fileName);
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  } catch (const std::exception& e) {
    throw FPImageException::CreateFmt(StrReadWithError, FailureText(e));
  }
}

void LoadNamedStream(TFPCustomImage& image, TStream& stream, const std::string& name,
                     const TImageHandlersManager& registry, const TLoadOptions& options) {
  const std::string key = ExtensionKey(name);
  bool tried = false;
  std::string lastFailure;
  for (int32_t i = registry.FormatCount() - 1; i >= 0; --i) {
    const TIHData* data = registry.FormatAt(i);
    if (!RecordTakes(*data, key)) continue;
    tried = true;
    try {
      std::unique_ptr<TFPCustomImageReader> reader = data->ReaderClass();
      stream.SetPosition(0);
      TDecodeAttempt(*reader, registry, options).Read(stream, image);
      // A decoder that reads the file wins, whatever earlier candidates said.
      return;
    } catch (const std::exception& e) {
      lastFailure = FailureText(e);
    }
  }
  if (tried) {
    const FPImageException failure = FPImageException::CreateFmt(StrReadWithError, lastFailure);
    if (LoadWithExtraReaders(image, stream, registry, options)) return;
    throw failure;
  }
  // Content detection tries the extra readers itself.
  LoadStream(image, stream, registry, options);
}

void LoadFileWith(TFPCustomImage& image, const std::string& fileName,
                  TFPCustomImageReader& reader) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec))
    throw FPImageException::CreateFmt(StrFileNotFound, fileName);
  TFileStream stream(fileName, TFileMode::fmOpenRead);
  LoadStreamWith(image, stream, reader);
}

void LoadStream(TFPCustomImage& image, TStream& stream) {
  LoadStream(image, stream, FormatRegistry());
}

void LoadStream(TFPCustomImage& image, TStream& stream, const TImageHandlersManager& registry,
                const TLoadOptions& options) {
  try {
    LoadStreamThroughRecords(image, stream, registry, options);
  } catch (const std::exception&) {
    if (LoadWithExtraReaders(image, stream, registry, options)) return;
    throw;
  }
}

void LoadStreamThroughRecords(TFPCustomImage& image, TStream& stream,
                              const TImageHandlersManager& registry,
                              const TLoadOptions& options) {
  bool decoded = false;
  bool failed = false;
  std::string lastFailure;
  try {
    for (int32_t i = registry.FormatCount() - 1; i >= 0 && !decoded; --i) {
      const TIHData* data = registry.FormatAt(i);
      if (!data->ReaderClass) continue;
      std::unique_ptr<TFPCustomImageReader> reader = data->ReaderClass();
      TDecodeAttempt attempt(*reader, registry, options);
      if (reader->Accepts(&stream)) {
        try {
          attempt.DecodeBody(stream, image);
          decoded = true;
        } catch (const std::exception& e) {
          failed = true;
          lastFailure = FailureText(e);
        }
      }
      stream.SetPosition(0);
    }
  } catch (const std::exception& e) {
    throw FPImageException::CreateFmt(StrCantDetermineType, FailureText(e));
  }
  if (decoded) return;
  if (!failed) throw FPImageException::Create(StrNoCorrectReaderFound);
  throw FPImageException::CreateFmt(StrReadWithError, lastFailure);
}

void LoadStreamWith(TFPCustomImage& image, TStream& stream, TFPCustomImageReader& reader) {
  reader.ReadImage(&stream, image);
}

void SaveStreamWith(TFPCustomImage& image, TStream& stream, TFPCustomImageWriter& writer) {
  writer.WriteImage(&stream, &image);
}

void SaveFileWith(TFPCustomImage& image, const std::string& fileName,
                  TFPCustomImageWriter& writer) {
  // Encode first: an encoder failure must not touch the target.
  TMemoryStream encoded;
  SaveStreamWith(image, encoded, writer);
  SaveBytesToFile(fileName, encoded.Bytes());
}
