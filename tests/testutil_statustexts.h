// The status texts of a palette run as the user reads them, written out
// literally once for the run's tests and the window's tests alike (the code
// builds them in its own place; checking it against itself would prove
// nothing).
#pragma once

#include <string>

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

}  // namespace statustext
