// Loading: the candidates a name's extension picks, from the most recently
// registered down, else content detection, then the registry's extra
// readers; their failures are wrapped in the message table's texts.
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "imagefiles/fpdecodeattempt.h"
#include "imagefiles/fpextensionmatch.h"
#include "imagefiles/fpimgformats.h"

namespace {

using fpformats::ExtensionKey;
using fpformats::RecordTakes;

// The message a failed load passes on. A decoder that ran out of memory
// says so in words rather than with the library's type name.
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return SOutOfMemory;
  return e.what();
}

// The registry's extra readers on the stream from its start, in order, each
// only when its content test passes; true when one decoded it. A reader
// that recognised the content and failed has the last word: its failure is
// raised when no later one succeeds, unless the registry leaves the last
// word to its records. False when none recognised it.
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
  if (failed && registry.ExtraFailuresReported())
    throw FPImageException::CreateFmt(StrReadWithError, lastFailure);
  return false;
}

// Whether some record with a decoder takes the name's extension.
bool AnyRecordTakes(const std::string& key, const TImageHandlersManager& registry) {
  for (int32_t i = registry.FormatCount() - 1; i >= 0; --i)
    if (RecordTakes(*registry.FormatAt(i), key)) return true;
  return false;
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

namespace {

std::unique_ptr<TStream> OpenForLoading(const std::string& fileName,
                                        const TImageHandlersManager& registry,
                                        bool knownRegular) {
  // Content detection opens the file as it is and lets the stream layer's
  // error through.
  if (!AnyRecordTakes(ExtensionKey(fileName), registry))
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  // A decoder chosen by extension opens the file through LoadFileWith,
  // whose failure counts as that decoder's; no decoder can read a file that
  // cannot be opened, so the first such failure is the load's.
  try {
    std::error_code ec;
    if (!knownRegular && !std::filesystem::is_regular_file(fileName, ec))
      throw FPImageException::CreateFmt(StrFileNotFound, fileName);
    return std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  } catch (const std::exception& e) {
    throw FPImageException::CreateFmt(StrReadWithError, FailureText(e));
  }
}

}  // namespace

std::unique_ptr<TStream> OpenFileForLoading(const std::string& fileName,
                                            const TImageHandlersManager& registry) {
  return OpenForLoading(fileName, registry, false);
}

std::unique_ptr<TStream> OpenRegularFileForLoading(const std::string& fileName,
                                                   const TImageHandlersManager& registry) {
  return OpenForLoading(fileName, registry, true);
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
