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

    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The names of the rebuild's journals in a folder ("krvbackup-ciclo*.journal"), sorted.
std::vector<std::string> JournalsIn(const TempDir& dir);

}  // namespace krv::test
