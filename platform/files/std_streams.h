// Standard input and output as the command line's stream source and
// output ("-"): read and written in order with read(2) and write(2), never
// seeked, as a pipe takes them. Each step reports its cause as the file
// layer's steps do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/files.h"

namespace platform {

// Up to n bytes of standard input; got 0 at its end. A signal that
// interrupts the read is no failure.
File_Step Read_Stdin(void* buf, size_t n, size_t& got);
// All n bytes to standard output. A reader that went away ends the process
// by SIGPIPE, as it ends any tool in a pipe.
File_Step Write_Stdout(const void* buf, size_t n);
bool Stdout_Is_Terminal();
// Asks for a pipe buffer on standard input large enough that a reader of
// 1 MiB blocks takes a few reads a block, not dozens; nothing when it is no
// pipe or the system says no.
void Widen_Stdin_Pipe();

// Standard input copied whole into a new file of its own in $TMPDIR (or
// /tmp), for the readers that look back (the decoders of the fit, info,
// play): path names it. It is removed by Remove_Spool and by every end the
// exit cleanup sees.
File_Step Spool_Stdin(std::string& path);
void Remove_Spool(const std::string& path);

}  // namespace platform
