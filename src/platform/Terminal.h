// Whether someone sits at the program's standard input: a question is asked only then
// (`--restore --in-place` without `--yes`).
#pragma once

namespace krv {

bool StandardInputIsATerminal() noexcept;

}  // namespace krv
