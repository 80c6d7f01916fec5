// The DOS code page of the setup files' text (USRDEF_CODEPAGE): into a pipe the files' bytes
// pass as they are unless the setting asks for the characters; a setting the program does not
// know ends the run before it starts.  Terminal mode is seen in terminal_test.cpp.
#include "e2e.h"

namespace usrdef::testing {
namespace {

// "BÜRO" as code page 850 (and 437) stores it.
const std::string kBuero850 = "B\x9aRO";

Bytes UserWithPrinter(const std::string& name) {
    return LayOutSetupFile({{DefaultPacket(Printer{.name = name, .prs = "X.PRS"})}}).bytes;
}

TEST(CodePageTest, PipedTextIsConvertedOnlyWhenTheSettingAsks) {
    const struct {
        const char* name;
        std::optional<std::string> codePage;
        const char* locale;
        std::string shown;  // the printer's name on the collection line
    } cases[] = {
        {"unset: the bytes", std::nullopt, "C.UTF-8", kBuero850},
        {"empty counts as unset", "", "C.UTF-8", kBuero850},
        {"850 in UTF-8", "850", "C.UTF-8", "B\u00dcRO"},
        {"437 in UTF-8", "437", "C.UTF-8", "B\u00dcRO"},
        {"ASCII lacks the letter", "850", "C", "B\\x9ARO"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", UserWithPrinter(kBuero850));
        ProcessResult run = RunUsrdef(dir, {"-c", "-l"}, std::nullopt,
                                      {{"USRDEF_CODEPAGE", c.codePage}, {"LC_ALL", c.locale}});
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        // The console shows the heading's line; the printer always gets the files' bytes.
        EXPECT_EQ(dir.read(kPrinterFile).value_or(""), "Default printer for WP{JS}.SET is " + kBuero850 + "\n\r")
            << c.name;
        ProcessResult query = RunUsrdef(dir, {"-p", "B\x9aro"}, std::nullopt,
                                        {{"USRDEF_CODEPAGE", c.codePage}, {"LC_ALL", c.locale}});
        EXPECT_NE(query.out.find("defaulting to Printer " + c.shown + "\n\nFile WP{JS}.SET has " + c.shown + " selected"),
                  std::string::npos)
            << c.name << ":\n" << query.out;
    }
}

TEST(CodePageTest, AnUnknownSettingEndsTheRunAtOnce) {
    for (const char* value : {"852", "utf-8", "cp850", " 437"}) {
        TempDir dir;
        dir.write("WP{JS}.SET", UserWithPrinter("LASER"));
        dir.write("USRDEF.CHG", std::string("P,LASER,JET\n"));
        ProcessResult run = RunUsrdef(dir, {"-c"}, std::string("P"), {{"USRDEF_CODEPAGE", value}});
        EXPECT_EQ(run.exitStatus, 1) << value;
        EXPECT_EQ(run.out, "") << value;
        EXPECT_EQ(run.err, "usrdef: USRDEF_CODEPAGE=" + std::string(value) + ": not a code page usrdef knows; use 437 or 850\n")
            << value;
        EXPECT_FALSE(dir.exists("USRDEF.DAT")) << value;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), UserWithPrinter("LASER")) << value;
    }
}

}  // namespace
}  // namespace usrdef::testing
