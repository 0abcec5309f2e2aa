// Standard output of the command-line tool. Its files are written through
// the file layer's TFileReplacement, so a failed command never leaves a
// partial file behind and never damages an existing one.
#pragma once

#include <cstddef>
#include <string>

// Writes everything to standard output; "Stream write error" on failure (a
// closed pipe, a full disk).
void WriteToStdout(const void* data, size_t size);
void WriteToStdout(const std::string& text);
