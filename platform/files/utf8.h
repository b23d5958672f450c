// How the program splits text into characters wherever it counts, cuts or
// edits them: file names on the screen, typed names, base names of outputs.
// A character is a well-formed UTF-8 sequence or, where the bytes are not
// one, a single byte, so that no cut falls inside a character and a name
// that is not UTF-8 still has a character for every byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Decodes the UTF-8 sequence at text[i] (i < text.size()). Returns its
// length and sets code, or returns 0 when the bytes there are not a
// well-formed sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, a sequence cut off by the end).
size_t Utf8_Decode(std::string_view text, size_t i, char32_t& code);

// The bytes of the character at text[i] (i < text.size()): the length of a
// well-formed sequence, else 1.
size_t Utf8_Length(std::string_view text, size_t i);

// The characters of text, each as its bytes; joined they give text again.
std::vector<std::string> Utf8_Characters(std::string_view text);

}  // namespace platform
