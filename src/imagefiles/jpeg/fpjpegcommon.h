// What the JPEG decoder and encoder share: libjpeg's error manager made
// silent, with a fatal error leaving through longjmp to a frame of ours
// (never through a C++ exception across libjpeg's C frames), and the
// warnings that tell of damaged data noted for the decoder to report.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

struct TJPEGErrorManager {
  jpeg_error_mgr Pub;  // first, so libjpeg's err pointer is also ours
  std::jmp_buf Jump;
  // Set by libjpeg's warnings: the data ended before the picture did
  // (JWRN_JPEG_EOF), or libjpeg skipped over corrupt data (its "Corrupt
  // JPEG data" warnings, except extraneous bytes before a marker, which
  // lose nothing).
  bool EndedEarly;
  bool Corrupt;
};

// Initialises `manager`: messages are dropped, the damage warnings above
// noted, a fatal error longjmps to manager.Jump. Returns the pointer to
// give cinfo.err.
jpeg_error_mgr* SilentJPEGErrors(TJPEGErrorManager& manager);

// libjpeg's state queries, guarded like every other libjpeg call: a fatal
// error (for instance a call in the wrong decompressor state) returns false
// instead of jumping to a stale frame. `manager` must be the one installed
// as cinfo->err.
bool GuardedHasMultipleScans(jpeg_decompress_struct* cinfo, TJPEGErrorManager* manager,
                             bool* multiple);
bool GuardedInputComplete(jpeg_decompress_struct* cinfo, TJPEGErrorManager* manager,
                          bool* complete);
