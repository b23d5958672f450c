#include "platform/terminal/key_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files/utf8.h"
#include "toolkit/keys.h"

namespace {

using namespace toolkit;

// Bytes arrive in bursts; between bursts, and after the last one, the ESC
// timeout passes with nothing read.
struct Parse_Case {
  const char* what;
  std::vector<std::string> bursts;
  std::vector<int> codes;
  bool utf8 = true;
  // The characters of the Text codes among codes, in order.
  std::vector<std::string> texts = {};
};

std::string Escaped(const std::vector<std::string>& bursts) {
  std::string out;
  for (size_t i = 0; i < bursts.size(); ++i) {
    if (i) out += " <timeout> ";
    for (unsigned char c : bursts[i]) {
      if (c == 27) out += "ESC ";
      else if (c < 32 || c >= 127) out += "\\x" + std::to_string(c) + " ";
      else out += char(c);
    }
  }
  return out;
}

std::vector<int> Parse(platform::Key_Parser& p, const std::vector<std::string>& bursts) {
  for (const std::string& burst : bursts) {
    for (unsigned char c : burst) Feed_Byte(p, c);
    Feed_Timeout(p);
  }
  std::vector<int> out(p.keys.begin(), p.keys.end());
  p.keys.clear();
  return out;
}

const Parse_Case Cases[] = {
    {"printable keys", {"aZ 9~"}, {'a', 'Z', ' ', '9', '~'}},
    {"Enter as CR and as LF", {"\r\n"}, {Key_Enter, Key_Enter}},
    {"Backspace as DEL and as BS", {"\x7f\x08"}, {Key_Backspace, Key_Backspace}},
    {"Tab", {"\t"}, {Key_Tab}},
    {"Ctrl-C comes through for the console", {"\x03"}, {3}},
    {"Ctrl-letters keep their codes", {"\x01\x1a"}, {1, 26}},
    {"NUL has no code", {std::string(1, '\0') + "a"}, {'a'}},

    {"F1..F4 as ESC O P..S", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {Key_F1, Key_F2, Key_F3, Key_F4}},
    {"F1..F5 as ESC [ 11..15 ~", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
     {Key_F1, Key_F2, Key_F3, Key_F4, Key_F5}},
    {"F6..F10 as ESC [ 17..21 ~", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
     {Key_F6, Key_F7, Key_F8, Key_F9, Key_F10}},
    {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, {Key_F1, Key_F5}},
    {"Shift-F7, xterm's form", {"\x1b[18;2~"}, {Key_Shift_F7}},
    {"Shift-F8, xterm's form", {"\x1b[19;2~"}, {Key_Shift_F8}},
    {"F11, F12 and modified F-keys have no code", {"\x1b[23~\x1b[24~\x1b[15;5~\x1b[1;2P\x1b[19;5~\x1b[20;2~"}, {}},

    {"arrows, normal mode", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {Key_Up, Key_Down, Key_Right, Key_Left}},
    {"arrows, application mode", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {Key_Up, Key_Down, Key_Right, Key_Left}},
    {"Home in its four forms", {"\x1b[H\x1b[1~\x1bOH\x1b[7~"}, {Key_Home, Key_Home, Key_Home, Key_Home}},
    {"End in its four forms", {"\x1b[F\x1b[4~\x1bOF\x1b[8~"}, {Key_End, Key_End, Key_End, Key_End}},
    {"PgUp PgDn Ins Del", {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"}, {Key_PgUp, Key_PgDn, Key_Ins, Key_Del}},
    {"Shift-Tab", {"\x1b[Z"}, {Key_Shift_Tab}},
    {"Ctrl-Left and Ctrl-Right, xterm and rxvt", {"\x1b[1;5D\x1b[1;5C\x1bOd\x1bOc"},
     {Key_Ctrl_Left, Key_Ctrl_Right, Key_Ctrl_Left, Key_Ctrl_Right}},
    {"Shift and Alt arrows have no code", {"\x1b[1;2A\x1b[1;3B"}, {}},
    {"keypad Enter", {"\x1bOM"}, {Key_Enter}},

    {"Alt-letters as ESC + letter", {"\x1b" "b", "\x1b" "c", "\x1b" "d", "\x1b" "e", "\x1b" "n", "\x1b" "s", "\x1b" "t", "\x1b" "z"},
     {Key_Alt_B, Key_Alt_C, Key_Alt_D, Key_Alt_E, Key_Alt_N, Key_Alt_S, Key_Alt_T, Key_Alt_Z}},
    {"Alt with Shift gives the same code", {"\x1b" "B\x1b" "Z"}, {Key_Alt_B, Key_Alt_Z}},
    {"Alt-O is ESC O with nothing after it", {"\x1bO"}, {Key_Alt_O}},
    {"Alt with a non-letter has no code", {"\x1b" "1\x1b-"}, {}},
    {"Alt-letters with the eighth bit set, no UTF-8",
     {"\xe2\xe3\xe4\xe5\xee\xef\xf3\xf4\xfa"},
     {Key_Alt_B, Key_Alt_C, Key_Alt_D, Key_Alt_E, Key_Alt_N, Key_Alt_O, Key_Alt_S, Key_Alt_T, Key_Alt_Z},
     false},
    {"eighth bit on a non-letter, no UTF-8", {"\xb1\xa0"}, {}, false},
    // In a UTF-8 locale a byte with the eighth bit set is never Alt.
    {"a lone lead byte in a UTF-8 locale is no Alt-B", {"\xe2"}, {}},
    {"a lead byte, then a key, in a UTF-8 locale", {"\xe5x"}, {'x'}},
    {"a byte that cannot begin UTF-8 is no Alt-Z", {"\xfa\xc1"}, {}},
    {"typed characters beyond ASCII are text", {"\xc3\xa9x\xe2\x94\x80y\xc3\x85\xc3\xb6"},
     {Key_Text, 'x', Key_Text, 'y', Key_Text, Key_Text}, true, {"\xc3\xa9", "\xe2\x94\x80", "\xc3\x85", "\xc3\xb6"}},
    {"a character of four bytes", {"\xf0\x9f\x8e\xb5"}, {Key_Text}, true, {"\xf0\x9f\x8e\xb5"}},
    {"ESC before a character is ESC, then the character", {"\x1b\xc3\xa9"}, {Key_Esc, Key_Text}, true, {"\xc3\xa9"}},
    {"a UTF-8 character cut short is dropped", {"\xe2\x94", "a"}, {'a'}},
    {"a character cut by a key is dropped, the key counts", {"\xe2\x94" "b\xc3\x1b" "b"}, {'b', Key_Alt_B}},
    {"overlong forms, surrogates and stray continuation bytes are dropped", {"\xc0\xaf\xed\xa0\x80\x80\xbfz"}, {'z'}},
    {"C1 controls are no text", {"\xc2\x85q"}, {'q'}},
    {"without UTF-8 the bytes of a character are Alt-letters or nothing", {"\xc3\xa9"}, {Key_Alt_C}, false},

    {"a lone ESC", {"\x1b"}, {Key_Esc}},
    {"ESC ESC is two ESCs", {"\x1b\x1b"}, {Key_Esc, Key_Esc}},
    {"ESC then an arrow", {"\x1b\x1b[A"}, {Key_Esc, Key_Up}},
    {"ESC, a pause, then a letter", {"\x1b", "x"}, {Key_Esc, 'x'}},
    {"ESC then Ctrl-C keeps the Ctrl-C", {"\x1b\x03"}, {Key_Esc, 3}},
    {"ESC then Enter", {"\x1b\r"}, {Key_Esc, Key_Enter}},

    {"left button pressed and released", {"\x1b[<0;10;5M\x1b[<0;10;5m"}, {Key_Mouse_Left_Button}},
    {"right button", {"\x1b[<2;3;4M"}, {Key_Mouse_Right_Button}},
    {"middle button and the wheel have no code", {"\x1b[<1;3;4M\x1b[<64;3;4M\x1b[<65;3;4M"}, {}},
    {"movement by one cell each way",
     {"\x1b[<35;10;5M\x1b[<35;10;4M\x1b[<35;10;5M\x1b[<35;9;5M\x1b[<35;10;5M"},
     {Key_Mouse_Up, Key_Mouse_Down, Key_Mouse_Left, Key_Mouse_Right}},
    {"a diagonal move gives both directions, a long one no more",
     {"\x1b[<35;10;10M\x1b[<35;20;1M"}, {Key_Mouse_Up, Key_Mouse_Right}},
    {"dragging with the left button moves", {"\x1b[<0;5;5M\x1b[<32;5;6M"}, {Key_Mouse_Left_Button, Key_Mouse_Down}},
    {"old mouse encoding", {"\x1b[M *&\x1b[M#*&\x1b[M\"*&"}, {Key_Mouse_Left_Button, Key_Mouse_Right_Button}},

    {"unknown sequences are dropped", {"\x1b[99~\x1b[?1;2c\x1b[200~\x1b[I\x1bOx a"}, {' ', 'a'}},
    {"a sequence cut off by the timeout is dropped", {"\x1b[1", "x"}, {'x'}},
    {"ESC [ alone is dropped", {"\x1b[", "y"}, {'y'}},
    {"a control byte ends a sequence and counts", {"\x1b[1\x03\x1b[2\r"}, {3, Key_Enter}},
    {"an endless sequence is dropped", {"\x1b[" + std::string(100, '1') + "~a"}, {'a'}},
    {"an endless sequence cut by a control byte", {"\x1b[" + std::string(40, ';') + "\tb"}, {Key_Tab, 'b'}},
};

TEST(Key_Parser, Bytes_Become_Key_Codes) {
  for (const Parse_Case& c : Cases) {
    platform::Key_Parser p;
    p.utf8 = c.utf8;
    EXPECT_EQ(Parse(p, c.bursts), c.codes) << c.what << ": " << Escaped(c.bursts);
    EXPECT_EQ(std::vector<std::string>(p.texts.begin(), p.texts.end()), c.texts) << c.what;
    EXPECT_FALSE(Awaits_More(p)) << c.what;
  }
}

// The console reads whatever the terminal has sent so far: a sequence may end
// in one read and be finished by the next without a timeout between them.
TEST(Key_Parser, Sequences_Split_Across_Reads) {
  const std::string all = "\x1b[15~\x1bOP\x1b[<0;10;5M\x1b[1;5C\x1b" "b";
  const std::vector<int> want = {Key_F5, Key_F1, Key_Mouse_Left_Button, Key_Ctrl_Right, Key_Alt_B};
  platform::Key_Parser p;
  for (size_t i = 0; i < all.size(); ++i) {
    Feed_Byte(p, static_cast<unsigned char>(all[i]));
    const bool inside = i + 1 < all.size() && all[i + 1] != '\x1b';
    if (inside) {
      EXPECT_TRUE(Awaits_More(p)) << "after byte " << i;
    }
  }
  Feed_Timeout(p);
  EXPECT_EQ(std::vector<int>(p.keys.begin(), p.keys.end()), want);
}

TEST(Key_Parser, Waits_Only_While_A_Sequence_Is_Open) {
  platform::Key_Parser p;
  Feed_Byte(p, 'a');
  EXPECT_FALSE(Awaits_More(p));
  Feed_Byte(p, 27);
  EXPECT_TRUE(Awaits_More(p));
  Feed_Byte(p, '[');
  EXPECT_TRUE(Awaits_More(p));
  Feed_Byte(p, 'A');
  EXPECT_FALSE(Awaits_More(p));
  EXPECT_EQ(std::vector<int>(p.keys.begin(), p.keys.end()), (std::vector<int>{'a', Key_Up}));
}

// The console drops the bytes typed where the screen could not be seen; a
// sequence begun before that goes with them instead of timing out into a
// key nobody pressed. Keys already finished stay.
TEST(Key_Parser, Dropping_Forgets_A_Begun_Sequence_And_Keeps_Finished_Keys) {
  struct Drop_Case {
    const char* what;
    std::string before;  // fed, then the drop
    std::string after;   // fed after it, then the timeout
    std::vector<int> codes;
  };
  const Drop_Case cases[] = {
      {"a lone ESC", "a", "", {'a'}},
      {"half an F5", "[1", "b", {'b'}},
      {"the head of a long sequence", "[" + std::string(40, '1'), "5~c", {'5', '~', 'c'}},
      {"half a UTF-8 character", "\xe2\x94", "d", {'d'}},
      {"nothing begun", "OP", "OQ", {Key_F1, Key_F2}},
  };
  for (const Drop_Case& c : cases) {
    platform::Key_Parser p;
    for (unsigned char b : c.before) Feed_Byte(p, b);
    Drop_Pending(p);
    EXPECT_FALSE(Awaits_More(p)) << c.what;
    for (unsigned char b : c.after) Feed_Byte(p, b);
    Feed_Timeout(p);
    EXPECT_EQ(std::vector<int>(p.keys.begin(), p.keys.end()), c.codes) << c.what;
  }
}

TEST(Key_Parser, Terminal_Key_Strings_Come_First) {
  platform::Key_Parser p;
  p.terminal_keys = {{"\x1b[E", Key_Home}, {"\x1b[[[F", Key_F10}, {"\x1bOP", Key_F2}};
  EXPECT_EQ(Parse(p, {"\x1b[E\x1b[[[F\x1bOP\x1b[[A"}), (std::vector<int>{Key_Home, Key_F10, Key_F2, Key_F1}));
  // A prefix of a terminal string that goes no further is dropped, and the
  // key after it still counts.
  EXPECT_EQ(Parse(p, {"\x1b[[[", "q"}), (std::vector<int>{'q'}));
}

TEST(Key_Parser, Alt_Letters_By_Scan_Code) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // The PC's scan codes run along the keyboard rows.
  const int first_of_row[] = {16, 30, 44};
  const size_t row_start[] = {0, 10, 19};
  for (int row = 0; row < 3; ++row) {
    const size_t end = row == 2 ? letters.size() : row_start[row + 1];
    for (size_t i = row_start[row]; i < end; ++i) {
      const int want = 128 + first_of_row[row] + int(i - row_start[row]);
      EXPECT_EQ(platform::Alt_Letter_Code(letters[i]), want) << letters[i];
      EXPECT_EQ(platform::Alt_Letter_Code(letters[i] | 0x20), want) << letters[i];
    }
  }
  EXPECT_EQ(platform::Alt_Letter_Code('1'), -1);
  EXPECT_EQ(platform::Alt_Letter_Code('['), -1);
}

// Whatever a terminal (or line noise) sends, the parser gives byte codes only
// and never holds more than one sequence's worth of bytes.
TEST(Key_Parser, Noise_Stays_In_Bounds) {
  std::mt19937 rng(7);
  for (bool utf8 : {true, false}) {
    platform::Key_Parser p;
    p.utf8 = utf8;
    for (int i = 0; i < 200000; ++i) {
      const unsigned r = rng();
      // Mostly bytes that build sequences, so that long ones occur.
      const unsigned char b = (r & 3) == 0 ? 27 : (r & 3) == 1 ? "[O<;0123456789M~"[(r >> 2) % 16] : (r >> 8) & 0xFF;
      Feed_Byte(p, b);
      if ((r >> 20) % 97 == 0) Feed_Timeout(p);
      ASSERT_LE(p.pending.size(), platform::Max_Sequence);
    }
    size_t texts = 0;
    for (int code : p.keys) {
      ASSERT_GE(code, 0);
      ASSERT_LE(code, 255);
      if (code == Key_Text) ++texts;
    }
    // Every Text code has its one whole character, and only UTF-8 has any.
    ASSERT_EQ(p.texts.size(), texts);
    if (!utf8) {
      ASSERT_EQ(texts, 0u);
    }
    for (const std::string& t : p.texts) {
      char32_t code = 0;
      ASSERT_EQ(platform::Utf8_Decode(t, 0, code), t.size());
      ASSERT_GE(code, 0xA0u);
    }
  }
}

}  // namespace
