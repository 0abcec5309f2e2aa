// Lists of source names for --files-from: one name per line, or separated
// by NUL bytes (-0, as `find -print0` writes them), from a file or standard
// input, for collections whose names do not fit on a command line.
#pragma once

#include <istream>
#include <string>
#include <vector>

// The names of `in`, in order, each ended by `separator` ("\n" or "\0")
// or the end; empty names are skipped (a name is never empty). Any other
// byte, "\r" included, belongs to the name.
std::vector<std::string> ReadFileList(std::istream& in, char separator = '\n');
// From the file `name`, or standard input for "-". Raises UsageError
// "Cannot read the file list <name>: <reason>" when it cannot be read (no
// picture has been read yet).
std::vector<std::string> ReadFileList(const std::string& name, char separator = '\n');
