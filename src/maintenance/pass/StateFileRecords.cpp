// Reading the program's state files: see StateFileRecords.h.
#include "maintenance/pass/StateFileRecords.h"

#include <filesystem>

#include "platform/FileSystem.h"

namespace krv {

// A relative folder is made absolute against the current directory; normalizing is lexical, so
// links are not resolved.
std::string StateFilePathIn(const std::string& installationFolder, const char* name) {
    return (std::filesystem::absolute(installationFolder) / name).lexically_normal().string();
}

namespace {

// "a\tb" gives {"a", "b"}, a trailing tab gives an empty last field, and a line with no tab gives
// one field.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // With no tab the length passed is npos, so substr takes the rest of the line.
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

}  // namespace

// A missing file gives no records and leaves `refusal` as it was; only a refused file sets it.
std::vector<std::vector<std::string>> ReadStateFileRecords(const std::string& path,
                                                           std::string* refusal) {
    std::vector<std::vector<std::string>> records;
    const BelievedFile file = ReadBelievedFile(path);
    if (file.missing) {
        return records;
    }
    if (!file.refusal.empty()) {
        if (refusal != nullptr) {
            *refusal = file.refusal;
        }
        return records;
    }
    const std::string& text = file.text;
    std::size_t start = 0;
    // A last line without a line end is still read; a carriage return before the line end stays in
    // the last field.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.front() != '#') {
            records.push_back(fieldsOf(line));
        }
    }
    return records;
}

}  // namespace krv
