// Replacing a whole file so that a reader sees the former content or the new one, never a
// part: a temporary file in the same folder, created without following a link, written
// and synced, then renamed over the name, and the folder synced. Two callers' forms of the
// one replacement: the metrics file that node_exporter's textfile collector reads, and
// the files of the program's own state (the cycle's journal, the off-site copies' state).
#pragma once

#include <string>

#include "platform/FileReaders.h"

namespace krv {

// Through ".<name>.tmp-<pid>", readable by exactly `readers`, whatever the process's umask. Raises
// IoError ("<path>: <step>: <why>"); the temporary file is removed then.
void WriteFileAtomically(const std::string& path, const std::string& content, FileReaders readers);

// Through "<path>.tmp", created for `readers` under the process's umask; whatever was left
// or planted at either name is replaced, never written through. Raises KrvError ("<file>:
// <why>", the file being the temporary one, or `path` when the rename failed); the
// temporary file is removed then.
void ReplaceThroughTemporary(const std::string& path, const std::string& content,
                             FileReaders readers);

}  // namespace krv
