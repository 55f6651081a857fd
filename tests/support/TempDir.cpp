/*
 * Makes a fresh, uniquely named folder under the system's temporary folder for each object and
 * removes it with all its content when the object goes. write, read and exists take names relative
 * to it, and JournalsIn lists the journal files it holds in name order.
 */
#include "support/TempDir.h"

#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace krv::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a name made of a counter and the time, taken when no one has it.
    static unsigned counter = 0;
    // The stamp is taken once while the counter changes on each attempt. create_directory fails on
    // a name already taken, so a clash moves on to the next name; after 100 tries the constructor
    // throws.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            ("krvtest." + std::to_string(_getpid()) + "." + std::to_string(stamp % 1000000007) +
             "." + std::to_string(++counter));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
#else
    // mkdtemp replaces the XXXXXX inside the pattern's own buffer, so the pattern becomes the
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "krvtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Gives the owner access back first, so that a folder a test made unwritable can still be
    // emptied. Errors are ignored so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::filesystem::path& name, const std::string& content) const {
    // Binary mode writes line ends exactly as given, and trunc replaces any earlier content.
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + name.string());
    }
}

std::string TempDir::read(const std::filesystem::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + name.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(path_ / name);
}

std::vector<std::string> JournalsIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Only names beginning krvbackup-ciclo and ending .journal count. Sorting gives a fixed
        // order whatever order the folder listing returns.
        if (name.starts_with("krvbackup-ciclo") && name.ends_with(".journal")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace krv::test
