// Helpers shared by the test programs.
#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of the exception of type E (or derived) that `action` raises,
// or "(no exception)". An exception of another type passes through and
// fails the test.
template <class E = std::exception>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}
