// Lists of source names for --files-from: one name per line, from a file
// or standard input, for collections whose names do not fit on a command
// line.
#pragma once

#include <istream>
#include <string>
#include <vector>

// The names of `in`, one per line, in order; empty lines are skipped (a
// name is never empty). A line ends at "\n" only: any other byte, "\r"
// included, belongs to the name.
std::vector<std::string> ReadFileList(std::istream& in);
// From the file `name`, or standard input for "-". Raises
// std::runtime_error "Cannot read the file list \"<name>\"" when it cannot
// be read.
std::vector<std::string> ReadFileList(const std::string& name);
