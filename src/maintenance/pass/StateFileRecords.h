// The program's own state files in the installation folder (the off-site copies', the
// proofs', the notifications', the schedule's): a comment line first, then one record a line, its
// fields separated by tabs. Each file's writer escapes its fields (ControlEscape.h), so none holds
// a tab or a line end.
#pragma once

#include <string>
#include <vector>

namespace krv {

// The full path of the state file `name` in the installation folder.
std::string StateFilePathIn(const std::string& installationFolder, const char* name);

// The fields of each record of the file at `path`, read only when the program may
// believe it (ReadBelievedFile); empty lines and lines beginning with "#" are left out.
// None when there is no file, or when it is refused: then `refusal`, when given, says why.
std::vector<std::vector<std::string>> ReadStateFileRecords(const std::string& path,
                                                           std::string* refusal);

}  // namespace krv
