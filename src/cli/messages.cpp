// Quoting of names and the prefix of every line on standard error.
#include "cli/messages.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns names and message text into printable form and writes it to standard error as prefixed
// lines. QuoteName and EscapeControls share IsControl and AppendEscaped, so a control byte looks
// the same from both. PrintWarning passes its name through ShowName and leaves the output to
// PrintError.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  // Holds the backslash, three octal digits and the closing NUL: byte 0x1b gives \033.
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
  out += octal;
}

}  // namespace

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (IsControl(c)) {
      AppendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string ShowName(const std::string& name) {
  if (name.empty()) return QuoteName(name);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || IsControl(c)) return QuoteName(name);
  }
  return name;
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Line ends stay raw because PrintError splits the escaped text on them.
    if (IsControl(c) && c != '\n')
      AppendEscaped(out, c);
    else
      out += ch;
  }
  return out;
}

std::string Reason(int error) { return std::strerror(error); }

void PrintError(const std::string& text) {
  std::string out;
  size_t start = 0;
  const std::string safe = EscapeControls(text);
  // For "a\n" (size 2) the first pass prints a and the second, at start 2, stops. An empty text
  // still prints one bare prefix, as start is 0.
  while (start <= safe.size()) {
    size_t end = safe.find('\n', start);
    if (end == std::string::npos) end = safe.size();
    // A text's own last line end makes no empty line.
    if (end == safe.size() && start == end && start > 0) break;
    out += "tintmill-cli: " + safe.substr(start, end - start) + "\n";
    start = end + 1;
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void PrintWarning(const std::string& name, const std::string& text) {
  // A line end inside the name is already quoted here, so it cannot start a second prefixed line.
  PrintError("warning: " + ShowName(name) + ": " + text);
}
