// The format registry and the common bases of all decoders and encoders,
// with the image operations that load and save through them (LoadFile,
// LoadStream, SaveFileWith, ...). Decoders refuse declared image sizes above
// the registry's pixel limit before anything is allocated; a failed save
// never destroys an existing file (the new bytes replace it only once
// complete).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/fpimage.h"
#include "image/rowaccess.h"
#include "imagefiles/common/fpstreams.h"

class TFPCustomImageReader;
class TFPCustomImageWriter;

// Class references: make a fresh decoder or encoder. An empty function means
// "none".
using TFPCustomImageReaderClass = std::function<std::unique_ptr<TFPCustomImageReader>()>;
using TFPCustomImageWriterClass = std::function<std::unique_ptr<TFPCustomImageWriter>()>;

template <class T>
TFPCustomImageReaderClass ReaderClassOf() {
  return []() -> std::unique_ptr<TFPCustomImageReader> { return std::make_unique<T>(); };
}
template <class T>
TFPCustomImageWriterClass WriterClassOf() {
  return []() -> std::unique_ptr<TFPCustomImageWriter> { return std::make_unique<T>(); };
}

// ---------------------------------------------------------------------------
// Registry

// One registered format.
struct TIHData {
  std::string ExtensionList;   // lower-cased, ";"-separated, no dots
  std::string FormatName;      // as registered
  std::string FirstExtension;  // text before the first ";" as registered
  TFPCustomImageReaderClass ReaderClass;
  TFPCustomImageWriterClass WriterClass;
};

class TImageHandlersManager {
 public:
  // Default for MaxImagePixels(): 16384 x 16384.
  static constexpr int64_t DefaultMaxImagePixels = int64_t{16384} * 16384;

  TImageHandlersManager() = default;
  TImageHandlersManager(const TImageHandlersManager&) = delete;
  TImageHandlersManager& operator=(const TImageHandlersManager&) = delete;

  void RegisterReader(const std::string& typeName, const std::string& extensions,
                      TFPCustomImageReaderClass readerClass);
  void RegisterWriter(const std::string& typeName, const std::string& extensions,
                      TFPCustomImageWriterClass writerClass);

  // ASCII case-insensitive, searching from the last record; null if absent.
  TIHData* FindFormat(const std::string& typeName) const;
  TFPCustomImageReaderClass ReaderOf(const std::string& typeName) const;
  TFPCustomImageWriterClass WriterOf(const std::string& typeName) const;

  int32_t FormatCount() const { return static_cast<int32_t>(FList.size()); }
  // Null when index is out of range.
  TIHData* FormatAt(int32_t index) const;

  // Extra decoders: kept apart from the records above, so they change no
  // record index, extension match or content-detection order. LoadFile and
  // LoadStream given this registry try them, in registration order and by
  // content only, when loading through the records has failed (see there).
  // The process-wide registry has none.
  void RegisterExtraReader(const std::string& typeName, const std::string& extensions,
                           TFPCustomImageReaderClass readerClass);
  int32_t ExtraCount() const { return static_cast<int32_t>(FExtras.size()); }
  // Null when index is out of range.
  TIHData* ExtraAt(int32_t index) const;
  // Whether an extra reader that recognised a file and failed has the last
  // word (true, the default: the CLI names the photo library's complaint),
  // or the records' failure stands (the window, whose messages for files it
  // cannot read stay those of its ten formats).
  bool ExtraFailuresReported() const { return FExtraFailuresReported; }
  void SetExtraFailuresReported(bool value) { FExtraFailuresReported = value; }

  // Largest width x height a decoder may declare (see
  // TFPCustomImageReader::CheckImageSize).
  int64_t MaxImagePixels() const { return FMaxImagePixels; }
  void SetMaxImagePixels(int64_t pixels) { FMaxImagePixels = pixels; }

 private:
  std::vector<std::unique_ptr<TIHData>> FList;
  std::vector<std::unique_ptr<TIHData>> FExtras;
  int64_t FMaxImagePixels = DefaultMaxImagePixels;
  bool FExtraFailuresReported = true;
};

// The process-wide registry, filled with every format on first use.
TImageHandlersManager& FormatRegistry();

// Adds the program's formats to a registry in their fixed order (defined in
// fpformatlist.cpp; FormatRegistry() calls it once).
void RegisterImageFormats(TImageHandlersManager& registry);

// Adds the decoders of today's photo formats (WebP; HEIF and AVIF) to a
// registry as extra readers (defined in fpextraformats.cpp).
void RegisterExtraImageFormats(TImageHandlersManager& registry);

// A registry of its own for front ends that read more than the fixed
// formats: RegisterImageFormats, then RegisterExtraImageFormats.
std::unique_ptr<TImageHandlersManager> NewRegistryWithExtraFormats();

// ---------------------------------------------------------------------------
// Handler bases

class TFPCustomImageHandler {
 public:
  TFPCustomImageHandler() = default;
  virtual ~TFPCustomImageHandler() = default;
  TFPCustomImageHandler(const TFPCustomImageHandler&) = delete;
  TFPCustomImageHandler& operator=(const TFPCustomImageHandler&) = delete;

  // Called with this handler as sender; when unset, reports go to the image
  // being processed (its Progress), if any.
  TFPImgProgressEvent ProgressEvent;

  virtual void ReportProgress(TFPImgProgressStage stage, uint8_t percent, bool redraw,
                              const TRect& rect, const std::string& message,
                              bool& continueRunning);

  // The stream and image of the read or write in progress (null otherwise).
  TStream* TheStream() const { return FStream; }
  TFPCustomImage* TheImage() const { return FImage; }

 protected:
  TStream* FStream = nullptr;
  TFPCustomImage* FImage = nullptr;

  // Records a stream and image for the duration of one read or write.
  class Binding {
   public:
    Binding(TFPCustomImageHandler& handler, TStream* stream, TFPCustomImage* image)
        : FHandler(handler) {
      FHandler.FStream = stream;
      FHandler.FImage = image;
    }
    ~Binding() {
      FHandler.FStream = nullptr;
      FHandler.FImage = nullptr;
    }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    TFPCustomImageHandler& FHandler;
  };
};

// How decoders fail. Every failure is an exception; which class and text is
// fixed per case:
// - the message table's texts (Invalid ... index, No palette available, ...)
//   and the size gate raise FPImageException;
// - PNG's own texts raise PNGImageException; a zlib failure inside a PNG is
//   passed on as the ZlibException the zlib wrapper raised;
// - JPEG, TIFF, GIF and Netpbm texts raise the common base class,
//   std::runtime_error (TIFF maps zlib failures to its own texts);
// - a read past the end of the data raises the stream layer's
//   StreamException "Stream read error", unless the format names its own text
//   for a shortage, which the decoder then checks for first;
// - checked size arithmetic that overflows, and decoder failures no format
//   names a text for, raise FPImageException with a message of ours that
//   quotes the offending numbers.
// No library's own exception type or text leaves a decoder otherwise.
class TFPCustomImageReader : public TFPCustomImageHandler {
 public:
  TFPCustomImageReader();

  // Makes the image ReadImage(stream) returns; TFPMemoryImage by default.
  TFPCustomImageClass FallbackImageClass;

  // Fills image from stream: empties its palette if it has one, runs the
  // content test ("Wrong image format"), then DecodeBody from where the test
  // left the stream. A null stream raises "No stream to write to".
  TFPCustomImage& ReadImage(TStream* stream, TFPCustomImage& image);
  // The same into a new 0 x 0 image of FallbackImageClass.
  std::unique_ptr<TFPCustomImage> ReadImage(TStream* stream);

  // Content test; leaves the stream where Detect left it.
  bool Accepts(TStream* stream);

  // The pixel limit CheckImageSize applies: the one set here, else that of
  // the process-wide registry. LoadFile and LoadStream given a registry set
  // it from that registry on every decoder they make.
  int64_t MaxImagePixels() const;
  void SetMaxImagePixels(int64_t pixels) { FMaxImagePixels = pixels; }

  virtual void DecodeBody(TStream& stream, TFPCustomImage& image) = 0;
  virtual bool Detect(TStream& stream) = 0;

  // A reader that can hand its rows out while it decodes says so here; the
  // loader then gives it the caller's row consumer (TLoadOptions) and the
  // rows go there instead of into the image.
  virtual bool HandsOutRows() const { return false; }
  // The consumer of the decode in progress (not owned), or null: then the
  // reader fills the image as usual. Set by the loader around one decode.
  fprows::TRowSink* RowConsumer() const { return FRowConsumer; }
  void SetRowConsumer(fprows::TRowSink* consumer) { FRowConsumer = consumer; }
  // Where a reader that recovers from damage notes what it recovered from
  // (not owned), or null. Set by the loader around one decode.
  std::vector<std::string>* Warnings() const { return FWarnings; }
  void SetWarnings(std::vector<std::string>* warnings) { FWarnings = warnings; }

 protected:
  // Every decoder calls this with the declared size after reading its
  // header and before sizing the image. Refuses non-positive sizes, sizes
  // beyond 32 bits and more than MaxImagePixels() pixels with an
  // FPImageException naming the size.
  void CheckImageSize(int64_t width, int64_t height) const;

 private:
  int64_t FMaxImagePixels = 0;  // 0: the process-wide registry's limit
  fprows::TRowSink* FRowConsumer = nullptr;
  std::vector<std::string>* FWarnings = nullptr;

  friend class TDecodeAttempt;
};

class TFPCustomImageWriter : public TFPCustomImageHandler {
 public:
  TFPCustomImageWriter() = default;

  // Rewinds and truncates the stream, then InternalWrite. A null image
  // raises "No image to write", a null stream "No stream to write to".
  void WriteImage(TStream* stream, TFPCustomImage* image);

  virtual void InternalWrite(TStream& stream, TFPCustomImage& image) = 0;

 protected:
  // The refusal text of an encoder whose format cannot hold the image's size
  // (no pixels, or beyond the format's limits).
  static std::string UnwritableSizeText(const TFPCustomImage& image, const std::string& format);
};

// The text of a "Wrong image format" refusal by ReadImage.
inline constexpr const char* SWrongImageFormat = "Wrong image format";

// ---------------------------------------------------------------------------
// Image operations (free functions so the image model does not depend on
// this layer). All failures are exceptions.

// How a load hands over its result. The default fills the image.
struct TLoadOptions {
  // Largest width x height a decoder may declare; 0 takes the registry's.
  int64_t MaxImagePixels = 0;
  // When set, a reader that hands out rows (HandsOutRows) gives them to
  // this consumer as it decodes and leaves the image untouched; every other
  // reader fills the image as usual, so the caller tells the two apart by
  // the consumer's state. A streamed decode that fails after its first row
  // pass is decoded once more into the image, so that the next candidate
  // finds the image as a plain failed decode leaves it. Not owned.
  fprows::TRowSink* RowConsumer = nullptr;
  // When set, a reader that recovers from damage (libjpeg's premature end
  // of data and corrupt data) appends one line saying what it recovered
  // from; the picture still loads as before. Not owned.
  std::vector<std::string>* Warnings = nullptr;
};

// Chooses decoders by extension, else by content. The registry overloads
// serve tools and tests with a table of their own; its MaxImagePixels()
// gates the sizes the decoders may declare unless the options set a limit.
// When loading through the registry's records fails and it has extra
// readers, each extra reader whose content test passes on the file (or
// stream, from its start) decodes it in turn until one succeeds. When one
// recognised the content and failed, the last such failure is raised (as
// "Error while reading stream: ..."); when none recognised it, the
// records' exception is raised unchanged.
void LoadFile(TFPCustomImage& image, const std::string& fileName);
void LoadFile(TFPCustomImage& image, const std::string& fileName,
              const TImageHandlersManager& registry, const TLoadOptions& options = {});
void LoadFileWith(TFPCustomImage& image, const std::string& fileName,
                  TFPCustomImageReader& reader);
// LoadFile on an open stream: `name` chooses the candidates by its
// extension exactly as a file name does (each candidate reads the stream
// from its start); without a matching record, content detection.
void LoadNamedStream(TFPCustomImage& image, TStream& stream, const std::string& name,
                     const TImageHandlersManager& registry, const TLoadOptions& options = {});
// Opens a file for LoadNamedStream with LoadFile's errors: a name that some
// record's extension matches must be an existing regular file (else "Error
// while reading stream: File ... does not exist"); any other name is opened
// as it is and fails with the stream layer's own error.
std::unique_ptr<TStream> OpenFileForLoading(const std::string& fileName,
                                            const TImageHandlersManager& registry);
// The same for a name its caller has just found to be a regular file (a
// run's skip test): opened without testing it again.
std::unique_ptr<TStream> OpenRegularFileForLoading(const std::string& fileName,
                                                   const TImageHandlersManager& registry);
// Chooses the decoder by content.
void LoadStream(TFPCustomImage& image, TStream& stream);
void LoadStream(TFPCustomImage& image, TStream& stream, const TImageHandlersManager& registry,
                const TLoadOptions& options = {});
void LoadStreamWith(TFPCustomImage& image, TStream& stream, TFPCustomImageReader& reader);
// Content detection over the registry's records alone, without its extra
// readers (LoadStream is this, then the extra readers on failure).
void LoadStreamThroughRecords(TFPCustomImage& image, TStream& stream,
                              const TImageHandlersManager& registry,
                              const TLoadOptions& options = {});

// Creates or replaces the file. The image is encoded into memory first and
// the file is replaced only by complete output: when encoding or writing
// fails, an existing file keeps its old contents.
void SaveFileWith(TFPCustomImage& image, const std::string& fileName,
                  TFPCustomImageWriter& writer);
void SaveStreamWith(TFPCustomImage& image, TStream& stream, TFPCustomImageWriter& writer);
