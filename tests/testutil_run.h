// A palette run host with fixed choices that shows nothing, for reference
// runs in tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/paletterun.h"

class FixedRunHost : public TPaletteRunHost {
 public:
  // Both numbers are cast to their enums as given, so pass only values that the enums define. The
  // file list is taken by value and moved in, so a temporary isn't copied.
  FixedRunHost(std::vector<std::string> files, int32_t method, int32_t space)
      : files_(std::move(files)),
        method_(static_cast<TQuantizeMethod>(method)),
        space_(static_cast<TColorSpaceMode>(space)) {}
  TQuantizeMethod QuantizeMethod() const override { return method_; }
  TColorSpaceMode ColorSpaceMode() const override { return space_; }
  // Returns a copy, so repeated calls give the same files in the same order.
  std::vector<std::string> ChosenFiles() const override { return files_; }
  // The setters from here down discard their arguments, so a test can't read progress or status
  // back from this host.
  void SetStatusText(const std::string&) override {}
  void SetProgressMax(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void SetProgressEnabled(bool) override {}
  void ProcessEvents() override {}

 private:
  std::vector<std::string> files_;
  TQuantizeMethod method_;
  TColorSpaceMode space_;
};
