// The keys page: turned to from the help page and back, every line inside
// the frame, and its table the one README.md's keys section states.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/help_screen.h"
#include "shell/keys_page.h"
#include "shell/main_menu.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"

using namespace toolkit;
using testbed::Key_Frames;
using testbed::Start_Headless;
using testing_support::Expect_Golden;

namespace {

TEST(Keys_Page, TurnsFromTheHelpPageAndBackAndEscGivesTheMenuBack) {
  // F5 on the menu; PgDn to the keys, other keys there change nothing,
  // PgUp back to help, F1 to the keys again, ESC out, ESC at the menu.
  Start_Headless({Key_F5, Key_PgDn, Key_PgDn, Key_F1, Key_Enter, 'q', Key_PgUp, Key_PgUp, Key_F1, Key_Esc, Key_Esc});
  shell::Run_Program();
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 11u);
  const platform::Grid& menu = seen[0];
  Expect_Golden(seen[1], "help_screen", testing_support::Help_Screen_Witnesses());
  // The keys page as the help page's frame holds it, with the groups of
  // README's table of keys.
  using testing_support::Witnesses;
  Expect_Golden(seen[2], "keys_page",
                testing_support::Double_Box_Corners(1, 1, 80, 25, 0x1F) +
                    Witnesses{testing_support::Centred(1, " Keys ", 0x1F),
                              testing_support::Centred(25, " ESC : Return ", 0x1F),
                              {0, 0, "Main menu", testing_support::Any_Attr},
                              {0, 0, "File picker", testing_support::Any_Attr},
                              {0, 0, "Converter screens", testing_support::Any_Attr},
                              {0, 0, "WAV to MEL form", testing_support::Any_Attr},
                              {0, 25, "PgUp", 0x1F}});
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(seen[i], seen[2]) << i;
  EXPECT_EQ(seen[7], seen[1]);
  EXPECT_EQ(seen[8], seen[1]);
  EXPECT_EQ(seen[9], seen[2]);
  EXPECT_EQ(seen[10], menu);
}

TEST(Keys_Page, EveryLineFitsItsColumns) {
  int rows = 0;
  for (const shell::Key_Section& section : shell::Keys_Table()) {
    rows += 1 + int(section.lines.size());
    for (const shell::Key_Line& line : section.lines) {
      EXPECT_LE(std::string(line.keys).size(), size_t(shell::Keys_Width)) << line.keys;
      EXPECT_LE(std::string(line.action).size(), size_t(shell::Action_Width)) << line.action;
    }
  }
  // Rows 2 to 24, a blank row between sections.
  EXPECT_LE(rows + int(shell::Keys_Table().size()) - 1, 23);
}

struct Readme_Section {
  std::string title;
  std::vector<std::pair<std::string, std::string>> lines;
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// The "### " sections of README.md's "## Keys" and the rows of each one's
// key | action table, header and rule left out.
std::vector<Readme_Section> Readme_Keys() {
  std::ifstream in(std::string(KD2_GOLDEN_DIR) + "/../../README.md");
  std::vector<Readme_Section> sections;
  bool in_keys = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      in_keys = line == "## Keys";
      continue;
    }
    if (!in_keys) continue;
    if (line.rfind("### ", 0) == 0) {
      sections.push_back({line.substr(4), {}});
    } else if (line.rfind("| ", 0) == 0 && !sections.empty() && line != "| key | action |") {
      std::stringstream cells(line.substr(1));
      std::string keys, action;
      std::getline(cells, keys, '|');
      std::getline(cells, action, '|');
      sections.back().lines.emplace_back(Trim(keys), Trim(action));
    }
  }
  return sections;
}

TEST(Keys_Page, ItsTableIsTheOneTheReadmeStates) {
  const std::vector<Readme_Section> readme = Readme_Keys();
  const auto table = shell::Keys_Table();
  ASSERT_EQ(readme.size(), table.size());
  for (size_t s = 0; s < table.size(); ++s) {
    SCOPED_TRACE(table[s].title);
    EXPECT_EQ(readme[s].title, table[s].title);
    ASSERT_EQ(readme[s].lines.size(), table[s].lines.size());
    for (size_t k = 0; k < table[s].lines.size(); ++k) {
      EXPECT_EQ(readme[s].lines[k].first, table[s].lines[k].keys);
      EXPECT_EQ(readme[s].lines[k].second, table[s].lines[k].action);
    }
  }
}

}  // namespace
