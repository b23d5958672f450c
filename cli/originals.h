// `kd2conv replace GAME_FILE NEW_SOUND` and `kd2conv restore GAME_FILE...`:
// one of the game's sounds swapped for a new one fitted as the game plays
// the old (its rate, header, channels and loudness), the game's own file
// kept once beside it in .kd2conv-originals/, and put back on demand.
#pragma once
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/conversion_request.h"

namespace cli {

// The folder beside a game's file where its original is kept.
inline constexpr const char* Originals_Folder = ".kd2conv-originals";

// The folder that keeps the originals of the files beside path
// ("game/.kd2conv-originals"), and the name of path's kept original in it
// ("game/.kd2conv-originals/DOOR1.MEL").
std::string Originals_Folder_Of(const std::string& path);
std::string Kept_Path(const std::string& path);

// Whether a kept original of path is there (a regular file of that name).
bool Has_Kept_Original(const std::string& path);

// The commands, with what they print going to out and err. replace fits
// through convert; each returns the run's exit status.
int Run_Replace(const Command_Line& line, Conversion convert, FILE* out, FILE* err);
int Run_Restore(const Command_Line& line, FILE* out, FILE* err);

}  // namespace cli
