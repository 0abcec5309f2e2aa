// Silent libjpeg error manager shared by the JPEG decoder and encoder.
#include "imagefiles/jpeg/fpjpegcommon.h"

#include <cstring>

#include <jerror.h>

namespace {

// Routes libjpeg's error callbacks into TJPEGErrorManager: a fatal error jumps to its Jump buffer,
// damage warnings set flags, and message text is dropped. SilentJPEGErrors installs the callbacks
// and clears the flags. The guarded queries arm Jump anew, because a buffer set by a function that
// has since returned must not be jumped to.
void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJPEGErrorManager*>(cinfo->err)->Jump, 1);
}
// Level -1 is a warning: libjpeg carries on with what it could read.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* manager = reinterpret_cast<TJPEGErrorManager*>(cinfo->err);
  ++manager->Pub.num_warnings;
  const int code = manager->Pub.msg_code;
  if (code == JWRN_JPEG_EOF) {
    manager->EndedEarly = true;
    return;
  }
  // Extraneous bytes leave before the text test, which their message would pass too. The range
  // check protects the table index below.
  if (code == JWRN_EXTRANEOUS_DATA || code < 0 || code > manager->Pub.last_jpeg_message) return;
  // The corrupt-data warnings differ between libjpeg versions; their texts
  // share this start.
  static constexpr char Corrupt[] = "Corrupt JPEG data";
  const char* text = manager->Pub.jpeg_message_table[code];
  if (text && std::strncmp(text, Corrupt, sizeof Corrupt - 1) == 0) manager->Corrupt = true;
}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void ResetErrorManager(j_common_ptr cinfo) {
  // EndedEarly and Corrupt are left alone, so a reset by libjpeg does not lose noted damage.
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

}  // namespace

jpeg_error_mgr* SilentJPEGErrors(TJPEGErrorManager& manager) {
  // Must come first: it fills in every default, including the message table EmitMessage reads, and
  // would overwrite the callbacks set below.
  jpeg_error_mgr* pub = jpeg_std_error(&manager.Pub);
  pub->error_exit = ErrorExit;
  pub->emit_message = EmitMessage;
  pub->output_message = OutputMessage;
  pub->format_message = FormatMessage;
  pub->reset_error_mgr = ResetErrorManager;
  manager.EndedEarly = false;
  manager.Corrupt = false;
  return pub;
}

bool GuardedHasMultipleScans(jpeg_decompress_struct* cinfo, TJPEGErrorManager* manager,
                             bool* multiple) {
  // setjmp gives 0 when arming and 1 after ErrorExit jumps; in that case *multiple is not written.
  if (setjmp(manager->Jump)) return false;
  *multiple = jpeg_has_multiple_scans(cinfo) != FALSE;
  return true;
}

bool GuardedInputComplete(jpeg_decompress_struct* cinfo, TJPEGErrorManager* manager,
                          bool* complete) {
  if (setjmp(manager->Jump)) return false;
  *complete = jpeg_input_complete(cinfo) != FALSE;
  return true;
}
