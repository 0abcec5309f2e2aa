// Reading --files-from lists name by name, so a list of any length costs
// only its names. Named pipes (`--files-from <(find ...)`) read like files.
#include "cli/filelist.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "cli/messages.h"

std::vector<std::string> ReadFileList(std::istream& in, char separator) {
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line, separator);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::vector<std::string> ReadFileList(const std::string& name, char separator) {
  const auto fail = [&name](int error) {
    return UsageError("Cannot read the file list " + QuoteName(name) + ": " +
                              Reason(error != 0 ? error : EIO));
  };
  if (name == "-") {
    std::vector<std::string> names = ReadFileList(std::cin, separator);
    if (std::cin.bad()) throw fail(errno);
    return names;
  }
  // A folder would open and fail only on its first read.
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw fail(EISDIR);
  errno = 0;
  std::ifstream in(name, std::ios::binary);
  if (!in) throw fail(errno);
  std::vector<std::string> names = ReadFileList(in, separator);
  if (in.bad()) throw fail(errno);
  return names;
}
