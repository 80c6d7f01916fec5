// Control bytes in text from users' files and from the command line must not reach a terminal
// raw, whatever TERM says: on a terminal they are shown in caret or \xHH notation, in
// terminal mode and in stream mode alike.  Into a pipe they pass unchanged.  Where the text is
// shown in the code page (terminal mode, or USRDEF_CODEPAGE set), a byte of 0x80 or more is
// the code page's character instead, never a C1 control.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "e2e.h"
#include "platform/pty.h"

namespace usrdef::testing {
namespace {

// A pseudo-terminal whose other side is read, until the program and the test have both let go
// of the terminal side, by a thread of its own.
class Terminal {
public:
    Terminal() {
        reader_ = std::thread([this] {
            char buffer[4096];
            // Fails with EIO once no one holds the terminal side any more.
            for (ssize_t got; (got = ::read(pty_.master(), buffer, sizeof buffer)) > 0;) {
                shown_.append(buffer, static_cast<std::size_t>(got));
            }
        });
    }
    ~Terminal() {
        if (reader_.joinable()) shown();
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int terminal() const { return pty_.terminal(); }

    // Everything the program sent, once it has ended.
    std::string shown() {
        pty_.closeTerminal();
        reader_.join();
        return shown_;
    }

private:
    platform::posix::Pty pty_;
    std::thread reader_;
    std::string shown_;
};

struct ByteClass {
    const char* name;
    std::string raw;        // the bytes as they come
    std::string shown;      // as a terminal shows them
    std::string inCp437{};  // as a UTF-8 terminal shows them in code page 437, when not shown
    // A searched name is put into the code page when it is UTF-8 of a character the code page
    // has: the bytes searched then, another class's raw bytes.
    std::string searched{};
};

const ByteClass kClasses[] = {
    {"Escape", "\x1b", "^["},
    {"Bell", "\x07", "^G"},
    {"Tab", "\t", "^I"},
    {"UnitSeparator", "\x1f", "^_"},
    {"Delete", "\x7f", "^?"},
    {"FirstC1", "\x80", "\\x80", "\u00c7"},
    {"C1Csi", "\x9b", "\\x9B", "\u00a2"},
    {"LastC1", "\x9f", "\\x9F", "\u0192"},
    {"C1CsiAsUtf8", "\xc2\x9b", "\\xC2\\x9B", "\u252c\u00a2"},
    {"OscStringAsUtf8", "\xc2\x9d", "\\xC2\\x9D", "\u252c\u00a5"},
    // Not control bytes: passed as they are.
    {"NoBreakSpace", "\xa0", "\xa0", "\u00e1"},
    {"NoBreakSpaceAsUtf8", "\xc2\xa0", "\xc2\xa0", "\u252c\u00e1", "\xff"},
    {"LastByte", "\xff", "\xff", "\u00a0"},
    {"Tilde", "~", "~"},
};

// The class of the bytes a name of this class is searched as.
const ByteClass& Searched(const ByteClass& bytes) {
    if (bytes.searched.empty()) return bytes;
    for (const ByteClass& other : kClasses)
        if (other.raw == bytes.searched) return other;
    ADD_FAILURE() << bytes.name << ": no class of the searched bytes";
    return bytes;
}

void PrintTo(const ByteClass& c, std::ostream* out) { *out << c.name; }

struct Screen {
    const char* name;
    std::optional<std::string> term;
    std::optional<std::string> codePage{};  // USRDEF_CODEPAGE
    bool inCodePage = false;                // the text is shown in the code page
};

// Stream mode on a terminal (TERM unset, dumb or unknown), the same in the code page, and
// terminal mode, which always shows the code page.  The terminals are UTF-8 ones.
const Screen kScreens[] = {{"TermUnset", std::nullopt},
                           {"Dumb", "dumb"},
                           {"Unknown", "no-such-terminal"},
                           {"DumbInCodePage", "dumb", "437", true},
                           {"Xterm", "xterm", std::nullopt, true}};

Bytes UserWithPrinter(const std::string& name) {
    return LayOutSetupFile({{DefaultPacket(Printer{.name = name, .prs = "X.PRS"})}}).bytes;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        char hex[8];
        std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7f ? "<%02X>" : "%c", c);
        out += hex;
    }
    return out;
}

ProcessResult RunOnTerminal(const TempDir& dir, const std::vector<std::string>& args, const Screen& screen,
                            int output) {
    ChildRequest request;
    request.args.push_back(USRDEF_BINARY);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.workingDirectory = dir.path();
    request.environment = {{"USRDEF_PRINTER", dir.file(kPrinterFile)},
                           {"TERM", screen.term},
                           {"USRDEF_CODEPAGE", screen.codePage},
                           {"LC_ALL", "C.UTF-8"}};
    request.standardOutput = output;
    ProcessResult result = RunProcess(request);
    EXPECT_EQ(result.startError, "");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    return result;
}

class ControlBytesTest : public ::testing::TestWithParam<ByteClass> {};

// A printer name from a setup file (the collection line) and a searched name from the command
// line (the query's heading).
TEST_P(ControlBytesTest, AreShownInNotationOnEveryTerminal) {
    const ByteClass& bytes = GetParam();
    const std::string name = "A" + bytes.raw + "B";
    for (const Screen& screen : kScreens) {
        TempDir dir;
        dir.write("WP{JS}.SET", UserWithPrinter(name));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-c"}, {"-p", name}}) {
            Terminal terminal;
            RunOnTerminal(dir, args, screen, terminal.terminal());
            const std::string shown = terminal.shown();
            const ByteClass& as = args.front() == "-p" ? Searched(bytes) : bytes;
            const std::string& want = screen.inCodePage && !as.inCp437.empty() ? as.inCp437 : as.shown;
            EXPECT_NE(shown.find("A" + want + "B"), std::string::npos)
                << screen.name << " " << args.front() << ": " << Escaped(shown);
            if (want != bytes.raw) {
                EXPECT_EQ(shown.find(name), std::string::npos)
                    << screen.name << " " << args.front() << ": " << Escaped(shown);
            }
        }
    }
}

TEST_P(ControlBytesTest, PassUnchangedIntoAPipe) {
    const ByteClass& bytes = GetParam();
    const std::string name = "A" + bytes.raw + "B";
    TempDir dir;
    dir.write("WP{JS}.SET", UserWithPrinter(name));
    ProcessResult collected = RunUsrdef(dir, {"-c"});
    EXPECT_NE(collected.out.find("Default printer for WP{JS}.SET is " + name + "\n"), std::string::npos)
        << Escaped(collected.out);
    ProcessResult queried = RunUsrdef(dir, {"-p", name});
    EXPECT_NE(queried.out.find("defaulting to Printer A" + Searched(bytes).raw + "B\n"), std::string::npos)
        << Escaped(queried.out);
}

INSTANTIATE_TEST_SUITE_P(ByteClasses, ControlBytesTest, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ByteClass>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace usrdef::testing
