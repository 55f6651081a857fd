// Who may read a file that the program makes, besides its owner, who alone may write it.
// On POSIX the file's mode: 0600, 0640 (its group: the database server's) or 0644; on
// Windows the file takes the access list that its folder hands down.
#pragma once

namespace krv {

enum class FileReaders {
    Owner,     // 0600
    Group,     // 0640
    Everyone,  // 0644
};

}  // namespace krv
