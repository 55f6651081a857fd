// The parts of the file operations that are the same on every system.
#include "platform/FileSystem.h"

#include <utility>

#include "platform/FileSystem-internal.h"
#include "platform/TrustedFile.h"

namespace krv {

namespace {
// Whether ExchangeFiles is made of renames here (its -win32.cpp) or is one step (POSIX).
#ifdef _WIN32
constexpr bool kExchangeByRenames = true;
#else
constexpr bool kExchangeByRenames = false;
#endif

enum class Belief {
    Any,       // any regular file at the name
    Believed,  // only a file that UntrustedReason finds nothing against
};

// The one reading of a file through OpenNoFollow. `whole`: read to its end, within
// `limit`; otherwise `file.text` holds what was read before a read failed or the limit.
struct NoFollowRead {
    BelievedFile file;
    bool whole = false;
};

NoFollowRead readNoFollow(const std::string& path, std::size_t limit, Belief belief) {
    NoFollowRead read;
    if (NothingAt(path)) {
        read.file.missing = true;
        return read;
    }
    UniqueFd fd;
    try {
        fd = OpenNoFollow(path, OpenMode::Read);
        if (belief == Belief::Believed) {
            read.file.refusal = UntrustedReason(fd.get(), path);
        }
    } catch (const IoError& e) {
        read.file.refusal = e.what();
    }
    if (read.file.refusal.empty()) {
        read.whole = ReadAll(fd.get(), read.file.text, limit);
    }
    return read;
}

}  // namespace

std::string FileIdentity(std::uint64_t device, std::uint64_t inode) {
    return std::to_string(device) + ":" + std::to_string(inode);
}

std::string ExchangeTemporaryName(const std::string& b) {
    return b + ".intercambio";
}

bool RepairCutExchange(const std::string& a, const std::string& b, const std::string& identity,
                       std::string& error) {
    if (!kExchangeByRenames) {
        return true;
    }
    const std::string third = ExchangeTemporaryName(b);
    if (!PathExists(third)) {
        return true;
    }
    const bool aMissing = !PathExists(a);
    const bool bMissing = !PathExists(b);
    const std::string& left = aMissing ? b : a;
    if (aMissing != bMissing && !identity.empty() && FileIdentity(third) != identity &&
        FileIdentity(left) != identity) {
        error = third + ": " + "no es un archivo del intercambio, no se mueve";
        return false;
    }
    if (aMissing && !bMissing) {
        // Cut after the first rename: `a`'s file is at the third name, `b` untouched.
        if (RenameNoReplace(third, a, error)) {
            SyncFolderOf(a);
            return true;
        }
        return false;
    }
    if (bMissing && !aMissing) {
        // Cut after the second: `b`'s file is at `a`, `a`'s at the third name.
        if (RenameNoReplace(third, b, error)) {
            SyncFolderOf(b);
            return true;
        }
        return false;
    }
    // Both names hold a file (or neither): the third one is nobody's step; it is left alone.
    error = third + ": " + "existe junto a " + a + " y " + b;
    return false;
}

BelievedFile ReadBelievedFile(const std::string& path) {
    return readNoFollow(path, kNoLimit, Belief::Believed).file;
}

std::optional<std::string> ReadFileNoFollow(const std::string& path, std::size_t limit) {
    NoFollowRead read = readNoFollow(path, limit, Belief::Any);
    if (!read.whole) {
        return std::nullopt;
    }
    return std::move(read.file.text);
}

CheckedFile ReadCheckedFile(const std::string& path) {
    CheckedFile file;
    UniqueFd fd = OpenFollowed(path);
    if (!fd.valid()) {
        return file;
    }
    file.opened = true;
    file.untrusted = UntrustedReason(fd.get(), path);
    if (!file.untrusted.empty()) {
        return file;
    }
    file.failed = !ReadAll(fd.get(), file.text);
    if (CloseFile(fd) != 0) {
        file.failed = true;
    }
    return file;
}

}  // namespace krv
