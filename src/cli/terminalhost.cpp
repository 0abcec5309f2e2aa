// Draws "status [#####.....]  37%" with a carriage return and an erase to
// the end of the line, only when the text changes: the quantizer reports
// often, and a terminal redraw per report would cost more than the work.
#include "cli/terminalhost.h"

#include "cli/messages.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int32_t BarWidth = 20;

int32_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void PutErr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

TTerminalHost::TTerminalHost(std::vector<std::string> files, TQuantizeMethod method,
                             TColorSpaceMode colorSpace, bool show)
    : FFiles(std::move(files)),
      FMethod(method),
      FColorSpace(colorSpace),
      FShow(show) {}

TTerminalHost::~TTerminalHost() { Finish(); }

std::string TTerminalHost::RenderLine(const std::string& status, int32_t max, int32_t position,
                                      bool enabled, int32_t columns) {
  std::string bar;
  if (enabled && max > 0) {
    const int64_t pos = std::clamp<int64_t>(position, 0, max);
    const auto filled = static_cast<size_t>(pos * BarWidth / max);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%4d%%", static_cast<int>(pos * 100 / max));
    bar = " [" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "]" + percent;
  }
  // Leave the last column free: writing into it makes some terminals wrap.
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // The status says more than the bar: the bar goes first when both do not fit.
  if (status.size() + bar.size() > room) bar.clear();
  return status.substr(0, room) + bar;
}

void TTerminalHost::ProcessEvents() {
  if (!FShow) return;
  const std::string line = RenderLine(FStatus, FMax, FPosition, FEnabled, TerminalColumns());
  if (line == FShown) return;
  PutErr("\r\033[K" + line);
  FShown = line;
}

void TTerminalHost::Finish() {
  if (!FShow || FShown.empty()) return;
  PutErr("\r\033[K");
  FShown.clear();
}

std::string TTerminalHost::Shown(const std::string& name) const {
  return ShowName(!FStdinPath.empty() && name == FStdinPath ? "-" : name);
}

void TTerminalHost::SourceSkipped(const std::string& name, const std::string& reason) {
  Finish();  // the message goes on a line of its own; the bar comes back
  ++FSkipped;
  PrintError(Shown(name) + ": " + reason);
}

void TTerminalHost::SourceWarning(const std::string& name, const std::string& warning) {
  Finish();
  PrintError("warning: " + Shown(name) + ": " + warning);
}
