// A file named like a setup file but larger than any setup file can be: every mode that opens
// it names it in one line, reads no more than its header, never writes it, and goes on.
#include "e2e.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usrdef::testing {
namespace {

constexpr std::uint64_t kBound = 16 * 1024 * 1024;  // the largest setup file read
constexpr const char* kTooLarge = "HUGE.SET is too large to be a setup file; it was passed over.\n";

// Makes name a sparse file of `size` bytes that begins with a setup file's header.
void MakeSparse(const TempDir& dir, const std::string& name, std::uint64_t size) {
    Image header;
    header.fileHeader();
    dir.write(name, header.bytes);
    ASSERT_EQ(truncate(dir.file(name).c_str(), static_cast<off_t>(size)), 0);
}

struct Stamp {
    off_t size;
    timespec modified;
};

Stamp StampOf(const TempDir& dir, const std::string& name) {
    struct stat st {};
    EXPECT_EQ(stat(dir.file(name).c_str(), &st), 0);
    return {st.st_size, st.st_mtim};
}

TEST(SizeTest, AFileOverTheBoundIsNamedAndLeftAloneInEveryMode) {
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{"-c"}}, {{"-r"}}, {{"-p", "LASER"}}, {{"-q", "Q"}}, {{"-v", "L.PRS"}}, {{"-s"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        MakeSparse(dir, "HUGE.SET", kBound + 1);
        const Stamp before = StampOf(dir, "HUGE.SET");
        const Printer laser{.name = "LASER", .prs = "L.PRS", .netPath = "Q"};
        dir.write(
            "WP{JS}.SET",
            LayOutSetupFile({{Packet{kSelectedPrintersPacket, EntryBytes(laser), {}}}, {DefaultPacket(laser)}}).bytes);
        Bytes datafile = DatafileRecordBytes("HUGE.SET", 0, DefaultPrinterBytes(laser));
        dir.write("USRDEF.DAT", datafile);

        ProcessResult run = RunUsrdef(dir, c.args, "");
        EXPECT_EQ(run.exitStatus, 0);
        const std::string out = AfterBanner(run.out);
        EXPECT_NE(out.find(kTooLarge), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("Done.\n") || out.ends_with("Done.")) << out;
        const Stamp after = StampOf(dir, "HUGE.SET");
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    }
}

// A file of exactly the bound is read and judged like any other; one that is no setup file is
// named as such, whatever its size.
TEST(SizeTest, TheBoundItselfIsReadAndAHugeFileWithoutTheMarkIsNoSetupFile) {
    TempDir dir;
    MakeSparse(dir, "HUGE.SET", kBound);
    dir.write("ZERO.SET", Bytes{});
    ASSERT_EQ(truncate(dir.file("ZERO.SET").c_str(), static_cast<off_t>(kBound + 1)), 0);
    ProcessResult run = RunUsrdef(dir, {"-p", "LASER"}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out),
              "'P' Option:\n\n"
              "List of all .SET files defaulting to Printer LASER\n\n"
              "Error.  HUGE.SET is damaged and was passed over.\n"
              "Error.  ZERO.SET is not a WordPerfect SET file.\n"
              "Done.\n");
}

}  // namespace
}  // namespace usrdef::testing
