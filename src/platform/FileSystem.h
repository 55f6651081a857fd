// File operations, in the manner of a disk interface: renames that never replace an
// existing file and exchanges (the swap of a rebuilt database), copies that never replace,
// writing a folder's entries out to disk, files read without following a link (and only
// when they can be believed), folders made with their rights, folder listings and the run
// log's lock and writes. The -posix.cpp and -win32.cpp files implement them; what is the
// same on both is in FileSystem.cpp, over what FileSystem-internal.h asks of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace krv {

// Renames `from` to `to` only when `to` does not exist. On failure gives the system's
// reason in `error` and returns false; nothing has changed then.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error);

// Exchanges two existing files in one step (each name then holds the other's file), so
// that neither name is ever missing. On failure (a file system that cannot do it, a name
// that does not exist) gives the reason in `error`; nothing has changed then.
bool ExchangeFiles(const std::string& a, const std::string& b, std::string& error);

// Where a system without a one-step exchange (Windows) does it by three renames that never
// replace: `a` to ExchangeTemporaryName(b), `b` to `a`, that name to `b`. A cut between
// them leaves one of the two names missing and the third name taken, which
// RepairCutExchange puts right from the names: with `a` missing the first rename is
// undone (neither file has moved then), with `b` missing the last one is made (both
// have); but only when one of the two files left is the one known by `identity` (one of
// the exchange's own files, FileIdentity: the freeze's stand-in), so that a file planted
// at the third name is never moved in. True when nothing was left to put right or it was
// put right; false with the reason otherwise. Where the exchange is one step (POSIX), the
// third name is never the program's, and nothing is done.
std::string ExchangeTemporaryName(const std::string& b);
bool RepairCutExchange(const std::string& a, const std::string& b, const std::string& identity,
                       std::string& error);

// Whether a link at a file's name is taken as itself or as the file it leads to.
enum class AtLink { Itself, Followed };

// The identity of a file (device and inode, "dev:ino"), which a rename keeps; empty when
// the path does not exist.
std::string FileIdentity(const std::string& path, AtLink link = AtLink::Itself);
// The same identity, of a file whose device and inode are known.
std::string FileIdentity(std::uint64_t device, std::uint64_t inode);

// A path cut at its last "/": the folder with that "/" ("/" for "/name"), or "." when the
// path has none; and the name after it (empty for a path that ends in "/").
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts SplitPath(const std::string& path);

// Removes a file; false with the reason when it cannot.
bool RemoveFile(const std::string& path, std::string& error);

// Writes the folder's entries (after renames in it) out to disk; errors are ignored.
void SyncFolderOf(const std::string& path);

// True for a full path of this machine's files, false for a relative name or a server's
// alias: "/..." on POSIX; on Windows a drive's ("C:\...", "C:/...") or one from the root
// of the working folder's drive or of a share ("\...", "/...", "\\server\share\...").
bool IsFullPath(const std::string& path);

// Whether "\" separates the parts of a path (Windows) rather than being a character that a
// name may hold (POSIX).
bool BackslashSeparatesPaths();

// The path with every link in it followed, the last name's too, as an absolute path of
// no "." or ".." parts; the last name need not exist (a link whose file is gone gives
// where that file was). Nothing, with the reason in `error`, when a folder on the way
// cannot be resolved or the links go round.
std::optional<std::string> ResolveLinks(const std::string& path, std::string& error);

// What a folder allows of the swap, tried on two files of the program's own that are
// made, exchanged and removed again.
enum class SwapSupport {
    Yes,
    NotWritable,  // no file can be made in it (rights, a read-only mount)
    NoExchange,   // files can be made but not exchanged in one step (the file system)
};
SwapSupport ProbeSwapFolder(const std::string& folder, std::string& error);

bool PathExists(const std::string& path);
// True for a regular file (not a link, a folder or anything else).
bool IsRegularFile(const std::string& path);
// True for a folder (a link to one included).
bool IsFolder(const std::string& path);

// Copies source to target without ever replacing an existing target: the copy is written
// to a temporary file beside the target that is then linked in under the target's name.
// A source that is not a regular file, or that someone else could have written, is not
// copied. False when nothing was placed.
bool CopyNoReplace(const std::string& source, const std::string& target);

// A file that the program believes only when it can: read through OpenNoFollow, and only
// when UntrustedReason finds nothing.
struct BelievedFile {
    bool missing = false;  // nothing at the name
    std::string refusal;   // why it is not believed ("<path>: <why>"); then no text
    std::string text;
};
BelievedFile ReadBelievedFile(const std::string& path);

// The content of a regular file, opened without following a link at its name (whoever
// owns it); nothing when it cannot be read or holds more than `limit` bytes.
std::optional<std::string> ReadFileNoFollow(const std::string& path, std::size_t limit);

// A file read whole, following a link at its name (the settings file).
struct CheckedFile {
    bool opened = false;    // false: it could not be opened
    std::string untrusted;  // UntrustedReason of the open file; then nothing is read
    bool failed = false;    // a read or the close failed; `text` holds what was read
    std::string text;
};
CheckedFile ReadCheckedFile(const std::string& path);

// UntrustedReason of a folder, named `named` in the reason; "" when it cannot be opened.
std::string UntrustedFolderReason(const std::string& folder, const std::string& named);

// Makes one folder level (mode 0750) and, when the machine has the group `group`, gives
// it to that group with mode 2770. True when the folder exists afterwards.
bool MakeFolderForGroup(const std::string& path, const char* group);

// The names of a folder's entries ("." and ".." included), in the order the system gives
// them; `read` false when the folder cannot be opened.
std::vector<std::string> FolderEntryNames(const std::string& folder, bool& read);

// A line of the run log as the file holds it: UTF-8 on POSIX; on Windows the ANSI code
// page the original program wrote it in, Windows-1252 (a character it lacks becomes "?").
std::string RunLogText(const std::string& utf8);

// The run log's file operations. LockNoWait raises IoError ("<path>: in use by another
// process", or "<path>: <why>"). WriteAll and CloseFile give 0 or the system's error
// number; WriteAll counts in `written` what went out.
void LockNoWait(const UniqueFd& fd, const std::string& path);
int WriteAll(const UniqueFd& fd, const char* data, std::size_t size, std::size_t& written);
int CloseFile(UniqueFd& fd);

}  // namespace krv
