// A closed output never ends the program: a pager quit early, `| head`, an ssh session
// that drops. Without this, the first write to a pipe or socket that has no reader left
// raises SIGPIPE, which ends the process wherever it is, a turn of the cycle included.
// With it, such a write fails instead and the writer drops what it could not write.
// Programs that this one starts get the signal back at its default (ChildProcess.h).
#pragma once

namespace krv {

// For the whole process; call it first thing in main. Nothing when the system refuses.
void IgnoreBrokenPipes() noexcept;

}  // namespace krv
