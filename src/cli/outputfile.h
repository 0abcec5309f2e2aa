// Output of the command-line tool's own files and of its standard output.
// Files are replaced only by complete contents (the image files layer's
// SaveFileWith does the replacing), so a failed command never leaves a
// partial file behind and never damages an existing one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Creates or replaces fileName with exactly these bytes.
void SaveBytesToFile(const std::string& fileName, const std::vector<uint8_t>& bytes);
void SaveTextToFile(const std::string& fileName, const std::string& text);

// Writes everything to standard output and flushes; "Stream write error" on
// failure (a closed pipe, a full disk).
void WriteToStdout(const void* data, size_t size);
void WriteToStdout(const std::string& text);
