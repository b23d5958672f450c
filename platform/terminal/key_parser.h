// Turns the bytes a terminal sends for its keys and its mouse into the key
// codes of the PC keyboard: character keys as their code, extended keys as
// scan code + 128, mouse movement and buttons as 128..133. The parser knows
// nothing of file descriptors or time: the console feeds it bytes one at a
// time and tells it when no byte followed within the ESC timeout.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/console/key_codes.h"

namespace platform {

// How long a lone ESC may wait for the rest of a sequence.
constexpr int Esc_Timeout_Ms = 50;

// The longest unfinished sequence kept; anything longer is noise and dropped.
constexpr size_t Max_Sequence = 32;

struct Terminal_Sequence {
  std::string bytes;  // starts with ESC
  int code;
};

struct Key_Parser {
  // Bytes of a sequence that has begun but not ended: an ESC and what came
  // after it, or the first bytes of a UTF-8 character.
  std::string pending;
  // Finished key codes, oldest first. The console takes them from the front.
  std::deque<int> keys;
  // The UTF-8 bytes of one typed character for each key_code::Text in keys,
  // in the same order.
  std::deque<std::string> texts;
  // In a UTF-8 locale a byte with the eighth bit set is part of a typed
  // character, never an Alt-letter (Alt comes as ESC before the key); bytes
  // that make no well-formed character are dropped. Elsewhere such a byte is
  // Alt with the letter in its low seven bits.
  bool utf8 = true;
  // The terminal's own key strings (from its terminfo entry). They are tried
  // before the built-in xterm/VT decoding.
  std::vector<Terminal_Sequence> terminal_keys;
  // Last cell the mouse was reported at (1-based); 0 until the first report.
  int mouse_col = 0;
  int mouse_row = 0;
  // After an overlong sequence was dropped: the rest of it, up to its final
  // byte, is dropped too instead of arriving as typed characters.
  bool skipping = false;
};

void Feed_Byte(Key_Parser& parser, unsigned char byte);
// No byte arrived within Esc_Timeout_Ms: what is pending is complete as it
// stands (a lone ESC becomes 27, ESC O becomes Alt-O, the rest is dropped).
void Feed_Timeout(Key_Parser& parser);
// True while a sequence has begun: the console must then wait at most
// Esc_Timeout_Ms for the next byte before calling Feed_Timeout.
bool Awaits_More(const Key_Parser& parser);
// The bytes after this point are dropped unread (they were typed where the
// user could not see the screen): a sequence that has begun is forgotten
// with them, so its first bytes cannot come out later as keys of their own,
// such as a lone ESC. Finished keys stay.
void Drop_Pending(Key_Parser& parser);

// The code of Alt with this letter (either case), or -1 for a non-letter.
int Alt_Letter_Code(unsigned char letter);

}  // namespace platform
