// What a journal found at start-up may name before anything is moved on its word: the
// database path of a company of the register, and only this program's own names for
// that database (its restore, copy and freeze names, each with one stamp). A journal is
// written by root alone, so anything else in it was put there by someone else.
#pragma once

#include <string>
#include <vector>

#include "maintenance/rebuild/CycleJournal.h"
#include "maintenance/rebuild/JournalText.h"

namespace krv {

// "" when the entry may be acted on; otherwise what is wrong, naming the path.
// `registerPaths` are the ARCHIVO values of EMPRESAS.
std::string JournalContentProblem(const JournalEntry& entry,
                                  const std::vector<std::string>& registerPaths);

}  // namespace krv
