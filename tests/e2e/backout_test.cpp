// Backing out end to end: the last run's undo file put to use on the real binary.
#include "e2e.h"

#include <sys/stat.h>

namespace usrdef::testing {
namespace {

constexpr const char* kNoRun = "There is no run to back out.\n";

// The undo file is found in any letter case; one that is no regular file is none, and one
// that others could have written is not used.
TEST(BackOutTest, UndoFileThatIsNoRegularFileOrOpenToOthers) {
    const Bytes record = UndoRecordBytes("WP{JS}.SET", 4, {{0, Of("was"), Of("now")}});
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("Usrdef.Und", record);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), "Put back WP{JS}.SET as it was before the last run.\nDone.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("was!"));
        EXPECT_FALSE(dir.exists("Usrdef.Und"));
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.mkdir("USRDEF.UND");
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(AfterBanner(run.out), kNoRun);
    }
    {
        TempDir dir;
        dir.write("WP{JS}.SET", Of("now!"));
        dir.write("USRDEF.UND", record, 0664);
        ProcessResult run = RunUsrdef(dir, {"-b"});
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_EQ(AfterBanner(run.out), "Not using USRDEF.UND: others can change it.\n");
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), Of("now!"));
    }
}

}  // namespace
}  // namespace usrdef::testing
