// The program on a real terminal: tmux on a private server, 80x25, the pane read back with
// capture-pane.  Shows the screen layout (banner on row 2, window from row 4), that the output
// stays on the screen after the run (no alternate screen), and the help pages' key waits.
#include "e2e.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace usrdef::testing {
namespace {

constexpr std::chrono::milliseconds kDeadline{15000};

std::optional<std::string> FindTmux() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A tmux server of its own, killed when the object goes out of scope.
class Tmux {
public:
    explicit Tmux(std::string binary)
        : binary_(std::move(binary)),
          socket_("usrdef-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    ProcessResult run(const std::vector<std::string>& args) const {
        ChildRequest request;
        request.args = {binary_, "-L", socket_, "-f", "/dev/null"};
        request.args.insert(request.args.end(), args.begin(), args.end());
        // A UTF-8 terminal, whatever the test's own locale.
        request.environment = {{"TMUX", std::nullopt}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}};
        request.deadline = std::chrono::milliseconds(10000);
        return RunProcess(request);
    }

    // Starts a session of 80x25 whose one pane runs command with sh.
    bool start(const std::string& directory, const std::string& command) const {
        ProcessResult started =
            run({"new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c", directory, command});
        EXPECT_EQ(started.exitStatus, 0) << started.err;
        return started.exitStatus == 0;
    }

    // The pane's rows, trailing blanks trimmed.
    std::vector<std::string> screen() const {
        ProcessResult captured = run({"capture-pane", "-p", "-t", "e2e"});
        std::vector<std::string> rows;
        std::stringstream lines(captured.out);
        std::string line;
        while (std::getline(lines, line)) rows.push_back(line);
        return rows;
    }

    std::string screenText() const {
        std::string text;
        for (const std::string& row : screen()) text += row + "\n";
        return text;
    }

    // Waits until the screen shows text.
    bool waitFor(const std::string& text) const {
        return PollUntil([&] { return screenText().find(text) != std::string::npos; }, kDeadline);
    }

    void sendKeys(const std::string& keys, bool literal = true) const {
        std::vector<std::string> args = {"send-keys", "-t", "e2e"};
        if (literal) args.push_back("-l");
        args.push_back(keys);
        run(args);
    }

private:
    std::string binary_;
    std::string socket_;
    static inline int count_ = 0;
};

// The shell command that runs usrdef with args and then shows its status; settings, when
// given, are put before it ("NAME=value ...").
std::string UsrdefCommand(const TempDir& dir, const std::string& args, const std::string& path,
                          const std::string& settings = "") {
    return settings + " USRDEF_PRINTER='" + dir.file(kPrinterFile) + "' PATH='" + path + "' '" + USRDEF_BINARY + "' " +
           args + "; echo EXIT=$?; exec sleep 120";
}

std::string Row(const std::vector<std::string>& rows, std::size_t index) {
    return index < rows.size() ? rows[index] : std::string("<no row>");
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<std::string> binary = FindTmux();
        if (!binary) GTEST_SKIP() << "tmux is not installed";
        tmux_.emplace(*binary);
    }
    std::optional<Tmux> tmux_;
};

TEST_F(TerminalTest, FullRunKeepsLayoutAndLeavesOutputOnScreen) {
    TempDir dir;
    TempDir bin;
    Printer printer;
    printer.name = "Laser One";
    printer.prs = "LASER1.PRS";
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    // NWPSETUP says it waits, then waits until the test lets it go (at most about 30 s).
    dir.write("NWPSETUP",
              "#!/bin/sh\n"
              "echo NWPSETUP is waiting\n"
              "i=0\n"
              "while [ ! -e go ] && [ $i -lt 300 ]; do /bin/sleep 0.1; i=$((i+1)); done\n",
              0755);
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "-f", bin.path())));

    ASSERT_TRUE(tmux_->waitFor("NWPSETUP is waiting")) << tmux_->screenText();
    std::vector<std::string> rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 0), "") << tmux_->screenText();
    EXPECT_EQ(Row(rows, 1).rfind(kBannerStart, 0), 0u) << tmux_->screenText();
    EXPECT_EQ(Row(rows, 2), "") << tmux_->screenText();
    EXPECT_EQ(Row(rows, 3), "Full Option:") << tmux_->screenText();
    EXPECT_EQ(Row(rows, 4), "");
    EXPECT_EQ(Row(rows, 5), "Now Recording each user's default printer selection in USRDEF.DAT.");
    EXPECT_EQ(Row(rows, 6), "Default printer for WP{JS}.SET is Laser One");
    EXPECT_EQ(Row(rows, 7), "NWPSETUP is waiting");

    dir.write("go", std::string());
    ASSERT_TRUE(tmux_->waitFor("EXIT=")) << tmux_->screenText();
    rows = tmux_->screen();
    std::string text = tmux_->screenText();
    EXPECT_NE(text.find("EXIT=0\n"), std::string::npos) << text;
    // The window was cleared for the restore; the banner stayed, and so did the output.
    EXPECT_EQ(Row(rows, 1).rfind(kBannerStart, 0), 0u) << text;
    EXPECT_EQ(Row(rows, 3), "Now restoring all .SET files to their default values as stored in USRDEF.DAT") << text;
    EXPECT_EQ(text.find("Full Option:"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDone.\n"), std::string::npos) << text;
    // The shell's line comes below the output, on a line of its own.
    std::size_t done = text.find("\nDone.\n");
    std::size_t exit = text.find("EXIT=0");
    EXPECT_LT(done, exit) << text;
}

// Collect ends with "Done." and no line end: at exit the cursor goes to a fresh line, so the
// shell's next line is below it.  Control bytes from a setup file are shown, not obeyed.
TEST_F(TerminalTest, CollectEndsOnFreshLineAndShowsControlBytes) {
    TempDir dir;
    Printer printer;
    printer.name = "Evil\x1b[2J\x07";
    dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "-c", "/usr/bin:/bin")));
    ASSERT_TRUE(tmux_->waitFor("EXIT=")) << tmux_->screenText();
    std::vector<std::string> rows = tmux_->screen();
    std::string text = tmux_->screenText();
    EXPECT_EQ(Row(rows, 1).rfind(kBannerStart, 0), 0u) << text;
    EXPECT_EQ(Row(rows, 3), "Collect Option:") << text;
    EXPECT_EQ(Row(rows, 4), "") << text;
    EXPECT_EQ(Row(rows, 5), "Recording each user's default printer selection in USRDEF.DAT.") << text;
    EXPECT_EQ(Row(rows, 6), "Default printer for WP{JS}.SET is Evil^[[2J^G") << text;
    EXPECT_EQ(Row(rows, 7), "Done.") << text;
    EXPECT_EQ(Row(rows, 8), "EXIT=0") << text;
}

// A name from a setup file is shown in the files' code page, in the terminal's UTF-8: 0x9A is
// the same letter in 437 and 850, 0x9B is not.  The datafile keeps the files' bytes.
TEST_F(TerminalTest, NamesAreShownInTheCodePage) {
    const struct {
        const char* settings;
        const char* shown;
    } cases[] = {
        {"LC_ALL=C.UTF-8", "B\u00dcRO \u00a2"},
        {"LC_ALL=C.UTF-8 USRDEF_CODEPAGE=850", "B\u00dcRO \u00f8"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Printer printer;
        printer.name = "B\x9aRO \x9b";
        dir.write("WP{JS}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
        Tmux tmux(*FindTmux());
        ASSERT_TRUE(tmux.start(dir.path(), UsrdefCommand(dir, "-c", "/usr/bin:/bin", c.settings)));
        ASSERT_TRUE(tmux.waitFor("EXIT=")) << tmux.screenText();
        std::vector<std::string> rows = tmux.screen();
        EXPECT_EQ(Row(rows, 6), std::string("Default printer for WP{JS}.SET is ") + c.shown) << c.settings << "\n"
                                                                                             << tmux.screenText();
        EXPECT_EQ(Row(rows, 8), "EXIT=0") << tmux.screenText();
        std::optional<Bytes> saved = dir.readBytes("USRDEF.DAT");
        ASSERT_TRUE(saved.has_value());
        EXPECT_NE(Text(*saved).find("B\x9aRO \x9b"), std::string::npos) << c.settings;
    }
}

// More lines than the window holds scroll inside rows 4-25; the banner stays on row 2.
TEST_F(TerminalTest, WindowScrollsUnderBanner) {
    TempDir dir;
    TempDir bin;
    for (int i = 0; i < 40; ++i) {
        std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        Printer printer;
        printer.name = "P" + number;
        dir.write("WP{" + number + "}.SET", LayOutSetupFile({{DefaultPacket(printer)}}).bytes);
    }
    // A silent NWPSETUP, so that its own output cannot move the screen while the test reads it.
    dir.write("NWPSETUP",
              "#!/bin/sh\n"
              ": > waiting\n"
              "i=0\n"
              "while [ ! -e go ] && [ $i -lt 300 ]; do /bin/sleep 0.1; i=$((i+1)); done\n",
              0755);
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "-f", bin.path())));
    ASSERT_TRUE(PollUntil([&] { return dir.exists("waiting"); }, kDeadline)) << tmux_->screenText();
    // The screen may lag a little behind the program's output.
    EXPECT_TRUE(
        PollUntil([&] { return Row(tmux_->screen(), 23) == "Default printer for WP{39}.SET is P39"; }, kDeadline))
        << tmux_->screenText();
    std::vector<std::string> rows = tmux_->screen();
    std::string text = tmux_->screenText();
    EXPECT_EQ(Row(rows, 0), "") << text;
    EXPECT_EQ(Row(rows, 1).rfind(kBannerStart, 0), 0u) << text;
    EXPECT_EQ(Row(rows, 2), "") << text;
    for (int row = 3; row <= 23; ++row) {
        std::string number = std::to_string(row + 16);
        EXPECT_EQ(Row(rows, static_cast<std::size_t>(row)), "Default printer for WP{" + number + "}.SET is P" + number)
            << text;
    }
    EXPECT_EQ(Row(rows, 24), "") << text;
    dir.write("go", std::string());
    ASSERT_TRUE(tmux_->waitFor("EXIT=0")) << tmux_->screenText();
}

TEST_F(TerminalTest, HelpPagesWaitForOneKeyEach) {
    TempDir dir;
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "", "/usr/bin:/bin")));

    ASSERT_TRUE(tmux_->waitFor("(PRESS ANY KEY TO CONTINUE)")) << tmux_->screenText();
    std::vector<std::string> rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 0).rfind(kBannerStart, 0), 0u) << tmux_->screenText();
    EXPECT_EQ(Row(rows, 1), "");
    EXPECT_EQ(Row(rows, 2), "In WordPerfect 5.1 for DOS running on a network, when NWPSETUP is run to");
    EXPECT_EQ(tmux_->screenText().find("EXIT="), std::string::npos) << "the help waits for a key";

    // An arrow key is one key: it turns one page.
    tmux_->sendKeys("Up", false);
    ASSERT_TRUE(tmux_->waitFor("USRDEF SYNTAX:")) << tmux_->screenText();
    EXPECT_FALSE(PollUntil([&] { return tmux_->screenText().find("Format of USRDEF.CHG") != std::string::npos; },
                           std::chrono::milliseconds(500)))
        << tmux_->screenText();
    std::string text = tmux_->screenText();
    EXPECT_EQ(text.find("In WordPerfect 5.1"), std::string::npos) << "page 1 was cleared away:\n" << text;
    rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 0).rfind(kBannerStart, 0), 0u) << text;
    EXPECT_EQ(Row(rows, 2), "If in the process of resetting the defaults you wish to modify the defaults");

    tmux_->sendKeys("x");
    ASSERT_TRUE(tmux_->waitFor("EXIT=1")) << tmux_->screenText();
    text = tmux_->screenText();
    rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 0).rfind(kBannerStart, 0), 0u) << text;
    EXPECT_EQ(Row(rows, 2), "Format of USRDEF.CHG file:") << text;
    EXPECT_EQ(text.find("USRDEF SYNTAX:"), std::string::npos) << text;
    EXPECT_EQ(text.find("(PRESS ANY KEY"), std::string::npos) << "page 3 has no key wait:\n" << text;
}

TEST_F(TerminalTest, ChangeFilePromptTakesOneKeyWithoutEcho) {
    TempDir dir;
    dir.write("USRDEF.CHG", std::string("P,LASER,JET\n"));
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "-", "/usr/bin:/bin")));
    ASSERT_TRUE(tmux_->waitFor("Please enter (P), (I) or (D)elete File:")) << tmux_->screenText();
    std::vector<std::string> rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 1).rfind(kBannerStart, 0), 0u) << tmux_->screenText();
    EXPECT_EQ(Row(rows, 3), "An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any");
    EXPECT_EQ(Row(rows, 7), "Please enter (P), (I) or (D)elete File:");

    tmux_->sendKeys("d");
    ASSERT_TRUE(tmux_->waitFor("EXIT=0")) << tmux_->screenText();
    rows = tmux_->screen();
    EXPECT_EQ(Row(rows, 7), "Please enter (P), (I) or (D)elete File:") << "the key is not echoed";
    EXPECT_FALSE(dir.exists("USRDEF.CHG"));
}

TEST_F(TerminalTest, InterruptWhileWaitingForKey) {
    TempDir dir;
    ASSERT_TRUE(tmux_->start(dir.path(), UsrdefCommand(dir, "-h", "/usr/bin:/bin")));
    ASSERT_TRUE(tmux_->waitFor("(PRESS ANY KEY TO CONTINUE)")) << tmux_->screenText();
    tmux_->sendKeys("C-c", false);
    ASSERT_TRUE(tmux_->waitFor("EXIT=")) << tmux_->screenText();
    std::string text = tmux_->screenText();
    EXPECT_NE(text.find("EXIT=130"), std::string::npos) << text;
    EXPECT_NE(text.find("Interrupted."), std::string::npos) << text;
}

}  // namespace
}  // namespace usrdef::testing
