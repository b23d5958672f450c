// Turns the bytes a terminal sends for its keys and its mouse into the key
// codes of the PC keyboard: character keys as their code, extended keys as
// scan code + 128, mouse movement and buttons as 128..133. The parser knows
// nothing of file descriptors or time: the console feeds it bytes one at a
// time and tells it when no byte followed within the ESC timeout.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace platform {

// The codes this layer produces. They are the toolkit's numbers, repeated
// here because the platform layer sits below the toolkit.
namespace key_code {
constexpr int Ctrl_C = 3;
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Enter = 13;
constexpr int Esc = 27;
constexpr int Mouse_Up = 128;
constexpr int Mouse_Down = 129;
constexpr int Mouse_Left = 130;
constexpr int Mouse_Right = 131;
constexpr int Mouse_Right_Button = 132;
constexpr int Mouse_Left_Button = 133;
constexpr int Shift_Tab = 143;
constexpr int F1 = 187;  // F1..F10 are 187..196
constexpr int Home = 199;
constexpr int Up = 200;
constexpr int PgUp = 201;
constexpr int Left = 203;
constexpr int Right = 205;
constexpr int End = 207;
constexpr int Down = 208;
constexpr int PgDn = 209;
constexpr int Ins = 210;
constexpr int Del = 211;
constexpr int Ctrl_Left = 243;
constexpr int Ctrl_Right = 244;
}  // namespace key_code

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
  // In a UTF-8 locale a byte of 0xC2..0xF4 may begin a character; it is
  // taken as an Alt-letter with the eighth bit set only when no continuation
  // byte follows.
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

// The code of Alt with this letter (either case), or -1 for a non-letter.
int Alt_Letter_Code(unsigned char letter);

}  // namespace platform
