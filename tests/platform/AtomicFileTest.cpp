// The replacement of a whole file in its two forms, on the real disk: the metrics file's
// (WriteFileAtomically) and the program state's (ReplaceThroughTemporary). One
// replacement underneath; each form keeps its temporary name, its mode rule and its
// error text.
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "base/KrvError.h"
#include "support/TempDir.h"

namespace krv {
namespace {

using test::TempDir;

// One row for each replacement form: the call, how its temporary name is built from the target's
// name, whether its errors are IoError, the permission bits a Group request ends with under umask
// 077, and the tail of its error text.
struct Form {
    const char* name;
    void (*replace)(const std::string& path, const std::string& content, FileReaders readers);
    std::string (*temporaryName)(const std::string& name);
    bool raisesIoError;
    mode_t modeOf0640UnderUmask077;
    // What follows the folder "<dir>gone/" when the folder is missing.
    const char* missingFolderText;
    // What follows the target's path when the target is a folder.
    const char* renameText;
};

const Form kForms[] = {
    {"WriteFileAtomically",
     [](const std::string& path, const std::string& content, FileReaders readers) {
         WriteFileAtomically(path, content, readers);
     },
     [](const std::string& name) { return "." + name + ".tmp-" + std::to_string(::getpid()); },
     true, 0640, "state: open folder: No such file or directory", ": rename: Is a directory"},
    {"ReplaceThroughTemporary", ReplaceThroughTemporary,
     [](const std::string& name) { return name + ".tmp"; }, false, 0600,
     "state.tmp: No such file or directory", ": Is a directory"},
};

// Sets the process umask for its own lifetime; umask returns the mask it replaces, which the
// destructor puts back.
class UmaskOf {
public:
    explicit UmaskOf(mode_t mask) : former_(::umask(mask)) {}
    ~UmaskOf() { ::umask(former_); }

private:
    mode_t former_;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    // lstat reports a link as a link rather than its target; a missing path gives 0, which fails
    // S_ISREG.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::ptrdiff_t entriesIn(const std::filesystem::path& folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
}

TEST(AtomicFile, EachFormReplacesThroughItsTemporaryNameNeverThroughALink) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        TempDir dir;
        TempDir elsewhere;
        elsewhere.write("target", "kept\n");
        dir.write("state", "former\n");
        const std::string path = dir.folder() + "state";
        // A link at the form's temporary name leads into another folder, so writing through it
        // would change "target".
        ASSERT_EQ(::symlink((elsewhere.folder() + "target").c_str(),
                            (dir.folder() + form.temporaryName("state")).c_str()),
                  0);
        // Set after the fixture files exist, so only the replacement's own file is made under 077;
        // restored at the end of each pass.
        const UmaskOf umask(077);

        form.replace(path, "new\n", FileReaders::Group);

        EXPECT_EQ(dir.read("state"), "new\n");
        EXPECT_EQ(elsewhere.read("target"), "kept\n");
        EXPECT_TRUE(S_ISREG(modeOf(path)));
        EXPECT_EQ(modeOf(path) & 07777, form.modeOf0640UnderUmask077);
        // "state" must be the only entry: the planted link may not survive beside it.
        EXPECT_EQ(entriesIn(dir.path()), 1) << "the temporary file is gone";
    }
}

TEST(AtomicFile, EachFormSaysWhatFailedInItsOwnWords) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "folder");
        dir.write("folder/inside", "");
        struct Case {
            std::string path;
            std::string message;
        };
        // A missing parent folder, and a target that is a folder holding a file, so it cannot be
        // renamed over.
        const Case cases[] = {
            {dir.folder() + "gone/state", dir.folder() + "gone/" + form.missingFolderText},
            {dir.folder() + "folder", dir.folder() + "folder" + form.renameText},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            try {
                form.replace(c.path, "new\n", FileReaders::Owner);
                ADD_FAILURE() << "no error";
            } catch (const KrvError& e) {
                EXPECT_EQ(e.what(), c.message);
                EXPECT_EQ(dynamic_cast<const IoError*>(&e) != nullptr, form.raisesIoError);
            }
        }
        // Only "folder" remains, since "gone" is never created and no temporary may be left
        // behind.
        EXPECT_EQ(entriesIn(dir.path()), 1) << "no temporary file left";
    }
}

}  // namespace
}  // namespace krv
