// Reading --files-from lists: line by line, so a list of any length costs
// only its names.
#include "cli/filelist.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

std::vector<std::string> ReadFileList(std::istream& in) {
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::vector<std::string> ReadFileList(const std::string& name) {
  const auto fail = [&name]() {
    return std::runtime_error("Cannot read the file list \"" + name + "\"");
  };
  if (name == "-") {
    std::vector<std::string> names = ReadFileList(std::cin);
    if (std::cin.bad()) throw fail();
    return names;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) throw fail();
  std::vector<std::string> names = ReadFileList(in);
  if (in.bad()) throw fail();
  return names;
}
