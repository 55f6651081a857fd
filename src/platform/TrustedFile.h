// Files that the program, running as root, creates, appends to or believes in folders
// that others may be able to write (the backup folder of the server's group, the
// installation folder): opened without following a link at their name, and checked as
// sshd's StrictModes checks its files. It does not decide what a refusal stops; the
// callers do, and name the file in their own lines.
#pragma once

#include <string>

#include "base/KrvError.h"
#include "platform/FileReaders.h"
#include "platform/TrustText.h"
#include "platform/UniqueFd.h"

namespace krv {

// A file refused for what it is (a link, not a regular file), not for a failed call.
class RefusedFile : public IoError {
public:
    using IoError::IoError;
};

// What a file is opened for.
enum class OpenMode {
    Read,             // reading a file that exists
    ReadWriteCreate,  // reading and writing; made for `readers` when missing
    AppendCreate,     // writing at its end; made for `readers` when missing
};

// Opens the file at `path` for `how` through its folder, opened first, never following a
// link at the file's name; anything but a regular file is refused (a FIFO or device is
// never waited on). Raises RefusedFile ("<path>: <why>") for a link or a file that is not
// regular, IoError for other failures.
UniqueFd OpenNoFollow(const std::string& path, OpenMode how,
                      FileReaders readers = FileReaders::Owner);

// What the ownership and mode of a file say about whom it can be trusted from.
enum class FileTrust {
    Trusted,           // owned by root or the running user, not writable by group or others
    ForeignOwner,      // owned by someone else
    WritableByOthers,  // its group or others may write it
};

// "" when the open file (or folder) is owned by root or by the user running the program
// and neither its group nor others may write it; otherwise "<path>: <why and the fix>".
std::string UntrustedReason(int fd, const std::string& path);
// The same for a path; a link at the name is refused as a link. "" when nothing is there.
std::string UntrustedReason(const std::string& path);

// The folders through which the system reaches the file at `path` (a full path), from the
// root folder down to the one that holds the file, through every link on the way (the
// file's own name included) as the system follows it: "" when each folder is owned by
// root or the running user and neither its group nor others may write it, and each link
// is root's or the running user's; otherwise the first that fails, as UntrustedReason
// says it. A folder that others may write but that has the sticky bit and is root's or
// the running user's (/tmp) passes: in it no one else can rename or remove an entry of
// theirs. The file itself is left to its caller. "<path>: <why>" when a call fails or a
// name on the way is missing.
std::string UntrustedFolderOnPath(const std::string& path);

}  // namespace krv
