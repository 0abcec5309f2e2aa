// A palette run host with fixed choices that shows nothing, for reference
// runs in tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/paletterun.h"

class FixedRunHost : public TPaletteRunHost {
 public:
  FixedRunHost(std::vector<std::string> files, int32_t method, int32_t space)
      : files_(std::move(files)), method_(method), space_(space) {}
  int32_t QuantizerIndex() const override { return method_; }
  int32_t ColorSpaceMode() const override { return space_; }
  std::vector<std::string> ChosenFiles() const override { return files_; }
  void SetStatusText(const std::string&) override {}
  void SetProgressMax(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void SetProgressEnabled(bool) override {}
  void ProcessEvents() override {}

 private:
  std::vector<std::string> files_;
  int32_t method_;
  int32_t space_;
};
