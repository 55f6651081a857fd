// The parts of the file operations that are the same on every system.
#include "platform/FileSystem.h"

namespace krv {

std::string ExchangeTemporaryName(const std::string& b) {
    return b + ".intercambio";
}

bool RepairCutExchange(const std::string& a, const std::string& b, std::string& error) {
    const std::string third = ExchangeTemporaryName(b);
    if (!PathExists(third)) {
        return true;
    }
    if (!PathExists(a)) {
        // Cut after the first rename: `a`'s file is at the third name, `b` untouched.
        if (RenameNoReplace(third, a, error)) {
            SyncFolderOf(a);
            return true;
        }
        return false;
    }
    if (!PathExists(b)) {
        // Cut after the second: `b`'s file is at `a`, `a`'s at the third name.
        if (RenameNoReplace(third, b, error)) {
            SyncFolderOf(b);
            return true;
        }
        return false;
    }
    // Both names hold a file: the third one is nobody's step; it is left alone.
    error = third + ": " + "existe junto a " + a + " y " + b;
    return false;
}

}  // namespace krv
