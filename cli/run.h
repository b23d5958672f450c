// The command line: kd2conv COMMAND [OPTION...] FILE... The entry point
// hands every run with arguments to Run; a run without any is the
// full-screen program.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/conversion_request.h"
#include "convert/fit_steps.h"

namespace cli {

// Exit statuses of a run.
constexpr int Exit_Done = 0;
constexpr int Exit_Some_Failed = 1;
constexpr int Exit_Usage = 2;
constexpr int Exit_Interrupted = 130;

// Every signal that ends a process (platform::Ending_Signals) removes the
// file being written, takes the progress bar away and ends the process with
// 128 + the signal's number; a closed pipe (SIGPIPE) ends it by that signal,
// as it ends any tool. SIGXFSZ is ignored, so a write past `ulimit -f` fails
// as "File too large".
void Catch_End_Signals();

// The whole run for argv[1..argc-1]: signals set up, the words parsed, the
// command carried out with the screens' conversions. Returns the exit status.
int Run(int argc, char** argv);

// The command of an already parsed line, writing to out and err. A closed
// out ends the process as a closed pipe ends any tool.
int Run_Command(const Command_Line& line, Conversion convert, FILE* out, FILE* err);

// Each source of a conversion command, with its checks: the name
// collisions of the run, --no-clobber, the WAV to MEL values and refusal,
// the warnings, the result line or the cause. Up to Jobs_Of(line) sources
// are converted at once, on threads of their own; the lines, the
// collisions and the exit status are those of the sources one after
// another, each source's lines written once it and every one before it is
// done (the first's as they come).
int Run_Conversions(const Command_Line& line, Conversion convert, FILE* out, FILE* err);
// The conversions a run does at once: -j, where 0 is the number of cores
// this process may use; without it 1, as the disk bounds a plain copy, and
// the cores for a fit, which the processor bounds.
unsigned Jobs_Of(const Command_Line& line);
unsigned Core_Count();
// The fit's further steps as the options give them (--loudness, --peak,
// --loudness-like, --trim, --fit-size); false with the line that says why
// --loudness-like's file cannot be measured.
bool Fit_Options_Of(const Command_Line& line, convert::Fit_Options& options, std::string& problem);
// `info`: the facts of each source, as text or JSON.
int Run_Info(const Command_Line& line, FILE* out, FILE* err);

}  // namespace cli
