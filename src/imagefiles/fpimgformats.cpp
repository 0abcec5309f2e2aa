// The format registry, the decoder and encoder bases and the load/save
// operations. Loading tries the candidate decoders from the most recently
// registered down and wraps their failures in the table's texts; saving
// encodes into memory and replaces the target file only with complete
// output, so a failed save leaves an existing file as it was.
#include "imagefiles/fpimgformats.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

std::string FileErrorText(const char* pattern, const std::string& fileName) {
  std::string text = pattern;
  text.replace(text.find("%s"), 2, fileName);
  return text;
}

StreamException CreateError(const std::string& fileName) {
  return StreamException(FileErrorText("Unable to create file \"%s\"", fileName));
}

// Closes a descriptor and, unless released, removes the file it was
// created for.
class TempFile {
 public:
  TempFile(int handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}
  ~TempFile() {
    if (FHandle >= 0) ::close(FHandle);
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Handle() const { return FHandle; }
  const std::string& Path() const { return FPath; }
  // Closes now so that a late write error (NFS, quotas) is seen.
  bool Close() {
    const int h = FHandle;
    FHandle = -1;
    return ::close(h) == 0;
  }
  void Keep() { FPath.clear(); }

 private:
  int FHandle;
  std::string FPath;
};

void WriteAll(int handle, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw StreamException(SStreamWriteError);
    done += static_cast<size_t>(put);
  }
}

// Follows symbolic links so that saving replaces the file a link points
// at, not the link. A dangling link yields the path it names.
std::string ResolveLinks(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path path = fileName;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path.string();
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path.string();
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw CreateError(fileName);  // a link loop
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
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
  auto data = std::make_unique<TIHData>();
  data->FormatName = typeName;
  data->ExtensionList = AsciiLowerText(extensions);
  data->FirstExtension = extensions.substr(0, extensions.find(';'));
  data->ReaderClass = std::move(readerClass);
  FList.push_back(std::move(data));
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
  auto data = std::make_unique<TIHData>();
  data->FormatName = typeName;
  data->ExtensionList = AsciiLowerText(extensions);
  data->FirstExtension = extensions.substr(0, extensions.find(';'));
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

void TFPCustomImageReader::CheckImageSize(int64_t width, int64_t height) const {
  const int64_t limit = FormatRegistry().MaxImagePixels();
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

void LoadFile(TFPCustomImage& image, const std::string& fileName) {
  LoadFile(image, fileName, FormatRegistry());
}

void LoadFile(TFPCustomImage& image, const std::string& fileName,
              const TImageHandlersManager& registry) {
  const std::string key = AsciiLowerText(FileExtension(fileName)) + ";";
  bool tried = false;
  std::string lastFailure;
  for (int32_t i = registry.FormatCount() - 1; i >= 0; --i) {
    const TIHData* data = registry.FormatAt(i);
    if (!data->ReaderClass) continue;
    if ((data->ExtensionList + ";").find(key) == std::string::npos) continue;
    tried = true;
    try {
      std::unique_ptr<TFPCustomImageReader> reader = data->ReaderClass();
      LoadFileWith(image, fileName, *reader);
      // A decoder that reads the file wins, whatever earlier candidates said.
      return;
    } catch (const std::exception& e) {
      lastFailure = e.what();
    }
  }
  if (tried) throw FPImageException::CreateFmt(StrReadWithError, lastFailure);
  TFileStream stream(fileName, TFileMode::fmOpenRead);
  LoadStream(image, stream, registry);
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

void LoadStream(TFPCustomImage& image, TStream& stream, const TImageHandlersManager& registry) {
  bool decoded = false;
  bool failed = false;
  std::string lastFailure;
  try {
    for (int32_t i = registry.FormatCount() - 1; i >= 0 && !decoded; --i) {
      const TIHData* data = registry.FormatAt(i);
      if (!data->ReaderClass) continue;
      std::unique_ptr<TFPCustomImageReader> reader = data->ReaderClass();
      if (reader->Accepts(&stream)) {
        TFPCustomImageReader::Binding binding(*reader, &stream, &image);
        try {
          reader->DecodeBody(stream, image);
          decoded = true;
        } catch (const std::exception& e) {
          failed = true;
          lastFailure = e.what();
        }
      }
      stream.SetPosition(0);
    }
  } catch (const std::exception& e) {
    throw FPImageException::CreateFmt(StrCantDetermineType, e.what());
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
  const std::vector<uint8_t> bytes = encoded.TakeBytes();

  namespace fs = std::filesystem;
  const std::string target = ResolveLinks(fileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
    throw CreateError(fileName);

  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  // Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "." + string.
  std::string tempName(1, '.');
  tempName += fs::path(target).filename().string();
  tempName += ".XXXXXX";
  std::string pattern = (folder / tempName).string();
  const int handle = ::mkstemp(pattern.data());
  if (handle < 0) {
    const int error = errno;
    if (!exists || (error != EACCES && error != EPERM)) throw CreateError(fileName);
    // The folder takes no new files but the file itself is writable:
    // rewrite it in place (the only way left; not atomic).
    const int inPlace = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (inPlace < 0) throw CreateError(fileName);
    TempFile file(inPlace, std::string());
    WriteAll(file.Handle(), bytes);
    if (::fsync(file.Handle()) != 0 || !file.Close()) throw StreamException(SStreamWriteError);
    return;
  }
  TempFile temp(handle, pattern);
  // The replacement keeps the old file's permission bits; a new file gets
  // what a plain create would give it.
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(temp.Handle(), mode) != 0) throw CreateError(fileName);
  WriteAll(temp.Handle(), bytes);
  if (::fsync(temp.Handle()) != 0 || !temp.Close()) throw StreamException(SStreamWriteError);
  if (::rename(temp.Path().c_str(), target.c_str()) != 0) throw CreateError(fileName);
  temp.Keep();
}
