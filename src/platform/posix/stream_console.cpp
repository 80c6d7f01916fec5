// Stream mode: the console window's text goes to a file, a pipe or an unknown terminal as
// plain lines; on a terminal its control bytes are shown, as in terminal mode.  Output is
// buffered and sent at every flush point; after a failed write the rest is dropped, and the
// run learns of it at its end.
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/posix/console.h"
#include "platform/posix/standard_output.h"
#include "text/stream_text.h"
#include "text/buffer.h"

namespace usrdef::platform::posix {

namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

class StreamConsole final : public PosixConsole {
public:
    StreamConsole(int fd, KeyReader& keys, const text::CodePageCharacters* characters)
        : output_(fd), keys_(keys), characters_(characters), toTerminal_(isatty(fd) == 1) {
        buffer_.reserve(kBufferLimit);
    }

    void clearScreen() override { append(text_.clear()); }
    void setWindow(int, int) override {}
    void clearWindow() override { append(text_.clear()); }
    void write(std::string_view text) override {
        if (!text.empty()) last_ = text.back();
        if (toTerminal_ || characters_ != nullptr) {
            writeStream(shown(text));
        } else {
            writeStream(text);
        }
    }

    void endLine() override {
        if (last_ != '\0' && last_ != '\n' && last_ != '\r') write("\n\r");
    }

    void writeBanner(std::string_view text) override {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        append(text_.clear());
        writeStream(shown(text));
        append(text_.clear());
    }

    void flush() override {
        output_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    int readKey() override {
        flush();
        return keys_.readKey();
    }

    void releaseTerminal() override {
        // The child's output comes between: a held line end cannot pair across it.
        append(text_.sendHeld());
        flush();
    }
    void reclaimTerminal() override {}

    void finish() override {
        append(text_.finish());
        flush();
    }

    bool finishOutput() override {
        finish();
        return !output_.failed();
    }

private:
    // The window text as this output shows it: control bytes in notation on a terminal, the
    // code page converted when asked for.
    std::string shown(std::string_view text) const {
        if (toTerminal_) return text::ShownOnTerminal(text, characters_);
        if (characters_ != nullptr) return text::ConvertedFromCodePage(text, *characters_);
        return std::string(text);
    }

    // Sends what is gathered when `size` more bytes would not fit, so that the buffer keeps its
    // one allocation (a larger piece still goes through it whole).
    void makeRoom(std::size_t size) {
        if (!buffer_.empty() && buffer_.size() + size > kBufferLimit) flush();
    }

    // Window text as stream text, straight into the buffer.
    void writeStream(std::string_view text) {
        makeRoom(text.size() + 1);
        const char* end = text_.write(text, buffer_.extend(text.size() + 1));
        buffer_.truncate(static_cast<std::size_t>(end - buffer_.data()));
        if (buffer_.size() >= kBufferLimit) {
            flush();
        }
    }

    void append(std::string_view bytes) {
        makeRoom(bytes.size());
        buffer_.append(bytes);
        if (buffer_.size() >= kBufferLimit) {
            flush();
        }
    }

    StandardOutput output_;
    KeyReader& keys_;
    const text::CodePageCharacters* characters_;  // none: the bytes are written as they are
    text::StreamText text_;
    // A terminal that terminfo does not know (or TERM is unset): its control bytes are
    // shown all the same.
    bool toTerminal_;
    char last_ = '\0';  // the last byte of window text, before line ends are translated
    text::Buffer buffer_;
};

}  // namespace

std::unique_ptr<PosixConsole> MakeStreamConsole(int fd, KeyReader& keys, const text::CodePageCharacters* characters) {
    return std::make_unique<StreamConsole>(fd, keys, characters);
}

}  // namespace usrdef::platform::posix
