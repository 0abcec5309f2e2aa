// Replacing files only with complete contents: the new bytes are staged in
// a temporary file beside the target and renamed over it once complete, so
// a failed save (no space, no rights, a crash) leaves an existing file as it
// was. Also the one loop that writes a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes all of data to an open descriptor (a file, a pipe, a terminal),
// retrying partial and interrupted writes; "Stream write error" on failure.
void WriteToHandle(int handle, const void* data, size_t size);

// New contents for one file, staged in a temporary file beside it and put
// in place by Commit. Until then the target is untouched; an uncommitted
// replacement removes its temporary file when it is destroyed, so a caller
// that stages several files and fails half-way leaves none of them behind.
// A symbolic link is followed (the file it names is replaced); an existing
// file keeps its permission bits; a new one gets what a plain create gives.
// When the folder takes no new files but the target exists and is
// writable, Commit rewrites the target in place instead (not atomic: the
// only way left). Failures raise "Unable to create file "name"" or
// "Stream write error".
class TFileReplacement {
 public:
  TFileReplacement(const std::string& fileName, const std::vector<uint8_t>& bytes);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  void Commit();

 private:
  std::string FFileName;  // as given, for messages
  std::string FTarget;    // with links resolved
  std::string FTempPath;  // empty once committed, or when rewriting in place
  std::vector<uint8_t> FInPlaceBytes;
  bool FInPlace = false;
  bool FCommitted = false;
};

// Creates or replaces fileName with exactly these bytes, only once they
// are complete: when writing fails, an existing file keeps its contents.
void SaveBytesToFile(const std::string& fileName, const std::vector<uint8_t>& bytes);
