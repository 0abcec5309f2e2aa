// The status texts of a palette run as the user reads them, written out
// literally once for the run's tests and the window's tests alike (the code
// builds them in its own place; checking it against itself would prove
// nothing).
#pragma once

#include <string>
#include <vector>

namespace statustext {

inline std::string Reading(int number, int count) {
  return "Reading source image " + std::to_string(number) + "/" + std::to_string(count) + "...";
}
inline const std::string Quantizing = "Quantizing...";
inline std::string Gathering(int number, int count) {
  return "Gathering distribution statistics (image " + std::to_string(number) + "/" +
         std::to_string(count) + ")...";
}
inline const std::string Sorting = "Sorting palette entries...";
inline const std::string Done = "Done; please save the palette image.";

// Every status of a completed run over `files` chosen files of which
// `images` loaded, in order (without the window's closing text).
inline std::vector<std::string> Run(int files, int images) {
  std::vector<std::string> texts;
  for (int i = 1; i <= files; ++i) texts.push_back(Reading(i, files));
  texts.push_back(Quantizing);
  for (int i = 1; i <= images; ++i) texts.push_back(Gathering(i, images));
  texts.push_back(Sorting);
  return texts;
}

}  // namespace statustext
