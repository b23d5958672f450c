/*
 * Makes a file name printable on one line by walking it one UTF-8 character at a time, copying
 * ordinary characters and escaping controls and malformed bytes. A backslash is copied as it is,
 * so the result is for reading, not for turning back into a name.
 */
#include "cli/escape.h"

#include <cstdio>

#include "platform/files/utf8.h"

namespace cli {

namespace {

void Append_Hex(std::string& out, unsigned char byte) {
  // Holds the backslash, the x, two digits and the closing NUL.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

const char* Named_Escape(unsigned char c) {
  switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

}  // namespace

std::string Escape_Name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    const size_t n = platform::Utf8_Decode(name, i, code);
    // A length of 0 marks a malformed byte; stepping over that one byte lets decoding resume at
    // the next.
    if (n == 0) {
      Append_Hex(out, static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    if (code < 0x20 || code == 0x7F) {
      const char* named = Named_Escape(static_cast<unsigned char>(code));
      if (named) out += named;
      else Append_Hex(out, static_cast<unsigned char>(code));
    } else if (code >= 0x80 && code <= 0x9F) {
      // A C1 control moves a terminal's cursor or state just as a C0 one
      // does; its two bytes are shown.
      for (size_t k = 0; k < n; ++k) Append_Hex(out, static_cast<unsigned char>(name[i + k]));
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace cli
