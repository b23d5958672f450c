#include "platform/terminal/key_parser.h"

#include <cstdlib>

#include "platform/files/utf8.h"

namespace platform {

namespace {

using namespace key_code;

constexpr unsigned char Esc_Byte = 27;

// What one look at the pending bytes decided.
enum class Verdict {
  More,  // the sequence is still open
  Done,  // the sequence is whole and consumed
  Redo,  // the last byte does not belong: the rest is consumed, that byte
         // starts afresh
};

void Emit(Key_Parser& p, int code) {
  if (code >= 0) p.keys.push_back(code);
}

// A key that arrives as one plain byte.
int Single_Byte_Code(unsigned char b) {
  switch (b) {
    case 0: return -1;  // Ctrl-Space has no code of its own
    case 10: return Enter;
    case 127: return Backspace;
    default: return b < 128 ? b : -1;
  }
}

bool Is_Letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A byte with the eighth bit set, sent by terminals that mark Alt that way.
int Meta_Byte_Code(unsigned char b) { return Alt_Letter_Code(b & 0x7F); }

bool Is_Utf8_Lead(unsigned char b) { return b >= 0xC2 && b <= 0xF4; }

// A whole UTF-8 sequence in pending: a typed character, unless it is not
// well-formed or is one of the C1 controls, which no key types.
void Emit_Character(Key_Parser& p) {
  char32_t code = 0;
  if (Utf8_Decode(p.pending, 0, code) == p.pending.size() && code >= 0xA0) {
    p.keys.push_back(Text);
    p.texts.push_back(p.pending);
  }
}

size_t Sequence_Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

// Numbers of a CSI sequence, empty fields as 0.
std::vector<int> Parameters(const std::string& text) {
  std::vector<int> out;
  size_t i = 0;
  while (i <= text.size()) {
    int n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (n < 100000) n = n * 10 + (text[i] - '0');
      ++i;
    }
    out.push_back(n);
    if (i >= text.size() || text[i] != ';') break;
    ++i;
  }
  return out;
}

// The modifier field of xterm's "1;m" form; 1 (none) when absent.
int Modifier(const std::vector<int>& params) { return params.size() >= 2 && params[1] != 0 ? params[1] : 1; }

// Mouse report: button field b as xterm encodes it, cell x, y, press or release.
void Mouse_Report(Key_Parser& p, int b, int x, int y, bool press) {
  if (b & (64 | 128)) return;  // wheel and extra buttons have no code
  if (b & 32) {
    // Movement: one code for each direction the pointer moved in, so a fast
    // sweep cannot flood the key queue.
    if (p.mouse_col != 0) {
      if (y < p.mouse_row) Emit(p, Mouse_Up);
      if (y > p.mouse_row) Emit(p, Mouse_Down);
      if (x < p.mouse_col) Emit(p, Mouse_Left);
      if (x > p.mouse_col) Emit(p, Mouse_Right);
    }
  } else if (press) {
    if ((b & 3) == 0) Emit(p, Mouse_Left_Button);
    if ((b & 3) == 2) Emit(p, Mouse_Right_Button);
  }
  p.mouse_col = x;
  p.mouse_row = y;
}

// A finished CSI sequence: params are the bytes between "ESC [" and the final byte.
int Csi_Code(Key_Parser& p, const std::string& params, unsigned char final) {
  if (!params.empty() && params[0] == '<') {
    if (final != 'M' && final != 'm') return -1;
    const std::vector<int> v = Parameters(params.substr(1));
    if (v.size() != 3) return -1;
    Mouse_Report(p, v[0], v[1], v[2], final == 'M');
    return -1;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return -1;  // private forms
  const std::vector<int> v = Parameters(params);
  const int mod = Modifier(v);
  switch (final) {
    case 'A': return mod == 1 ? Up : -1;
    case 'B': return mod == 1 ? Down : -1;
    case 'C': return mod == 1 ? Right : mod == 5 ? Ctrl_Right : -1;
    case 'D': return mod == 1 ? Left : mod == 5 ? Ctrl_Left : -1;
    case 'H': return mod == 1 ? Home : -1;
    case 'F': return mod == 1 ? End : -1;
    case 'Z': return params.empty() ? Shift_Tab : -1;
    case 'P': case 'Q': case 'R': case 'S': return mod == 1 ? F1 + (final - 'P') : -1;
    case '~': break;
    default: return -1;
  }
  // Shift-F7 and Shift-F8 are the shifted function keys with codes of their own.
  if (mod == 2 && v[0] == 18) return Shift_F7;
  if (mod == 2 && v[0] == 19) return Shift_F8;
  if (mod != 1) return -1;
  switch (v[0]) {
    case 1: case 7: return Home;
    case 2: return Ins;
    case 3: return Del;
    case 4: case 8: return End;
    case 5: return PgUp;
    case 6: return PgDn;
    case 11: case 12: case 13: case 14: case 15: return F1 + (v[0] - 11);
    case 17: case 18: case 19: case 20: case 21: return F1 + 5 + (v[0] - 17);
    default: return -1;
  }
}

int Ss3_Code(unsigned char final) {
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S': return F1 + (final - 'P');
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'M': return Enter;  // keypad Enter
    case 'c': return Ctrl_Right;  // rxvt
    case 'd': return Ctrl_Left;
    default: return -1;
  }
}

// Looks at pending, which starts with ESC and holds at least two bytes.
Verdict Decode_Escape(Key_Parser& p) {
  const std::string& s = p.pending;
  const unsigned char second = s[1];
  const unsigned char last = s.back();
  if (s.size() == 2) {
    if (second == '[' || second == 'O') return Verdict::More;
    if (second < 0x20 || second >= 0x7F) {
      // ESC ESC, ESC then Enter or Ctrl-C, ESC then a non-ASCII byte: the
      // first ESC was a key of its own and the second byte is another.
      Emit(p, Esc);
      return Verdict::Redo;
    }
    Emit(p, Alt_Letter_Code(second));
    return Verdict::Done;
  }
  if (second == 'O') {
    if ((last >= '0' && last <= '9') || last == ';') return Verdict::More;
    if (last < 0x20 || last >= 0x7F) {
      Emit(p, Alt_Letter_Code('O'));
      return Verdict::Redo;
    }
    // Old terminals put a modifier between ESC O and the final byte.
    Emit(p, s.size() == 3 ? Ss3_Code(last) : -1);
    return Verdict::Done;
  }
  // second == '['
  const std::string body = s.substr(2);
  if (body[0] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (body.size() == 1) return Verdict::More;
    Emit(p, last >= 'A' && last <= 'E' ? F1 + (last - 'A') : -1);
    return Verdict::Done;
  }
  if (body[0] == 'M') {
    // Mouse report of the old encoding: three bytes of 32 + value follow.
    if (body.size() < 4) return Verdict::More;
    const int b = static_cast<unsigned char>(body[1]) - 32;
    const int x = static_cast<unsigned char>(body[2]) - 32;
    const int y = static_cast<unsigned char>(body[3]) - 32;
    if ((b & 3) == 3 && !(b & 32))
      Mouse_Report(p, 0, x, y, false);
    else
      Mouse_Report(p, b, x, y, true);
    return Verdict::Done;
  }
  if (last >= 0x20 && last <= 0x3F) return Verdict::More;  // parameter and intermediate bytes
  if (last >= 0x40 && last <= 0x7E) {
    Emit(p, Csi_Code(p, body.substr(0, body.size() - 1), last));
    return Verdict::Done;
  }
  return Verdict::Redo;  // a control or non-ASCII byte cuts the sequence short
}

// Looks at pending (starting with ESC) after a byte was added to it.
void Resolve_Escape(Key_Parser& p) {
  bool prefix = false;
  for (const Terminal_Sequence& t : p.terminal_keys) {
    if (t.bytes == p.pending) {
      Emit(p, t.code);
      p.pending.clear();
      return;
    }
    if (t.bytes.size() > p.pending.size() && t.bytes.compare(0, p.pending.size(), p.pending) == 0) prefix = true;
  }
  if (prefix && p.pending.size() < Max_Sequence) return;
  switch (Decode_Escape(p)) {
    case Verdict::More:
      if (p.pending.size() >= Max_Sequence) {
        p.pending.clear();
        p.skipping = true;
      }
      return;
    case Verdict::Done:
      p.pending.clear();
      return;
    case Verdict::Redo: {
      const unsigned char again = p.pending.back();
      p.pending.clear();
      Feed_Byte(p, again);
      return;
    }
  }
}

}  // namespace

int Alt_Letter_Code(unsigned char letter) {
  // PC scan codes of the letters A..Z.
  static constexpr unsigned char Scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (!Is_Letter(letter)) return -1;
  return 128 + Scan[(letter | 0x20) - 'a'];
}

void Feed_Byte(Key_Parser& p, unsigned char b) {
  if (p.skipping) {
    if (b >= 0x20 && b <= 0x3F) return;
    p.skipping = false;
    if (b >= 0x40 && b <= 0x7E) return;
  }
  if (p.pending.empty()) {
    if (b == Esc_Byte || (p.utf8 && Is_Utf8_Lead(b))) {
      p.pending.assign(1, char(b));
      return;
    }
    // In a UTF-8 locale a byte that cannot begin a character is noise.
    if (b >= 128 && p.utf8) return;
    Emit(p, b < 128 ? Single_Byte_Code(b) : Meta_Byte_Code(b));
    return;
  }
  const unsigned char first = p.pending[0];
  if (first != Esc_Byte) {
    // Inside a UTF-8 character. It becomes text, never a key code: the PC's
    // codes 128..255 are the extended keys and the pointer, and a typed
    // letter must never pass for one of them.
    if ((b & 0xC0) == 0x80) {
      p.pending += char(b);
      if (p.pending.size() == Sequence_Length(first)) {
        Emit_Character(p);
        p.pending.clear();
      }
      return;
    }
    // A character cut short is dropped; the byte that cut it counts.
    p.pending.clear();
    Feed_Byte(p, b);
    return;
  }
  p.pending += char(b);
  Resolve_Escape(p);
}

void Feed_Timeout(Key_Parser& p) {
  p.skipping = false;
  if (p.pending.empty()) return;
  const unsigned char first = p.pending[0];
  if (first != Esc_Byte) {
    // A character that never ended: dropped.
  } else if (p.pending.size() == 1) {
    Emit(p, Esc);
  } else if (p.pending == "\033O") {
    Emit(p, Alt_Letter_Code('O'));
  }
  p.pending.clear();
}

bool Awaits_More(const Key_Parser& p) { return !p.pending.empty() || p.skipping; }

void Drop_Pending(Key_Parser& p) {
  p.pending.clear();
  p.skipping = false;
}

}  // namespace platform
