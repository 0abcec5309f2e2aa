// Message formatting shared by the layers that raise texts with a "%s" or
// "%d" in them: the first occurrence of the placeholder takes the value.
#pragma once

#include <string>

inline std::string FillPlaceholder(std::string text, const std::string& placeholder,
                                   const std::string& value) {
  const auto pos = text.find(placeholder);
  if (pos != std::string::npos) text.replace(pos, placeholder.size(), value);
  return text;
}
