// F7 in a real terminal (tmux): from each of the four converter screens the
// view comes up, and ESC gives back the converter screen as it was, cell
// for cell; a resize while it is up redraws it, too small shows the
// size message; `kd2conv view` on a terminal draws block elements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tmux_session.h"

namespace {

using namespace term_test;

// Builds a 441 Hz tone as signed 16-bit little-endian samples at 22050 frames a second, with the
// same value in each channel. One period is 50 frames, so 2205 mono frames make 0.1 s and 4410
// bytes. The cast to uint16_t comes before the shift so that negative samples split into bytes
// cleanly: 11976 gives C8 2E, and -1 gives FF FF.
std::string Tone_Samples(int frames, int channels) {
  std::string s;
  for (int k = 0; k < frames; ++k) {
    const int v = int(std::lround(12000 * std::sin(2 * M_PI * 441 * k / 22050.0)));
    for (int c = 0; c < channels; ++c) {
      s += char(uint16_t(int16_t(v)) & 0xFF);
      s += char(uint16_t(int16_t(v)) >> 8);
    }
  }
  return s;
}

// Appends the lowest byte first: Le(22050, 4) gives 22 56 00 00 in hex.
std::string Le(uint32_t v, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += char((v >> (8 * k)) & 0xFF);
  return s;
}

// Puts a 44-byte header for mono, 16-bit, 22050 Hz PCM before the data. The RIFF size leaves out
// its own first 8 bytes, so 4410 bytes of data give 4446 there and a file of 4454.
std::string Wav(const std::string& data) {
  return "RIFF" + Le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(22050, 4) +
         Le(44100, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(uint32_t(data.size()), 4) + data;
}

// Six 4-byte fields make a 24-byte header, the rate being the second.
std::string Mel(const std::string& data) {
  return Le(0, 4) + Le(22050, 4) + Le(0, 4) + Le(0, 4) + Le(1, 4) + Le(0, 4) + data;
}

struct Screen_Case {
  const char* menu_key;
  const char* file;
  const char* shown;  // a text of the converter screen
};

TEST(Sound_View_Terminal, F7FromEachConverterScreenAndEscBack) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("TONE.WAV", Wav(Tone_Samples(2205, 1)));
  t.File("TONE.MEL", Mel(Tone_Samples(2205, 1)));
  t.File("TONE.MUS", Tone_Samples(2205, 1));
  const Screen_Case cases[] = {{"F1", "TONE.WAV", " WAV to MEL converter "},
                               {"F2", "TONE.MEL", " MEL to WAV converter "},
                               {"F3", "TONE.WAV", " WAV to MUS converter "},
                               {"F4", "TONE.MUS", " MUS to WAV converter "}};
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  for (const Screen_Case& c : cases) {
    SCOPED_TRACE(c.menu_key);
    Send_Keys(s, {c.menu_key});
    ASSERT_TRUE(Wait_For_Text(s, "*.")) << Capture(s);
    Send_Keys(s, {"Right", "Enter"});
    ASSERT_TRUE(Wait_For_Text(s, c.shown)) << Capture(s);
    // Taken only after the converter screen's text has shown, because the comparison after ESC
    // covers the whole screen.
    const std::string before = Capture(s);
    Send_Keys(s, {"F7"});
    ASSERT_TRUE(Wait_For_Text(s, " The sound as F10 writes it ")) << Capture(s);
    ASSERT_TRUE(Wait_For_Text(s, "TONE.")) << Capture(s);
    // The size is the same for all four sources, since each holds the same 4410 bytes of samples:
    // 24 + 4410 = 4434.
    EXPECT_NE(Capture(s).find("As a MEL  : 4434 bytes"), std::string::npos) << Capture(s);
    Send_Keys(s, {"Escape"});
    ASSERT_TRUE(Wait_Until_Gone(s, " The sound as F10 writes it ")) << Capture(s);
    EXPECT_EQ(Capture(s), before);
    // ESC leaves the converter screen (the WAV to MEL form) for the menu.
    Send_Keys(s, {"Escape"});
    ASSERT_TRUE(Wait_Until_Gone(s, c.shown)) << Capture(s);
  }
  // Each round ends back at the menu, so this last ESC quits the program.
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

TEST(Sound_View_Terminal, AResizeRedrawsTheViewAndTooSmallSaysSo) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("TONE.MUS", Tone_Samples(2205, 1));
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, "*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"F7"});
  ASSERT_TRUE(Wait_For_Text(s, " The sound as F10 writes it ")) << Capture(s);
  const std::string view = Capture(s);
  // Both sides are now below 80 x 25, so the size message has to replace the view.
  Resize(s, 60, 20);
  ASSERT_TRUE(Wait_For_Text(s, "80 x 25")) << Capture(s);
  // F7 is not sent again: the view must come back by itself once there is room.
  Resize(s, 90, 30);
  ASSERT_TRUE(Wait_For_Text(s, " The sound as F10 writes it ")) << Capture(s);
  EXPECT_NE(Capture(s).find("At 0.000 s:"), std::string::npos) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  (void)view;
}

TEST(Sound_View_Terminal, ViewCommandDrawsBlockElementsOnATerminal) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("TONE.MUS", Tone_Samples(2205, 1));
  Tmux_Session s;
  // TONE.MUS is found by its bare name because the session starts in t.root. The pane is only 60
  // columns wide, which the full-screen program would refuse to draw in.
  ASSERT_TRUE(Start(s, 60, 25, Kd2conv() + " view TONE.MUS; sleep 30", t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "As a MEL  : 4434 bytes")) << Capture(s);
  const std::string shown = Capture(s);
  // Looks for the full block, U+2588. The '#' check after it covers the whole pane, not just the
  // drawing.
  EXPECT_NE(shown.find("\u2588"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('#'), std::string::npos) << shown;
}

}  // namespace
