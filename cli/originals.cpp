#include "cli/originals.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "cli/escape.h"
#include "cli/info.h"
#include "cli/run.h"
#include "convert/conversions.h"
#include "convert/fit_steps.h"
#include "convert/loudness.h"
#include "convert/source_facts.h"
#include "platform/files/files.h"
#include "platform/files/kept_files.h"
#include "platform/files/long_paths.h"

namespace cli {

std::string Originals_Folder_Of(const std::string& path) { return platform::Folder_Of(path) + Originals_Folder; }

std::string Kept_Path(const std::string& path) {
  return Originals_Folder_Of(path) + "/" + platform::Leaf_Of(path);
}

bool Has_Kept_Original(const std::string& path) {
  platform::Path_Kind kind;
  return platform::Kind_Of(Kept_Path(path), kind) == 0 && kind == platform::Path_Kind::File;
}

namespace {

using platform::Get;

// Where the lines of one run go. A failed write to out is reported once at
// the end; a closed pipe ends the process by its signal before that.
struct Lines {
  FILE* out;
  FILE* err;
  bool quiet = false;
  bool out_failed = false;
};

void Say(Lines& l, const std::string& line) {
  if (l.quiet) return;
  if (std::fputs((line + "\n").c_str(), l.out) < 0 || std::fflush(l.out) != 0) l.out_failed = true;
}

void Complain(Lines& l, const std::string& line) {
  std::fputs(("kd2conv: " + line + "\n").c_str(), l.err);
  std::fflush(l.err);
}

int Status(Lines& l, bool all_done) {
  if (l.out_failed) {
    Complain(l, "stdout: write error");
    return Exit_Some_Failed;
  }
  return all_done ? Exit_Done : Exit_Some_Failed;
}

// The words for a kept-file step's errno.
std::string Words_Of(int error) {
  return Cause_Words(convert::Step_Failure(platform::File_Fault{error, platform::File_Refusal::None}));
}

// The kind of a game file's kept original: 0 with none or a file, else
// the errno of the look-up; a folder or device there counts as EEXIST (the
// name is taken by something that is no original).
int Kept_Kind(const std::string& kept, bool& there) {
  platform::Path_Kind kind;
  there = false;
  if (const int error = platform::Kind_Of(kept, kind)) return error;
  if (kind == platform::Path_Kind::None) return 0;
  if (kind != platform::Path_Kind::File) return EEXIST;
  there = true;
  return 0;
}

// What the new game file is fitted to, and what is known of it before it
// is written.
struct Replace_Plan {
  std::string game, sound, kept, folder;
  bool mel = false;
  bool random = false;       // a MEL whose header says -1: its samples at 22050 Hz (or --rate)
  bool have_kept = false;    // an earlier replace kept the original already
  Conversion_Request request;
  uint64_t frames = 0;       // what the fit will write
};

// The game's file: a MEL or MUS by its name that can be read, and the
// file whose header and loudness the new one takes: the original kept by
// an earlier replace, else the game's file itself. False with the line
// that says why.
bool Check_Game(Replace_Plan& p, convert::Mel_Header_Record& header, std::string& problem) {
  const std::string shown = Escape_Name(p.game);
  Source_Kind kind;
  if (!Kind_By_Name(p.game, kind) || (kind != Source_Kind::Mel && kind != Source_Kind::Mus)) {
    problem = shown + ": not one of the game's sounds: replace takes a .MEL or .MUS file";
    return false;
  }
  p.mel = kind == Source_Kind::Mel;
  Source_Facts facts;
  std::string cause;
  if (!(p.mel ? Read_Mel_Facts(p.game, facts, cause) : Read_Mus_Facts(p.game, facts, cause))) {
    problem = shown + ": " + cause;
    return false;
  }
  p.kept = Kept_Path(p.game);
  p.folder = Originals_Folder_Of(p.game);
  if (const int error = Kept_Kind(p.kept, p.have_kept)) {
    problem = Escape_Name(p.kept) + ": " + Words_Of(error);
    return false;
  }
  if (p.have_kept && p.mel && !Read_Mel_Facts(p.kept, facts, cause)) {
    problem = Escape_Name(p.kept) + ": " + cause;
    return false;
  }
  header = facts.mel;
  return true;
}

// The level of the new sound: the original's loudness unless an option
// says otherwise.
bool Plan_Level(const Command_Line& line, const Replace_Plan& p, convert::Fit_Options& options,
                std::string& problem) {
  Command_Line level = line;
  const bool match = !line.loudness && !line.peak && !line.keep_level;
  if (match) level.loudness_like = p.have_kept ? p.kept : p.game;
  if (!Fit_Options_Of(level, options, problem)) {
    problem += " (give --loudness, --peak or --keep-level)";
    return false;
  }
  if (match) options.like_name = "the original";
  return true;
}

// "Needs to be 20.2 s or shorter at 22050 Hz", as the size ladder words a
// MEL too long for it.
std::string Too_Long(uint32_t rate) {
  const double longest = double((convert::Largest_Played_Mel - sizeof(convert::Mel_Header_Record)) / 2) / rate;
  char text[80];
  std::snprintf(text, sizeof text, "Needs to be %.1f s or shorter at %u Hz", std::floor(longest * 10) / 10,
                unsigned(rate));
  return text;
}

// Everything short of writing: the game's file and its original read, the
// new sound decoded, measured and its steps settled. Nothing is made.
bool Plan_Replace(const Command_Line& line, Replace_Plan& p, std::string& problem, std::string& warning) {
  convert::Mel_Header_Record header{};
  if (!Check_Game(p, header, problem)) return false;
  convert::Fit_Options options;
  if (!Plan_Level(line, p, options, problem)) return false;

  const std::string shown_sound = Escape_Name(p.sound);
  convert::Fit_Target target;
  if (p.mel) {
    const int32_t rate = Get(header.sample_rate);
    p.random = rate == convert::Random_Rate;
    if (!line.rate && !p.random && rate <= 0) {
      problem = Escape_Name(p.have_kept ? p.kept : p.game) + ": A sample rate of " + std::to_string(rate) +
                " Hz cannot be played (give --rate)";
      return false;
    }
    target.kind = convert::Fit_Kind::Mel;
    target.mono = convert::Mel_Mono::Mix;
    target.rate = line.rate ? uint32_t(*line.rate) : p.random ? uint32_t(convert::Random_Rate_Wav) : uint32_t(rate);
    // A random rate plays the samples at rates of its own, so a lower rate
    // would change the sound's pitch: it keeps its 22050 Hz or refuses.
    options.fit_size = !p.random;
  } else {
    target.kind = convert::Fit_Kind::Mus;
    target.stereo = convert::Stereo_Name_Rule(p.game) == 2;
  }

  const convert::Fit_Preview preview = convert::Preview_Fit(p.sound, target);
  if (!preview.ok) {
    problem = shown_sound + ": " + Preview_Cause(preview);
    return false;
  }
  const convert::Fit_Steps steps = convert::Plan_Fit_Steps(p.sound, options, target);
  if (!steps.ok) {
    problem = shown_sound + ": " + Cause_Words(steps.cause);
    return false;
  }
  const uint32_t out_rate = target.rate.value_or(preview.rate);
  // Silence would replace a sound with nothing. Kept at its level, the new
  // sound may not have been measured yet: once, as it is decoded.
  convert::Sound_Measure heard = steps.before;
  p.frames = steps.frames;
  if (!steps.measured) {
    std::string cause;
    if (!convert::Measure_Sound(p.sound, convert::Sound_Reading{}, heard, cause)) {
      problem = shown_sound + ": " + Cause_Words(cause);
      return false;
    }
    p.frames = convert::Frames_At(heard.frames, heard.rate, out_rate);
  }
  if (heard.loudness_kind == convert::Loudness_Kind::Silent) {
    problem = shown_sound + ": It is silent: it would put silence in the game";
    return false;
  }
  if (p.mel && p.random && sizeof header + 2 * p.frames > convert::Largest_Played_Mel) {
    problem = shown_sound + ": " + Too_Long(out_rate);
    return false;
  }
  if (p.mel) {
    if (!p.random) platform::Set(header.sample_rate, int32_t(out_rate));
    target.header = header;
  }
  warning = convert::Ceiling_Warning(steps, options);

  Conversion_Request& r = p.request;
  r.command = p.mel ? Command::Wav_To_Mel : Command::Wav_To_Mus;
  r.source = p.sound;
  r.output_path = p.game;
  r.fit = true;
  r.fit_target = target;
  r.source_frames = preview.source_frames;
  r.fit_note = convert::Steps_Note(steps, options);
  // The line says the level was left alone, as it says a match.
  if (line.keep_level) r.fit_note = "its own level" + (r.fit_note.empty() ? "" : ", " + r.fit_note);
  return true;
}

// What the line says of the written (or, for a dry run, planned) file.
convert::Written_Output Planned_Output(const Replace_Plan& p) {
  convert::Written_Output w;
  const convert::Fit_Target& t = p.request.fit_target;
  w.name = Escape_Name(p.game);
  w.replaced = true;
  w.channels = t.kind == convert::Fit_Kind::Mus && t.stereo ? 2 : 1;
  w.header_bytes = p.mel ? uint32_t(sizeof t.header) : 0;
  w.bytes = w.header_bytes + p.frames * w.channels * 2;
  w.rate = p.mel ? *t.rate : convert::Fit_Mus_Rate;
  w.random_rate = p.random;
  w.random_from = Get(t.header.random_from);
  w.random_to = Get(t.header.random_to);
  w.fit_note = p.request.fit_note;
  return w;
}

// Removes what this run kept when the replacement it was kept for failed:
// the game's file is still the original, so nothing is lost.
void Undo_Keeping(const Replace_Plan& p, bool kept_now, bool made_folder) {
  bool removed = false;
  if (kept_now && platform::Remove_File(p.kept) != 0) return;
  if (made_folder) platform::Remove_Empty_Folder(p.folder, removed);
}

}  // namespace

int Run_Replace(const Command_Line& line, Conversion convert, FILE* out, FILE* err) {
  Lines l{out, err, line.quiet};
  Replace_Plan p;
  p.game = line.files[0];
  p.sound = line.files[1];
  std::string problem, warning;
  if (!Plan_Replace(line, p, problem, warning)) {
    Complain(l, problem);
    return Exit_Some_Failed;
  }
  if (!warning.empty()) Complain(l, Escape_Name(p.sound) + ": warning: " + warning);
  const std::string shown_game = Escape_Name(p.game), shown_kept = Escape_Name(p.kept);

  if (line.dry_run) {
    std::string text = convert::Written_Text(Planned_Output(p));
    text.replace(0, std::string("Replaced").size(), "Would replace");
    Say(l, text + (p.have_kept ? " (the original stays in " : " (the original would be kept in ") + shown_kept + ")");
    return Status(l, true);
  }

  // The original is safe on disk before anything is written over it.
  bool made_folder = false, kept_now = false;
  if (!p.have_kept) {
    platform::Path_Kind folder_kind;
    if (const int error = platform::Kind_Of(p.folder, folder_kind)) {
      Complain(l, Escape_Name(p.folder) + ": " + Words_Of(error));
      return Exit_Some_Failed;
    }
    made_folder = folder_kind == platform::Path_Kind::None;
    int error = platform::Make_Folder(p.folder);
    if (error == 0) {
      error = platform::Keep_Copy(p.game, p.kept);
      if (error != 0) Undo_Keeping(p, false, made_folder);
    }
    if (error != 0) {
      Complain(l, shown_game + ": not replaced: the original cannot be kept in " + Escape_Name(p.folder) + ": " +
                      (error == ENOTDIR ? "a file has that name" : Words_Of(error)));
      return Exit_Some_Failed;
    }
    kept_now = true;
  }

  const convert::Conversion_Result result = convert(p.request, convert::Progress_Hook{});
  if (!result.ok) {
    Undo_Keeping(p, kept_now, made_folder);
    // A fit's cause that no file step gave is said in its own words.
    Complain(l, shown_game + ": not replaced: " +
                    (result.failure.cause == convert::Cause::Unknown ? Cause_Words(result.cause)
                                                                     : Cause_Words(result.failure)));
    return Exit_Some_Failed;
  }
  convert::Written_Output w = result.written;
  w.name = shown_game;
  w.replaced = true;
  Say(l, convert::Written_Text(w) + (kept_now ? " (kept in " : " (the original stays in ") + shown_kept + ")");
  return Status(l, true);
}

namespace {

// Puts back the original of game; false when it could not.
bool Restore_One(Lines& l, const std::string& game, bool dry_run) {
  const std::string shown = Escape_Name(game);
  const std::string kept = Kept_Path(game);
  bool there = false;
  if (const int error = Kept_Kind(kept, there)) {
    Complain(l, Escape_Name(kept) + ": " + Words_Of(error));
    return false;
  }
  if (!there) {
    Complain(l, shown + ": no original kept");
    return false;
  }
  if (dry_run) {
    Say(l, "Would restore " + shown + " from " + Escape_Name(kept));
    return true;
  }
  if (const int error = platform::Put_Back(kept, game)) {
    Complain(l, shown + ": " + Words_Of(error));
    return false;
  }
  Say(l, "Restored " + shown + " from " + Escape_Name(kept));
  bool removed = false;
  const std::string folder = Originals_Folder_Of(game);
  if (const int error = platform::Remove_Empty_Folder(folder, removed))
    Complain(l, Escape_Name(folder) + ": warning: the empty folder stays: " + Words_Of(error));
  return true;
}

// The game files of dir whose originals are kept, by name.
bool Kept_In(Lines& l, const std::string& dir, std::vector<std::string>& games) {
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::vector<platform::Dir_Entry> entries;
  platform::Path_Kind kind;
  const int error = platform::Kind_Of(folder + Originals_Folder, kind);
  if (error == 0 && kind == platform::Path_Kind::None) {
    Complain(l, Escape_Name(dir) + ": no originals kept");
    return false;
  }
  const platform::File_Step listed =
      error != 0 ? platform::Step_Failed(error) : platform::files->list_dir(folder + Originals_Folder, entries);
  if (!listed) {
    Complain(l, Escape_Name(folder + Originals_Folder) + ": " + (error ? Words_Of(error) : Step_Cause(listed)));
    return false;
  }
  std::vector<std::string> names;
  // Dot names are copies under way that an end cut short, never originals.
  for (const platform::Dir_Entry& e : entries)
    if (!e.is_dir && !e.hidden) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) games.push_back(folder + name);
  return true;
}

}  // namespace

int Run_Restore(const Command_Line& line, FILE* out, FILE* err) {
  Lines l{out, err, line.quiet};
  bool all_done = true;
  std::vector<std::string> games;
  if (line.all) {
    for (const std::string& dir : line.files)
      if (!Kept_In(l, dir, games)) all_done = false;
  } else {
    games = line.files;
  }
  for (const std::string& game : games)
    if (!Restore_One(l, game, line.dry_run)) all_done = false;
  return Status(l, all_done);
}

}  // namespace cli
