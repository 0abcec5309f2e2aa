// The files a tintmill-cli command reads and writes, checked before the
// first picture is read: every source must be a regular file (folders are
// opened only with -r), every output must be creatable or writable, and no
// output may be one of the inputs. A picture may come from standard input
// ("-"): it is copied to an unnamed temporary file that the process alone
// can reach and that disappears with it, however it ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/messages.h"

// What a name is when it is not a regular file: "is not an existing file",
// "is a folder", "is a named pipe", "is a device", "is a socket", or
// "cannot be examined: <reason>"; empty for a regular file (links followed).
std::string NotAFileReason(const std::string& name);

// Device and inode of an existing file (links followed).
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  friend auto operator<=>(const TFileId&, const TFileId&) = default;
};
std::optional<TFileId> FileIdOf(const std::string& name);

// The inputs of one command, by identity, to refuse outputs that would
// overwrite one of them.
class TInputSet {
 public:
  // `name` as the user gave it (for the message).
  void Add(const std::string& name);
  // The input that is the same file as `output` (same device and inode
  // when both exist, else the same normalised path), if any.
  std::optional<std::string> Find(const std::string& output) const;

 private:
  std::map<TFileId, std::string> FById;            // the first name of each file
  std::map<std::string, std::string> FByPath;      // normalised: names of no file
};

// Refuses (UsageError) an output that cannot be written: an existing
// non-regular file or one without write permission, or a new file in a
// folder that is missing, is no folder or takes no new files. `role` names
// the output in the message ("palette image", "partial result").
void CheckOutputWritable(const std::string& name, const std::string& role);
// Refuses an output that is one of the inputs.
void CheckOutputNotInput(const std::string& name, const std::string& role,
                         const TInputSet& inputs);

// The lower-case extensions (without dot) of every format the registry
// reads, its records' and its extra readers'.
class TImageHandlersManager;
std::set<std::string> ReadableExtensions(const TImageHandlersManager& registry);

// The regular files below `folder` whose extension is in `extensions`,
// hidden entries (names starting with a dot) passed over, sorted by their
// whole path byte by byte (as `find | LC_ALL=C sort` lists them). Raises
// UsageError with the folder's name and the reason when it cannot be read.
std::vector<std::string> PicturesBelow(const std::string& folder,
                                       const std::set<std::string>& extensions);

// A picture read whole from standard input into an unnamed temporary file
// (in $TMPDIR, else /tmp). Path() opens it from any thread of this process
// and has no extension, so the loader chooses the decoder by content.
class TStdinPicture {
 public:
  TStdinPicture();  // reads standard input to its end; raises on failure
  TStdinPicture(const TStdinPicture&) = delete;
  TStdinPicture& operator=(const TStdinPicture&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  struct THandle {
    int Value = -1;
    ~THandle();
  };
  THandle FHandle;
  std::string FPath;
};
