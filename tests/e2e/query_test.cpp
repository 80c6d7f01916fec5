// The queries run from the command line.
#include "e2e.h"

namespace usrdef::testing {
namespace {

// Runs one queue query over three setup files with identical bytes, so only a file's name or mode
// can decide whether it is listed, reported as an error or left out.
TEST(QueryTest, ListsMatchingUsersAndReportsFilesMarkedReadOnly) {
    TempDir dir;
    Printer laser{.name = "HP LaserJet III", .prs = "HPLASIII.PRS", .netPath = "SYS:/QUEUES/LASER"};
    Bytes file = LayOutSetupFile({{OtherPacket(0x10, 8), DefaultPacket(laser)}}).bytes;
    dir.write("WP{JS}.SET", file);
    dir.write("WP{RO}.SET", file, 0444);
    // Holds the same matching default, yet the expected output has no line for it.
    dir.write("WP{WP}.SET", file);

    // The stored path has upper case and forward slashes, so the match must ignore both
    // differences.
    ProcessResult run = RunUsrdef(dir, {"-q", "sys:\\queues\\laser"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(AfterBanner(run.out),
              "'Q' Option:\n\n"
              "List of all .SET files defaulting to QUEUE SYS:\\QUEUES\\LASER\n\n"
              "File WP{JS}.SET has SYS:\\QUEUES\\LASER selected as Default Print Queue.\n"
              "Error opening file WP{RO}.SET.\n"
              "Done.\n");
    EXPECT_EQ(dir.readBytes("WP{RO}.SET"), file);
}

}  // namespace
}  // namespace usrdef::testing
