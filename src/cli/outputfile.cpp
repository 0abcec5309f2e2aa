// Standard output may be a pipe, a file or a terminal: plain write(2), with
// partial and interrupted writes retried by the stream layer.
#include "cli/outputfile.h"

#include <unistd.h>

#include "imagefiles/common/filereplace.h"
#include "imagefiles/common/fpstreams.h"

void WriteToStdout(const void* data, size_t size) { WriteToHandle(STDOUT_FILENO, data, size); }

void WriteToStdout(const std::string& text) { WriteToStdout(text.data(), text.size()); }
