// Silent libjpeg error manager shared by the JPEG decoder and encoder.
#include "imagefiles/jpeg/fpjpegcommon.h"

namespace {

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJPEGErrorManager*>(cinfo->err)->Jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void ResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

}  // namespace

jpeg_error_mgr* SilentJPEGErrors(TJPEGErrorManager& manager) {
  jpeg_error_mgr* pub = jpeg_std_error(&manager.Pub);
  pub->error_exit = ErrorExit;
  pub->emit_message = EmitMessage;
  pub->output_message = OutputMessage;
  pub->format_message = FormatMessage;
  pub->reset_error_mgr = ResetErrorManager;
  return pub;
}

bool GuardedHasMultipleScans(jpeg_decompress_struct* cinfo, TJPEGErrorManager* manager,
                             bool* multiple) {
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
