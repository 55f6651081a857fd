// The proof's state file without a database server: a record for each backup as it is
// now, never believed from a file others could write, and never rewritten then.
#include "maintenance/verify/VerifyState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/KrvError.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class VerifyStateFile : public ::testing::Test {
protected:
    std::string backup(const std::string& name, const std::string& content) {
        files.write(name, content);
        return files.folder() + name;
    }
    VerifyRecord countsOf(const std::string& file, const std::string& counts) {
        VerifyRecord r;
        r.backupFile = file;
        const std::uintmax_t size = fs::file_size(file);
        r.bytes = size;
        struct stat info {};
        ::stat(file.c_str(), &info);
        r.fileSeconds = info.st_mtime;
        r.counts = counts;
        return r;
    }
    TempDir install;
    TempDir files;
    VerifyState state{VerifyStatePathIn(install.path().string())};
};

TEST_F(VerifyStateFile, AProofKeepsTheBackupsCountsAndARecordGoesWithItsFile) {
    const std::string one = backup("UNO-20240503-1430.GBK", "backup one");
    const std::string two = backup("DOS-20240503-1430.GBK", "backup two");
    state.Record(countsOf(one, "A=2"));
    state.Record(countsOf(two, "B=5"));
    VerifyRecord proof = countsOf(one, "");
    proof.result = kVerifyOk;
    proof.whenSeconds = 1714750000;
    proof.detail = "1 tablas, 2 registros";
    state.Record(proof);

    std::optional<VerifyRecord> found = VerifyState::Find(state.Read(), one);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->counts, "A=2");
    EXPECT_TRUE(found->proved());
    EXPECT_EQ(found->whenSeconds, 1714750000);

    // The same name holding other bytes is another backup: nothing is known of it.
    files.write("UNO-20240503-1430.GBK", "another backup, longer");
    EXPECT_FALSE(VerifyState::Find(state.Read(), one).has_value());
    // A record of a file that is gone is dropped at the next rewrite.
    fs::remove(two);
    const std::string three = backup("TRES-20240503-1430.GBK", "three");
    state.Record(countsOf(three, "C=1"));
    const std::vector<VerifyRecord> records = state.Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].backupFile, three);
}

TEST_F(VerifyStateFile, OneOthersCouldHaveWrittenOrALinkIsNeitherBelievedNorRewritten) {
    const std::string one = backup("UNO-20240503-1430.GBK", "backup one");
    VerifyRecord failed = countsOf(one, "A=2");
    failed.result = kVerifyFailed;
    failed.detail = "line one\nline two";
    state.Record(failed);
    EXPECT_TRUE(VerifyState::Find(state.Read(), one)->failed());
    EXPECT_EQ(VerifyState::Find(state.Read(), one)->detail, "line one\\nline two");

    // Refused, it is never rewritten either: a record would replace every other one, the
    // failed proof's included. It stays byte for byte until it is mended.
    const std::string two = backup("DOS-20240503-1430.GBK", "backup two");
    for (const fs::perms opened : {fs::perms::others_write, fs::perms::group_write}) {
        fs::permissions(state.path(), opened, fs::perm_options::add);
        const std::string before = install.read(kVerifyStateName);
        std::string refusal;
        EXPECT_TRUE(state.Read(&refusal).empty());
        EXPECT_NE(refusal, "");
        EXPECT_THROW(state.Record(countsOf(two, "B=1")), KrvError);
        EXPECT_EQ(install.read(kVerifyStateName), before);
        fs::permissions(state.path(), opened, fs::perm_options::remove);
        EXPECT_TRUE(VerifyState::Find(state.Read(), one)->failed());
    }

    // A link at the name is neither written through nor replaced.
    fs::remove(state.path());
    const std::string target = files.folder() + "target";
    files.write("target", "not ours");
    fs::create_symlink(target, state.path());
    EXPECT_THROW(state.Record(countsOf(one, "A=2")), KrvError);
    EXPECT_EQ(files.read("target"), "not ours");
    EXPECT_TRUE(fs::is_symlink(state.path()));
    fs::remove(state.path());
    state.Record(countsOf(one, "A=2"));
    EXPECT_EQ(VerifyState::Find(state.Read(), one)->counts, "A=2");
}

}  // namespace
}  // namespace krv
