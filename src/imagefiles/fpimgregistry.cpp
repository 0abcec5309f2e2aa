// The format registry: records in registration order with the extra
// readers kept apart, the process-wide instance, and the extension match
// the loader chooses its candidates by.
#include <memory>
#include <string>

#include "imagefiles/fpextensionmatch.h"
#include "imagefiles/fpimgformats.h"

namespace {

// Keeps two lists of records: RegisterReader and RegisterWriter merge by type name into FList,
// while RegisterExtraReader appends to FExtras, which FindFormat does not search. Both lists own
// their records, and the lookups hand out plain pointers into them. The loader walks FList by
// index from the end and asks RecordTakes about a key made by ExtensionKey; that match depends on
// both the key and ExtensionList being lower-cased here.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLowerText(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiLower(c);
  return result;
}

// Folds ASCII letters only, whatever the locale, so "JPEG" and "jpeg" are one type.
bool SameTypeName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The extension after the last "." that comes after any "/", "\" or ":";
// empty when there is none.
std::string FileExtension(const std::string& fileName) {
  // i is one past the character examined, so substr(i) starts after the dot: "a.tar.gz" gives
  // "gz", and "name." gives an empty text. "dir.d/file" stops at the slash.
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
  // Taken from the argument, not the lower-cased list: "JPG;jpeg" gives "JPG". Without a ";" find
  // returns npos and the whole text is kept.
  data->FirstExtension = extensions.substr(0, extensions.find(';'));
  return data;
}

}  // namespace

void TImageHandlersManager::RegisterReader(const std::string& typeName,
                                           const std::string& extensions,
                                           TFPCustomImageReaderClass readerClass) {
  // A record that a writer created first gains the reader here and keeps its own extensions; the
  // ones passed now are ignored. A second reader is refused before anything changes.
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
  // No search by name, so extras may repeat a type name and are kept in registration order.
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
  // An unknown name and a record that has only a writer give the same empty class, so test the
  // result before calling it.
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
  // Runs once, on the first call, even with concurrent callers. RegisterImageFormats must use the
  // registry it is passed: calling FormatRegistry from inside it would re-enter this
  // initialisation.
  static const bool filled = (RegisterImageFormats(registry), true);
  (void)filled;
  return registry;
}

namespace fpformats {

bool RecordTakes(const TIHData& data, const std::string& key) {
  // The added ";" lets the last extension match as well: "jpeg;" is found in "jpg;jpeg" only once
  // the list ends in ";".
  return data.ReaderClass && (data.ExtensionList + ";").find(key) != std::string::npos;
}

std::string ExtensionKey(const std::string& name) {
  return AsciiLowerText(FileExtension(name)) + ";";
}

}  // namespace fpformats
