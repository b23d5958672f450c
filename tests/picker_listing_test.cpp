// What the picker lists and how it reads names and typed text, below the
// screen: masks, the cells of a name, the path line, the typed-text rules,
// the listing's filter and order, and the POSIX directory steps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/files/posix_dirs.h"
#include "support/dir_fixtures.h"
#include "toolkit/picker_listing.h"

using namespace toolkit;
using testing_support::Fake_Dir;
using testing_support::Fake_Dirs;
using testing_support::Fake_File;
using testing_support::Temp_Tree;

namespace {

// A mask has to account for the whole name: "*.WAV" refuses "boom.wav.bak" because ".bak" is left
// over, and "x?.MUS" takes "x1.mus" but neither "x12.mus" nor "x.mus", since "?" stands for
// exactly one character.
TEST(Mask_Matches, WildcardsAndLettersWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // Edge cases kept here: "*" may stand for nothing (".wav"), "*.*" and "BOOM.*" also accept a
  // name with no dot, and an empty mask accepts the name tried. "?" takes the two bytes of an e
  // acute as one character and a stray 0xff byte as one too. Case is not folded for accented
  // letters.
  const Case cases[] = {
      {"boom.wav", "*.WAV", true},       {"BOOM.WAV", "*.WAV", true},     {"Boom.Wav", "*.wav", true},
      {"boom.wav.bak", "*.WAV", false},  {"boom.mel", "*.WAV", false},    {"boomwav", "*.WAV", false},
      {".wav", "*.WAV", true},           {"a.b.wav", "*.WAV", true},      {"anything", "*.*", true},
      {"a.b", "*.*", true},              {"noext", "*", true},            {"boom", "BOOM.*", true},
      {"boom.x", "BOOM.*", true},        {"boomx", "BOOM.*", false},      {"x1.mus", "x?.MUS", true},
      {"x12.mus", "x?.MUS", false},      {"x.mus", "x?.MUS", false},      {"\xc3\xa9.wav", "?.wav", true},
      {"\xff.wav", "?.wav", true},       {"ab", "a*b*", true},            {"aXbYc", "a*b*c", true},
      {"aXbY", "a*b*c", false},          {"x", "", true},                 {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Mask_Matches(c.name, c.mask), c.match) << c.name << " vs " << c.mask;
}

// The result is one byte per screen cell, so its length can differ from the name's. A well-formed
// character with no glyph costs one "?", while malformed input costs one "?" per bad byte: the
// three bytes of a surrogate give three.
TEST(Display_Name, Utf8DecodedToCodePage437GlyphsOrQuestionMarks) {
  struct Case {
    std::string name;
    std::string cells;
  };
  // The literal "a\x01" "b" is split because a hex escape takes in every hex digit after it;
  // joined, the "b" would become part of the number.
  const Case cases[] = {
      {"plain.wav", "plain.wav"},
      {"caf\xc3\xa9.wav", "caf\x82.wav"},               // e acute is 130
      {"\xe2\x96\x91", "\xb0"},                           // light shade is 176
      {"\xe2\x98\xba", "\x01"},                           // the smiling face is code 1
      {"a\x01" "b", "a?b"},                               // a control character is no picture
      {"tab\there", "tab?here"},
      {"del\x7f", "del?"},
      {"\xff\xfe", "??"},                                 // not UTF-8
      {"\xc3", "?"},                                      // cut short
      {"\xc3(", "?("},                                    // missing continuation
      {"\xc0\xaf", "??"},                                 // overlong "/"
      {"\xed\xa0\x80", "???"},                            // a surrogate
      {"\xe6\x97\xa5\xe6\x9c\xac", "??"},                 // no glyph: one "?" per character
      {"\xf0\x9f\x8e\xb5", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Display_Name(c.name), c.cells) << c.name;
}

TEST(Path_Line, CutAtTheFrontWithCode17WhenItDoesNotFit) {
  struct Case {
    std::string dir, mask;
    // Width in cells, the mark included; with a room of 1 only the mark is left.
    size_t room;
    std::string line;
  };
  const Case cases[] = {
      {"/home/", "*.WAV", 40, "/home/*.WAV"},
      {"/a/", "*.WAV", 8, "/a/*.WAV"},
      {"/ab/", "*.WAV", 8, "\x11" "b/*.WAV"},
      {"/snd/caf\xc3\xa9/", "*.MEL", 9, "\x11" "f\x82/*.MEL"},
      {"/x/", "*", 1, "\x11"},
  };
  for (const Case& c : cases) EXPECT_EQ(Path_Line(c.dir, c.mask, c.room), c.line) << c.dir;
}

// The result ends in a slash whether or not the input did, and ".." at the root stays at the root,
// so "/a/../../.." gives "/" rather than an error.
TEST(Normal_Dir, DropsEmptyDotAndDotDotParts) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},          {"/a/b", "/a/b/"},     {"/a//b/./", "/a/b/"},
      {"/a/b/..", "/a/"},  {"/a/../../..", "/"},  {"/a/b/../c/", "/a/c/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Normal_Dir(in), out) << in;
  // Parent_Dir is given directories in the normal form, with the closing slash; the root is its
  // own parent, so going up repeatedly stops there.
  EXPECT_EQ(Parent_Dir("/a/b/"), "/a/");
  EXPECT_EQ(Parent_Dir("/a/"), "/");
  EXPECT_EQ(Parent_Dir("/"), "/");
}

// A slash in the text decides the base: without one it is taken from the listed directory, with
// one from the process directory. So ".." leads to "/l/", but "../" leads from "/p/" to "/". A
// wildcard in the last part, or nothing after the last slash, asks for a new listing; the latter
// uses "*.*".
TEST(Resolve_Typed_Name, NamesMasksAndDirectoriesRelativeToTheRightPlace) {
  using K = Typed_Request::Kind;
  struct Case {
    const char* text;
    K kind;
    // A bare name gets the listed directory put in front; text with a slash stays as typed, dots
    // included, because it already counts from the process directory or the root.
    const char* name;
    // Unlike the name, this is absolute and normalised, with a closing slash; it is empty only
    // when nothing was typed.
    const char* dir;
    const char* mask;
  };
  // Listing /l/sub/, process directory /p/.
  const Case cases[] = {
      {"", K::Nothing, "", "", ""},
      // A name comes with the directory it would be, should it be one.
      {"boom.wav", K::Name, "/l/sub/boom.wav", "/l/sub/boom.wav/", ""},
      {"Boom.WAV", K::Name, "/l/sub/Boom.WAV", "/l/sub/Boom.WAV/", ""},
      {"c:boom", K::Name, "/l/sub/c:boom", "/l/sub/c:boom/", ""},
      {"x/boom.wav", K::Name, "x/boom.wav", "/p/x/boom.wav/", ""},
      {"/abs/boom.wav", K::Name, "/abs/boom.wav", "/abs/boom.wav/", ""},
      {"..", K::Name, "/l/sub/..", "/l/", ""},
      {"./x/../y", K::Name, "./x/../y", "/p/y/", ""},
      {"*.mel", K::New_Listing, "", "/l/sub/", "*.mel"},
      {"b?om.*", K::New_Listing, "", "/l/sub/", "b?om.*"},
      {"x/*.mus", K::New_Listing, "", "/p/x/", "*.mus"},
      {"/abs/../q/*.wav", K::New_Listing, "", "/q/", "*.wav"},
      {"x/", K::New_Listing, "", "/p/x/", "*.*"},
      {"/", K::New_Listing, "", "/", "*.*"},
      {"../", K::New_Listing, "", "/", "*.*"},
  };
  for (const Case& c : cases) {
    // The two base directories differ, so resolving against the wrong one shows up in the result.
    const Typed_Request r = Resolve_Typed_Name(c.text, "/l/sub/", "/p/");
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.dir, c.dir);
    EXPECT_EQ(r.mask, c.mask);
  }
}

// The base is chosen as for typed names, but a last part without wildcards is taken as a
// directory, so "sub2" becomes a new listing and not a name. The current mask, "*.WAV" here,
// carries over unless the last part is itself a mask.
TEST(Resolve_Typed_Dir, DirectoriesWithAnOptionalNewMask) {
  using K = Typed_Request::Kind;
  struct Case {
    const char* text;
    K kind;
    const char* dir;
    const char* mask;
  };
  const Case cases[] = {
      {"", K::Nothing, "", ""},
      {"sub2", K::New_Listing, "/l/sub/sub2/", "*.WAV"},
      {"..", K::New_Listing, "/l/", "*.WAV"},
      {"/l/sub/", K::New_Listing, "/l/sub/", "*.WAV"},
      {"/tmp", K::New_Listing, "/tmp/", "*.WAV"},
      {"x/y", K::New_Listing, "/p/x/y/", "*.WAV"},
      {"/tmp/*.mel", K::New_Listing, "/tmp/", "*.mel"},
      {"*.mus", K::New_Listing, "/l/sub/", "*.mus"},
  };
  for (const Case& c : cases) {
    const Typed_Request r = Resolve_Typed_Dir(c.text, "/l/sub/", "/p/", "*.WAV");
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.dir, c.dir);
    EXPECT_EQ(r.mask, c.mask);
  }
}

// Goes through the order indices rather than the entries themselves, so the result is what the
// picker would show. Directories get a "/" so that a test also sees the kind of each entry.
std::vector<std::string> Names(const Listing& l) {
  std::vector<std::string> out;
  for (uint32_t i : l.order) out.push_back(l.entries[i].name + (l.entries[i].is_dir ? "/" : ""));
  return out;
}

// Directories in the file system's order with ".." somewhere in the middle,
// hidden entries of both kinds, files of several extensions.
void Sound_Dir(Fake_Dirs& fake, const std::string& dir) {
  // The numbers are size then time for files, and time alone for directories. Size, time and name
  // each put the files in a different order, so sorting by the wrong key cannot pass unnoticed.
  fake.dirs[dir] = {
      Fake_File("zeta.wav", 300, 3000), Fake_Dir("drums", 500),       Fake_File("Alpha.WAV", 100, 1000),
      Fake_File("notes.txt", 10, 5000), Fake_Dir("..", 0),            Fake_File(".hidden.wav", 1, 1),
      Fake_Dir(".git", 1),              Fake_File("beta.wav", 200, 2000), Fake_Dir("bass", 600),
      Fake_File("mid.WaV", 50, 4000),   Fake_File("noext", 400, 100),
  };
}

// Hidden entries are left out, and the flag decides whether directories are listed; with false
// even ".." goes. The mask applies to files only, as "drums" and "bass" pass under "*.WAV".
TEST(Read_Listing, DirectoriesFirstThenMatchingFilesInTheFileSystemsOrder) {
  Fake_Dirs fake;
  Sound_Dir(fake, "/snd/");
  Listing l;
  ASSERT_TRUE(Read_Listing("/snd/", "*.WAV", true, l));
  EXPECT_EQ(Names(l), (std::vector<std::string>{"../", "drums/", "bass/", "zeta.wav", "Alpha.WAV", "beta.wav",
                                                "mid.WaV"}));
  // The count includes "..", along with "drums" and "bass".
  EXPECT_EQ(l.dir_count, 3u);
  // Only listed files add up: 300 + 100 + 200 + 50. The hidden one-byte file would make it 651.
  EXPECT_EQ(l.file_bytes, 650u);
  // Reading into the same listing again replaces its contents; nothing from the first read
  // remains.
  ASSERT_TRUE(Read_Listing("/snd/", "*.TXT", false, l));
  EXPECT_EQ(Names(l), std::vector<std::string>{"notes.txt"});
}

TEST(Read_Listing, DotDotOnlyBelowTheRootAndDotNever) {
  Fake_Dirs fake;
  // The fake root reports a ".." of its own, as real file systems do, so it is the listing code
  // that has to drop it.
  fake.dirs["/"] = {Fake_Dir("."), Fake_Dir(".."), Fake_Dir("usr"), Fake_File("a.wav")};
  fake.dirs["/usr/"] = {Fake_Dir("."), Fake_Dir(".."), Fake_File("a.wav")};
  Listing l;
  ASSERT_TRUE(Read_Listing("/", "*.WAV", true, l));
  EXPECT_EQ(Names(l), (std::vector<std::string>{"usr/", "a.wav"}));
  ASSERT_TRUE(Read_Listing("/usr/", "*.WAV", true, l));
  EXPECT_EQ(Names(l), (std::vector<std::string>{"../", "a.wav"}));
}

TEST(Read_Listing, AFailedReadLeavesTheListingAlone) {
  Fake_Dirs fake;
  Sound_Dir(fake, "/snd/");
  Listing l;
  ASSERT_TRUE(Read_Listing("/snd/", "*.WAV", true, l));
  const auto before = Names(l);
  // "/gone/" has no entry in the fake, so the read fails; the directory name must stay as well as
  // the entries, or the path line would no longer match the list.
  EXPECT_FALSE(Read_Listing("/gone/", "*.WAV", true, l));
  EXPECT_EQ(l.dir, "/snd/");
  EXPECT_EQ(Names(l), before);
}

// Descending turns round the directories and the files separately, and ".." stays on top either
// way. Size does not order directories: they keep the disk order in both directions.
TEST(Sort_Listing, EachKeyBothWaysWithinEachGroupDotDotFirst) {
  struct Case {
    Sort_Key key;
    bool descending;
    std::vector<std::string> names;
  };
  // The cases run one after another on the same listing, so no result may depend on the order left
  // by the one before: Extension leaves "bass" before "drums", and Size must bring back the disk
  // order. Extensions compare without regard to case and equal ones fall back to the name, which
  // puts "beta.wav" before "mid.WaV".
  const Case cases[] = {
      {Sort_Key::Disk, false,
       {"../", "drums/", "bass/", "zeta.wav", "Alpha.WAV", "notes.txt", "beta.wav", "mid.WaV", "noext"}},
      {Sort_Key::Disk, true,
       {"../", "bass/", "drums/", "noext", "mid.WaV", "beta.wav", "notes.txt", "Alpha.WAV", "zeta.wav"}},
      {Sort_Key::Name, false,
       {"../", "bass/", "drums/", "Alpha.WAV", "beta.wav", "mid.WaV", "noext", "notes.txt", "zeta.wav"}},
      {Sort_Key::Name, true,
       {"../", "drums/", "bass/", "zeta.wav", "notes.txt", "noext", "mid.WaV", "beta.wav", "Alpha.WAV"}},
      {Sort_Key::Extension, false,
       {"../", "bass/", "drums/", "noext", "notes.txt", "Alpha.WAV", "beta.wav", "mid.WaV", "zeta.wav"}},
      {Sort_Key::Size, false,
       {"../", "drums/", "bass/", "notes.txt", "mid.WaV", "Alpha.WAV", "beta.wav", "zeta.wav", "noext"}},
      {Sort_Key::Size, true,
       {"../", "drums/", "bass/", "noext", "zeta.wav", "beta.wav", "Alpha.WAV", "mid.WaV", "notes.txt"}},
      {Sort_Key::Time, false,
       {"../", "drums/", "bass/", "noext", "Alpha.WAV", "beta.wav", "zeta.wav", "mid.WaV", "notes.txt"}},
      {Sort_Key::Time, true,
       {"../", "bass/", "drums/", "notes.txt", "mid.WaV", "zeta.wav", "beta.wav", "Alpha.WAV", "noext"}},
  };
  Fake_Dirs fake;
  Sound_Dir(fake, "/snd/");
  Listing l;
  // "*.*" also lets "noext" in, so all six visible files take part in the sorting.
  ASSERT_TRUE(Read_Listing("/snd/", "*.*", true, l));
  for (const Case& c : cases) {
    Sort_Listing(l, c.key, c.descending);
    EXPECT_EQ(Names(l), c.names) << int(c.key) << (c.descending ? " descending" : "");
  }
}

// --- The POSIX directory steps -------------------------------------------

const platform::Dir_Entry* Find(const std::vector<platform::Dir_Entry>& v, const std::string& name) {
  // The pointer returned points into the vector, so it holds only until the vector is changed or
  // refilled.
  for (const auto& e : v)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(Posix_List_Dir, EntriesWithTheirKindSizeTimeAndHiddenFlag) {
  Temp_Tree t;
  t.File("a.wav", 1234);
  t.File(".secret.wav", 1);
  t.Dir("sub");
  t.Dir(".cache");
  // A relative link target is resolved from the directory holding the link, so "sub" means the one
  // inside the tree.
  ASSERT_EQ(symlink("sub", (t.root + "to_sub").c_str()), 0);
  ASSERT_EQ(symlink("a.wav", (t.root + "to_a.wav").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t.root + "dangling.wav").c_str()), 0);
  ASSERT_EQ(mkfifo((t.root + "pipe.wav").c_str(), 0600), 0);
  // The first time is for access, the second for modification. It is set after the file is
  // written, since writing would move it again.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t.root + "a.wav").c_str(), times, 0), 0);

  std::vector<platform::Dir_Entry> v;
  ASSERT_TRUE(platform::Posix_List_Dir(t.root, v));
  // Directory reads promise no order, so names are compared as a set.
  std::set<std::string> names;
  for (const auto& e : v) names.insert(e.name);
  // The pipe and "." are absent: a pipe is neither a directory nor a regular file. A link with no
  // target is still listed, as a file.
  EXPECT_EQ(names, (std::set<std::string>{"..", "a.wav", ".secret.wav", "sub", ".cache", "to_sub", "to_a.wav",
                                          "dangling.wav"}));
  struct Expect {
    const char* name;
    bool is_dir, hidden;
  };
  // ".." is not hidden in spite of its leading dot, and a link takes the kind of what it points
  // to.
  const Expect expect[] = {{"..", true, false},           {"a.wav", false, false},   {".secret.wav", false, true},
                           {"sub", true, false},          {".cache", true, true},    {"to_sub", true, false},
                           {"to_a.wav", false, false},    {"dangling.wav", false, false}};
  for (const Expect& x : expect) {
    const auto* e = Find(v, x.name);
    ASSERT_NE(e, nullptr) << x.name;
    EXPECT_EQ(e->is_dir, x.is_dir) << x.name;
    EXPECT_EQ(e->hidden, x.hidden) << x.name;
  }
  EXPECT_EQ(Find(v, "a.wav")->size, 1234u);
  EXPECT_EQ(Find(v, "a.wav")->mtime, 1000000000);
  // The size is that of the target; the link itself would report 5, the length of "a.wav".
  EXPECT_EQ(Find(v, "to_a.wav")->size, 1234u);
}

TEST(Posix_List_Dir, TheRootHasNoDotDotAndAMissingDirectoryFails) {
  std::vector<platform::Dir_Entry> v;
  ASSERT_TRUE(platform::Posix_List_Dir("/", v));
  EXPECT_EQ(Find(v, ".."), nullptr);
  EXPECT_EQ(Find(v, "."), nullptr);
  EXPECT_NE(Find(v, "tmp"), nullptr);

  Temp_Tree t;
  t.File("keep.wav");
  // Filled beforehand so that a failed read which cleared or added to the vector would be noticed.
  v = {Fake_File("untouched")};
  EXPECT_FALSE(platform::Posix_List_Dir(t.root + "missing/", v));
  // A path naming a plain file fails just like a missing one.
  EXPECT_FALSE(platform::Posix_List_Dir(t.root + "keep.wav", v));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].name, "untouched");
}

TEST(Posix_List_Dir, ThousandsOfEntriesAndLongOddNamesComeBackAsBytes) {
  Temp_Tree t;
  for (int i = 0; i < 3000; ++i) t.File("f" + std::to_string(i) + ".wav");
  // The first name is 251 + 4 = 255 bytes, the usual limit for one name. The others hold control
  // codes and invalid UTF-8, which must come back byte for byte, since a cleaned-up name would no
  // longer open the file.
  const std::string odd[] = {std::string(251, 'n') + ".wav", "ctl\x01\x1b[2J.wav", "bad\xff\xfe.wav",
                             "caf\xc3\xa9.wav"};
  for (const auto& n : odd) t.File(n);
  std::vector<platform::Dir_Entry> v;
  ASSERT_TRUE(platform::Posix_List_Dir(t.root, v));
  // The extra one is ".."; "." is not returned.
  EXPECT_EQ(v.size(), 3000u + 4u + 1u);
  for (const auto& n : odd) EXPECT_NE(Find(v, n), nullptr);
}

TEST(Posix_Current_Dir, EndsInASlashAndFailsOnceTheDirectoryIsRemoved) {
  Temp_Tree t;
  std::string dir;
  ASSERT_TRUE(platform::Posix_Current_Dir(dir));
  // Relies on the temporary tree having made its root the process directory.
  EXPECT_EQ(dir, t.root);
  t.Dir("doomed");
  // Removing the directory the process stands in leaves it without a path, which makes the lookup
  // fail.
  ASSERT_EQ(chdir((t.root + "doomed").c_str()), 0);
  ASSERT_EQ(rmdir((t.root + "doomed").c_str()), 0);
  dir = "unchanged";
  EXPECT_FALSE(platform::Posix_Current_Dir(dir));
  EXPECT_EQ(dir, "unchanged");
  std::vector<platform::Dir_Entry> v;
  EXPECT_FALSE(platform::Posix_List_Dir(t.root + "doomed/", v));
}

}  // namespace
