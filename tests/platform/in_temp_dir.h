// Test helpers of the POSIX platform tests: a temporary directory that is the current one
// for the test's lifetime, and a console whose stream output can be read back.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/posix/console.h"
#include "platform/posix/keys.h"
#include "support/tempdir.h"

namespace usrdef::platform::posix {

// Makes a fresh temporary directory current and goes back on destruction.
class InTempDir {
public:
    InTempDir() {
        char previous[PATH_MAX];
        EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    ~InTempDir() { EXPECT_EQ(chdir(previous_.c_str()), 0); }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

    const usrdef::testing::TempDir dir;

private:
    std::string previous_;
};

class NoSignals final : public Signals {
public:
    int pending() override { return 0; }
};

// A stream-mode console writing into an unnamed temporary file, keys from /dev/null.
class CapturedConsole {
public:
    CapturedConsole()
        : file_(std::tmpfile()),
          input_(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
          keys_(input_, signals_),
          console_(MakeStreamConsole(fileno(file_), keys_)) {}
    ~CapturedConsole() {
        std::fclose(file_);
        ::close(input_);
    }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    PosixConsole& console() { return *console_; }

    // Everything the console sent so far.
    std::string text() {
        console_->flush();
        std::string out;
        char buffer[4096];
        ssize_t got;
        off_t at = 0;
        while ((got = pread(fileno(file_), buffer, sizeof buffer, at)) > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        return out;
    }

private:
    std::FILE* file_;
    int input_;
    NoSignals signals_;
    KeyReader keys_;
    std::unique_ptr<PosixConsole> console_;
};

}  // namespace usrdef::platform::posix
