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
        {"unset: the bytes", std::nullopt, "C.UTF-8", kBuero850}, {"empty counts as unset", "", "C.UTF-8", kBuero850},
        {"850 in UTF-8", "850", "C.UTF-8", "B\u00dcRO"},          {"437 in UTF-8", "437", "C.UTF-8", "B\u00dcRO"},
        {"ASCII lacks the letter", "850", "C", "B\\x9ARO"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", UserWithPrinter(kBuero850));
        ProcessResult run =
            RunUsrdef(dir, {"-c", "-l"}, std::nullopt, {{"USRDEF_CODEPAGE", c.codePage}, {"LC_ALL", c.locale}});
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        // The console shows the heading's line; the printer always gets the files' bytes.
        EXPECT_EQ(dir.read(kPrinterFile).value_or(""), "Default printer for WP{JS}.SET is " + kBuero850 + "\n\r")
            << c.name;
        ProcessResult query =
            RunUsrdef(dir, {"-p", "B\x9aro"}, std::nullopt, {{"USRDEF_CODEPAGE", c.codePage}, {"LC_ALL", c.locale}});
        EXPECT_NE(
            query.out.find("defaulting to Printer " + c.shown + "\n\nFile WP{JS}.SET has " + c.shown + " selected"),
            std::string::npos)
            << c.name << ":\n"
            << query.out;
    }
}

// A change file written in UTF-8 stores the code page's bytes; a line with a character the
// code page lacks is reported and passed over, and the other lines are applied.
TEST(CodePageTest, AChangeFileInUtf8IsPutIntoTheCodePage) {
    const std::string kLacking = "Line 1 of USRDEF.CHG has a character that code page 850 lacks; it was passed over.\n";
    const struct {
        const char* name;
        std::optional<std::string> codePage;
        std::string change;
        std::string renamed;  // the name WP{JS}.SET has after the run
        std::string said;     // a line the pass writes, or empty for none
    } cases[] = {
        {"UTF-8 into 850", "850", "P,B\u00dcRO,B\u00dcRO 2\nP,LASER,JET\n", "B\x9aRO 2", ""},
        {"UTF-8 into 437, the default", std::nullopt, "P,B\u00dcRO,B\u00dcRO 2\nP,LASER,JET\n", "B\x9aRO 2", ""},
        {"code-page bytes as they are", "850", "P,B\x9aRO,B\x9aRO 3\nP,LASER,JET\n", "B\x9aRO 3", ""},
        {"a character 850 lacks", "850", "P,B\u00dcRO,B\u00dcRO \u20ac\nP,LASER,JET\n", kBuero850, kLacking},
        // An editor's UTF-8 byte-order mark before the first line is not part of it.
        {"a byte-order mark, 437", std::nullopt, "\xef\xbb\xbfP,LASER,JET\nP,B\u00dcRO,B\u00dcRO 2\n", "B\x9aRO 2", ""},
        {"a byte-order mark, 850", "850", "\xef\xbb\xbfP,LASER,JET\nP,B\u00dcRO,B\u00dcRO 2\n", "B\x9aRO 2", ""},
        {"a byte-order mark on line 2", "850", "P,LASER,JET\n\xef\xbb\xbfP,B\u00dcRO,B\u00dcRO 2\n", kBuero850,
         "Line 2 of USRDEF.CHG has a character that code page 850 lacks; it was passed over.\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("WP{JS}.SET", UserWithPrinter(kBuero850));
        dir.write("WP{KL}.SET", UserWithPrinter("LASER"));
        dir.write("USRDEF.CHG", c.change);
        ProcessResult run = RunUsrdef(dir, {"-"}, std::string("P"), {{"USRDEF_CODEPAGE", c.codePage}});
        EXPECT_EQ(run.exitStatus, 0) << c.name;
        const std::string making = "Making global changes as specified in Update File USRDEF.CHG\n\n";
        EXPECT_NE(run.out.find(making + c.said), std::string::npos) << c.name << ":\n" << run.out;
        if (c.said.empty()) {
            EXPECT_EQ(run.out.find("Line "), std::string::npos) << c.name << ":\n" << run.out;
        }
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), UserWithPrinter(c.renamed)) << c.name;
        EXPECT_EQ(dir.readBytes("WP{KL}.SET"), UserWithPrinter("JET")) << c.name;
    }
}

// A searched name typed in UTF-8 finds the code page's bytes; one with a character the code
// page lacks is searched as given and finds nothing here.
TEST(CodePageTest, ASearchedNameInUtf8IsPutIntoTheCodePage) {
    TempDir dir;
    dir.write("WP{JS}.SET", UserWithPrinter(kBuero850));
    const struct {
        const char* searched;
        bool found;
    } cases[] = {{"B\u00dcro", true}, {"b\u00fcro", false}, {"B\u00dcRO \u20ac", false}};
    for (const auto& c : cases) {
        ProcessResult query = RunUsrdef(dir, {"-p", c.searched}, std::nullopt, {{"USRDEF_CODEPAGE", "850"}});
        EXPECT_EQ(query.exitStatus, 0) << c.searched;
        EXPECT_EQ(query.out.find("File WP{JS}.SET has") != std::string::npos, c.found) << c.searched << ":\n"
                                                                                       << query.out;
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
        EXPECT_EQ(run.err,
                  "usrdef: USRDEF_CODEPAGE=" + std::string(value) + ": not a code page usrdef knows; use 437 or 850\n")
            << value;
        EXPECT_FALSE(dir.exists("USRDEF.DAT")) << value;
        EXPECT_EQ(dir.readBytes("WP{JS}.SET"), UserWithPrinter("LASER")) << value;
    }
}

}  // namespace
}  // namespace usrdef::testing
