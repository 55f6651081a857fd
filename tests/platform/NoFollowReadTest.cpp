// The reading of a file without following a link at its name, in its two forms: any
// regular file within a size (the former metrics file), and a file believed only when its
// owner and mode allow (the journal, the off-site state).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/FileSystem.h"
#include "platform/TrustedFile.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;

constexpr uid_t kNobody = 65534;

struct Case {
    const char* name;
    // Puts the file at "<dir>/file" (nothing, for the missing file).
    void (*make)(const std::string& path, const TempDir& dir);
    std::size_t limit;
    std::optional<std::string> read;  // ReadFileNoFollow's answer
    bool believedMissing;
    const char* refusal;  // what follows "<path>: " in ReadBelievedFile's refusal; "" none
    const char* believedText;
};

void regular(const std::string& path, const TempDir& dir) {
    dir.write("file", "abcd");
    ::chmod(path.c_str(), 0600);
}

const Case kCases[] = {
    {"missing", [](const std::string&, const TempDir&) {}, 4, std::nullopt, true, "", ""},
    {"within its limit", regular, 4, "abcd", false, "", "abcd"},
    {"past its limit", regular, 3, std::nullopt, false, "", "abcd"},
    {"a link",
     [](const std::string& path, const TempDir& dir) {
         dir.write("elsewhere", "abcd");
         ::symlink((dir.folder() + "elsewhere").c_str(), path.c_str());
     },
     4, std::nullopt, false, TrustText::kIsLink, ""},
    {"a FIFO", [](const std::string& path, const TempDir&) { ::mkfifo(path.c_str(), 0600); }, 4,
     std::nullopt, false, TrustText::kNotRegular, ""},
    {"someone else's",
     [](const std::string& path, const TempDir& dir) {
         regular(path, dir);
         ::chown(path.c_str(), kNobody, static_cast<gid_t>(-1));
     },
     4, "abcd", false, TrustText::kForeignOwner, ""},
    {"writable by its group",
     [](const std::string& path, const TempDir& dir) {
         regular(path, dir);
         ::chmod(path.c_str(), 0620);
     },
     4, "abcd", false, TrustText::kWritableByOthers, ""},
};

TEST(NoFollowRead, AnyRegularFileWithinItsLimitOrOnlyABelievedOne) {
    ASSERT_EQ(::geteuid(), 0u) << "the owner of a file is changed";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.folder() + "file";
        c.make(path, dir);

        EXPECT_EQ(ReadFileNoFollow(path, c.limit), c.read);

        const BelievedFile believed = ReadBelievedFile(path);
        EXPECT_EQ(believed.missing, c.believedMissing);
        std::string refusal = *c.refusal == '\0' ? "" : path + ": " + c.refusal;
        if (c.refusal == TrustText::kForeignOwner || c.refusal == TrustText::kWritableByOthers) {
            refusal += path;  // the fix names the file
        }
        EXPECT_EQ(believed.refusal, refusal);
        EXPECT_EQ(believed.text, c.believedText);
    }
}

}  // namespace
}  // namespace krv
