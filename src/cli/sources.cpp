// Checks of source and output names over stat(2) and access(2), the walk
// of -r folders, and the copy of a picture from standard input.
#include "cli/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "cli/messages.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/fpimgformats.h"

namespace fs = std::filesystem;

namespace {

// Checks a command's source and output names, collects the pictures below a folder and copies
// standard input to a temporary file. Inputs go into a TInputSet first; CheckOutputNotInput then
// looks an output up there, by file identity if it exists and by normalised path if not.
// ReadableExtensions turns the format registry into the lower-case set that PicturesBelow filters
// by. Output checks refuse with UsageError, while TStdinPicture throws a plain runtime_error.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

// Gives different spellings of a path one key, even where the file does not exist:
// weakly_canonical resolves the part that exists and tidies the rest lexically. If a step fails,
// the purely lexical form is used instead.
std::string Normalised(const std::string& name) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  if (ec) return fs::path(name).lexically_normal().string();
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : canonical).string();
}

// Changes ASCII letters only, whatever the locale. Registry lists and file names both pass through
// it, so PNG and png match.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string NotAFileReason(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    const int error = errno;
    // ENOTDIR means that a leading part of the name is not a folder, as in a.png/b, so no such
    // file can exist either.
    if (error == ENOENT || error == ENOTDIR) return "is not an existing file";
    return "cannot be examined: " + Reason(error);
  }
  return S_ISREG(st.st_mode) ? std::string() : KindOf(st.st_mode);
}

std::optional<TFileId> FileIdOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

void TInputSet::Add(const std::string& name) {
  // emplace keeps the first entry: after a.png, adding ./a.png or a hard link to it changes
  // nothing, and messages go on naming a.png.
  if (const auto id = FileIdOf(name))
    FById.emplace(*id, name);
  else
    FByPath.emplace(Normalised(name), name);
}

std::optional<std::string> TInputSet::Find(const std::string& output) const {
  if (const auto id = FileIdOf(output)) {
    const auto found = FById.find(*id);
    if (found != FById.end()) return found->second;
    // An existing output is judged by identity alone; FByPath holds only names that could not be
    // examined when added.
    return std::nullopt;
  }
  const auto found = FByPath.find(Normalised(output));
  if (found != FByPath.end()) return found->second;
  return std::nullopt;
}

void CheckOutputWritable(const std::string& name, const std::string& role) {
  const std::string shown = ShowName(name);
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      throw UsageError(shown + ": the " + role + " " + KindOf(st.st_mode) + ", not a file");
    if (::access(name.c_str(), W_OK) != 0)
      throw UsageError(shown + ": the " + role + " cannot be written: " + Reason(errno));
    return;
  }
  const int error = errno;
  // Only a missing name can still be created; other errors, such as a path leading through a file,
  // end here.
  if (error != ENOENT)
    throw UsageError(shown + ": the " + role + " cannot be written: " + Reason(error));
  // A new file: its folder must exist, be a folder and take new files. A
  // link that names a missing file is created where the link points.
  fs::path target = name;
  std::error_code ec;
  // stat followed links and found nothing, so a link seen here points to a missing file.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path link = fs::read_symlink(target, ec);
    // A relative target counts from the link's own folder: out/last.pam pointing to run/x.pam
    // gives out/run/x.pam.
    if (!ec) target = link.is_absolute() ? link : target.parent_path() / link;
  }
  // Built as a path: g++ 12 warns falsely (-Wrestrict) on assigning "."
  // to a string here.
  const fs::path parent = target.parent_path();
  // A bare name such as new.pam has an empty parent, which stands for the current folder.
  const std::string folder = (parent.empty() ? fs::path(".") : parent).string();
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    throw UsageError(shown + ": the " + role + " cannot be created: " + Reason(errno));
  if (!S_ISDIR(dir.st_mode))
    throw UsageError(shown + ": the " + role + " cannot be created: " + Reason(ENOTDIR));
  // Adding an entry to a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError(shown + ": the " + role + " cannot be created: " + Reason(errno));
}

// The message promises that nothing was written, so this must run before the command writes its
// first output.
void CheckOutputNotInput(const std::string& name, const std::string& role,
                         const TInputSet& inputs) {
  if (const auto input = inputs.Find(name))
    throw UsageError(ShowName(name) + ": the " + role + " would overwrite the input " +
                     ShowName(*input) + "; nothing was written");
}

std::set<std::string> ReadableExtensions(const TImageHandlersManager& registry) {
  std::set<std::string> extensions;
  const auto add = [&extensions](const TIHData* format) {
    // Formats without a reader are left out, so -r does not pick up files that cannot be decoded.
    if (!format || !format->ReaderClass) return;
    const std::string& list = format->ExtensionList;
    size_t start = 0;
    // Splits at semicolons: "jpg;jpeg" gives jpg from 0 to 3 and jpeg from 4 to 8, then start is 9
    // and the loop ends. Empty pieces are dropped.
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) extensions.insert(LowerCase(list.substr(start, end - start)));
      start = end + 1;
    }
  };
  for (int32_t i = 0; i < registry.FormatCount(); ++i) add(registry.FormatAt(i));
  for (int32_t i = 0; i < registry.ExtraCount(); ++i) add(registry.ExtraAt(i));
  return extensions;
}

std::vector<std::string> PicturesBelow(const std::string& folder,
                                       const std::set<std::string>& extensions) {
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  const auto fail = [&folder](const std::error_code& e, const fs::path& where) {
    const std::string shown = ShowName(where.empty() ? folder : where.string());
    throw UsageError(shown + ": cannot read the folder: " + Reason(e.value()));
  };
  if (ec) fail(ec, {});
  for (; it != end; it.increment(ec)) {
    if (ec) fail(ec, {});
    const fs::path& path = it->path();
    const std::string leaf = path.filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      // Skipping the entry alone would still let the next increment descend into a hidden folder.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string extension = path.extension().string();
    // The extension includes its dot, so this drops names with none and names ending in a bare
    // dot.
    if (extension.size() < 2) continue;
    if (extensions.count(LowerCase(extension.substr(1))) != 0) files.push_back(path.string());
  }
  // Directory order is unspecified; sorting makes the result repeatable. a-b.png comes before
  // a/b.png, as '-' is the lower byte.
  std::sort(files.begin(), files.end());
  return files;
}

// A member of its own so that the descriptor is closed even when the TStdinPicture constructor
// throws, since that object's own destructor would not run then.
TStdinPicture::THandle::~THandle() {
  if (Value >= 0) ::close(Value);
}

TStdinPicture::TStdinPicture() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkstemp replaces the X's in place, so pattern afterwards
  // holds the real name that unlink needs.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tintmill-stdin-XXXXXX";
  FHandle.Value = ::mkstemp(pattern.data());
  if (FHandle.Value < 0)
    throw std::runtime_error("-: cannot make a temporary file in " + ShowName(pattern) + ": " +
                             Reason(errno));
  // Gone from the folder at once: only this process's descriptor keeps it,
  // so no way out of the process leaves it behind.
  ::unlink(pattern.c_str());
  // Opening this path gives a new file offset starting at 0, so the copy needs no rewind. It works
  // only while this object keeps the descriptor open.
  FPath = "/proc/self/fd/" + std::to_string(FHandle.Value);
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // A signal arriving before any data was read is no failure; the read is simply repeated.
      if (errno == EINTR) continue;
      throw std::runtime_error("-: cannot read standard input: " + Reason(errno));
    }
    try {
      WriteToHandle(FHandle.Value, buffer.data(), static_cast<size_t>(got));
    } catch (const std::exception& e) {
      const int error = errno;
      throw std::runtime_error("-: cannot keep standard input in " + ShowName(pattern) + ": " +
                               e.what() + ": " + Reason(error));
    }
  }
}
