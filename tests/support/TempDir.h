// A scoped temporary folder for tests that need the real disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as a text ending in "/".
    std::string folder() const { return path_.string() + "/"; }

    // A file by its name in the folder ("sub/name" too), or by a full path, which is
    // taken as it is. Both raise when the file cannot be written or read.
    void write(const std::filesystem::path& name, const std::string& content) const;
    std::string read(const std::filesystem::path& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The names of the rebuild's journals in a folder ("krvbackup-ciclo*.journal"), sorted.
std::vector<std::string> JournalsIn(const TempDir& dir);

}  // namespace krv::test
