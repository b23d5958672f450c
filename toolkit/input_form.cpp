#include "toolkit/input_form.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/console/grid.h"
#include "toolkit/colours.h"
#include "toolkit/glyphs.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace toolkit {

uint8_t Form_Exit_Key = 0;

namespace {

bool (*key_hook)(int key) = nullptr;
int finish_key = 0;
bool (*finish_ends)() = nullptr;

constexpr uint8_t Empty_Cell = Small_Dot;
constexpr int Message_Row = 24;

struct Field {
  int col = 1, row = 1;
  int up = 0, down = 0, left = 0, right = 0;
  platform::Le_I32* var = nullptr;
  int width = 0;
  int32_t min = 0, max = 0;
  // What the user edits. It only reaches *var through Store; it is longer
  // than width only when it was loaded from a value that does not fit.
  std::string text;
};

struct Colours {
  int active_fg = Black, active_bg = Light_Grey;
  int inactive_fg = Light_Grey, inactive_bg = Black;
  int message_fg = White, message_bg = Red;
};

// The one form; fields[0] is field 1. Valid between Create_Fields and
// Dispose_fields; Run_Fields keeps current and pos inside it.
struct Form {
  std::vector<Field> fields;
  Colours colours;
  int current = 1;
  size_t pos = 0;          // cursor as an index into the current text, 0..size
  bool overwrite = false;
};

Form form;

Field* Field_At(int n) {
  if (n < 1 || n > int(form.fields.size())) return nullptr;
  return &form.fields[size_t(n - 1)];
}

Field& Current() { return form.fields[size_t(form.current - 1)]; }

std::string Format(int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

int32_t Stored(const Field& f) { return f.var ? platform::Get(*f.var) : 0; }

bool Accepted(int key) {
  return (key >= '0' && key <= '9') || key == '-' || key == '.' || key == 'E' || key == 'e';
}

enum class Check { Valid, Not_A_Number, Out_Of_Range };

// An empty text is 0. A whole number is an optional minus sign and at least
// one digit, nothing else; the field's few cells keep it far from overflow,
// and from_chars refuses anything that would overflow all the same.
Check Parse(const Field& f, int32_t& value) {
  const std::string& t = f.text;
  if (t.empty()) {
    value = 0;
  } else {
    const size_t digits_from = t[0] == '-' ? 1 : 0;
    if (digits_from == t.size()) return Check::Not_A_Number;
    for (size_t i = digits_from; i < t.size(); ++i)
      if (t[i] < '0' || t[i] > '9') return Check::Not_A_Number;
    long long wide = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), wide);
    if (r.ec != std::errc() || wide < INT32_MIN || wide > INT32_MAX) return Check::Out_Of_Range;
    value = int32_t(wide);
  }
  return value < f.min || value > f.max ? Check::Out_Of_Range : Check::Valid;
}

void Draw_Field(int n) {
  const Field& f = form.fields[size_t(n - 1)];
  std::string cells(size_t(f.width), char(Empty_Cell));
  std::copy_n(f.text.begin(), std::min(f.text.size(), cells.size()), cells.begin());
  const bool active = n == form.current;
  Write_At(f.col, f.row, active ? form.colours.active_fg : form.colours.inactive_fg,
           active ? form.colours.active_bg : form.colours.inactive_bg, cells);
}

void Draw_All() {
  for (int n = 1; n <= int(form.fields.size()); ++n) Draw_Field(n);
}

void Place_Cursor() {
  const Field& f = Current();
  Goto_XY(f.col + int(std::min(form.pos, size_t(f.width))), f.row);
  if (form.overwrite) Block_Cursor(); else Show_Cursor();
}

// Shows text on row 24 over a blank line of the message colours, beeps and
// waits for one key, then gives the row back what it held. The key is
// returned for the caller to judge; it has no other effect.
int Message(const std::string& text) {
  platform::Cell kept[platform::Screen_Cols];
  std::copy_n(Screen.cells[Message_Row - 1], platform::Screen_Cols, kept);
  Write_At(1, Message_Row, form.colours.message_fg, form.colours.message_bg,
           std::string(platform::Screen_Cols, ' '));
  Write_Centred(Message_Row, form.colours.message_fg, form.colours.message_bg, text);
  Beep();
  const int key = Read_Key();
  std::copy_n(kept, platform::Screen_Cols, Screen.cells[Message_Row - 1]);
  return key;
}

// The test every move and F10 passes first. A valid value is stored and the
// text shows it as the field would show it afresh (no digits for 0); a bad
// one keeps the user in the field, and ESC on its message puts the stored
// value back.
bool Leave_Current() {
  Field& f = Current();
  int32_t value = 0;
  const Check c = Parse(f, value);
  if (c == Check::Valid) {
    if (f.var) platform::Set(*f.var, value);
    f.text = Format(value);
    return true;
  }
  const int key = Message(c == Check::Not_A_Number ? std::string(Invalid_Number_Message)
                                                   : Range_Message(f.min, f.max));
  if (key == Key_Esc) f.text = Format(Stored(f));
  form.pos = std::min(form.pos, f.text.size());
  return false;
}

void Move_To(int target) {
  if (!Field_At(target)) return;
  if (!Leave_Current()) return;
  form.current = target;
  form.pos = Current().text.size();
}

void Type(int key) {
  Field& f = Current();
  if (form.overwrite && form.pos < f.text.size()) {
    f.text[form.pos++] = char(key);
  } else if (f.text.size() < size_t(f.width)) {
    f.text.insert(form.pos++, 1, char(key));
  } else {
    Beep();
  }
}

void Erase_All() {
  for (Field& f : form.fields) {
    f.text.clear();
    if (f.var) platform::Set(*f.var, 0);
  }
  form.current = 1;
  form.pos = 0;
}

}  // namespace

std::string Range_Message(int32_t min, int32_t max) {
  return "Error value must be in the range " + std::to_string(min) + " to " + std::to_string(max) +
         " - press any key & correct";
}

void Create_Fields(int n) {
  form = Form{};
  form.fields.resize(size_t(std::max(n, 0)));
}

void Field_Colours(int active_fg, int active_bg, int inactive_fg, int inactive_bg, int message_fg,
                   int message_bg) {
  form.colours = Colours{active_fg, active_bg, inactive_fg, inactive_bg, message_fg, message_bg};
}

void Add_Field(int n, int col, int row, int up, int down, int left, int right) {
  Field* f = Field_At(n);
  if (!f) return;
  f->col = col;
  f->row = row;
  f->up = up;
  f->down = down;
  f->left = left;
  f->right = right;
}

void Number_Field(int n, platform::Le_I32* var, const std::string& mask, int32_t min, int32_t max) {
  Field* f = Field_At(n);
  if (!f) return;
  f->var = var;
  f->width = int(std::count(mask.begin(), mask.end(), '#'));
  f->min = min;
  f->max = max;
}

void Run_Fields(int start) {
  if (form.fields.empty()) {
    Form_Exit_Key = Key_Esc;
    return;
  }
  for (Field& f : form.fields) f.text = Format(Stored(f));
  form.current = Field_At(start) ? start : 1;
  form.pos = Current().text.size();
  form.overwrite = false;
  for (;;) {
    Draw_All();
    Place_Cursor();
    const int key = Read_Key();
    if (key_hook && key_hook(key)) continue;
    Field& f = Current();
    switch (finish_key != 0 && key == finish_key ? Key_F10 : key) {
      case Key_Up:
      case Key_Mouse_Up:
        Move_To(f.up);
        break;
      case Key_Down:
      case Key_Mouse_Down:
        Move_To(f.down);
        break;
      case Key_Shift_Tab:
      case Key_Ctrl_Left:
      case Key_Mouse_Left:
        Move_To(f.left);
        break;
      case Key_Tab:
      case Key_Enter:
      case Key_Ctrl_Right:
      case Key_Mouse_Right:
      case Key_Mouse_Left_Button:
        Move_To(f.right);
        break;
      case Key_Left:
        if (form.pos > 0) --form.pos;
        break;
      case Key_Right:
        if (form.pos < f.text.size()) ++form.pos;
        break;
      case Key_Home:
        form.pos = 0;
        break;
      case Key_End:
        form.pos = f.text.size();
        break;
      case Key_Backspace:
        if (form.pos > 0) f.text.erase(--form.pos, 1);
        break;
      case Key_Del:
        if (form.pos < f.text.size()) f.text.erase(form.pos, 1);
        break;
      case Key_Ins:
        form.overwrite = !form.overwrite;
        break;
      case Key_Alt_D:
        f.text.clear();
        form.pos = 0;
        if (f.var) platform::Set(*f.var, 0);
        break;
      case Key_Alt_E: {
        const int answer = Message(Erase_All_Question);
        if (answer == 'Y' || answer == 'y') Erase_All();
        break;
      }
      case Key_F10:
        if (Leave_Current()) {
          if (key == finish_key && key != Key_F10 && finish_ends && !finish_ends()) break;
          Form_Exit_Key = uint8_t(key);
          Draw_All();
          Show_Cursor();
          return;
        }
        break;
      case Key_Esc:
      case Key_Mouse_Right_Button:
        // The unstored edit goes; the screen shows what the variable holds.
        f.text = Format(Stored(f));
        Form_Exit_Key = uint8_t(key);
        Draw_All();
        Show_Cursor();
        return;
      default:
        if (key >= 32 && key < 127) {
          if (Accepted(key)) Type(key); else Beep();
        } else if (key >= 128) {
          Beep();
        }
        // Any other control character is dropped without a sound.
        break;
    }
  }
}

void Dispose_fields() { form = Form{}; }

void Form_Key_Hook(bool (*take)(int key)) { key_hook = take; }

void Form_Finish_Key(int key, bool (*ends)()) {
  finish_key = key;
  finish_ends = ends;
}

}  // namespace toolkit
