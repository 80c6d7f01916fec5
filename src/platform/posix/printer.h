// The DOS printer device as USRDEF_PRINTER names it: a print command (by default `lp -s`)
// fed through a pipe, or a device or file appended to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/platform.h"
#include "platform/posix/fd.h"

namespace usrdef::platform::posix {

class PosixPrinter final : public Printer {
public:
    // setting: the value of USRDEF_PRINTER, none when it is not set.
    explicit PosixPrinter(std::optional<std::string> setting);
    ~PosixPrinter() override;
    PosixPrinter(const PosixPrinter&) = delete;
    PosixPrinter& operator=(const PosixPrinter&) = delete;

    void write(std::string_view bytes) override;
    std::optional<std::string> finish() override;

private:
    enum class State { Closed, Open, Failed, Finished };

    void open();
    void openPath();
    void openCommand(std::string_view command);
    void fail(std::string reason);
    // Drops the rest of the text without a reason: an interrupting signal came while the
    // printer could take no more.
    void abandon();

    bool isDefault_;       // unset or empty: the command `lp -s`
    std::string setting_;  // as the failure line shows it
    State state_ = State::Closed;
    UniqueFd output_;
    pid_t command_ = -1;
    bool commandGone_ = false;  // a write met a closed pipe: the command's end says why
    std::string reason_;        // the first reason printing failed
    std::string refused_;       // a command passed over because others can change it
};

}  // namespace usrdef::platform::posix
