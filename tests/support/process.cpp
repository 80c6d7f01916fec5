// Child processes for end-to-end tests, run by fork and exec with poll() over their pipes.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace usrdef::testing {

namespace {

// A pipe whose ends are closed when it goes out of scope.
struct Pipe {
    // -1 stands for an end that is not open, so closing it does nothing.
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec keeps the pipe's own descriptors out of the program that is run; a write
        // end left open there would hold back the end of file the parent waits for.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    // Resets the caller's descriptor, so that the destructor cannot close the same number again
    // after it has been reused.
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        close(read);
        close(write);
    }
};

// Merges by name: with A=1 inherited, a request of A with "2" gives A=2, and A with no value drops
// it. Entries split at the first '=', so values may contain more of them.
std::vector<std::string> Environment(const ChildRequest& request) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : request.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the given strings, which must outlive them unchanged; execve needs the
// null at the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writing into a child that has stopped reading must fail with EPIPE, not end the tests.
void IgnoreSigpipe() {
    static bool done = false;
    if (done) return;
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    done = true;
}

}  // namespace

void SleepBriefly(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

ProcessResult RunProcess(const ChildRequest& request) {
    ProcessResult result;
    IgnoreSigpipe();

    Pipe in, out, err;
    if (!out.open() || !err.open() || (request.input && !in.open())) {
        result.startError = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    int nullInput = -1;
    if (!request.input) {
        nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nullInput < 0) {
            result.startError = std::string("/dev/null: ") + std::strerror(errno);
            return result;
        }
    }

    // Everything the child needs is prepared before fork, so the child only calls what is safe.
    std::vector<std::string> args = request.args;
    std::vector<std::string> environment = Environment(request);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(environment);
    const char* directory = request.workingDirectory.empty() ? nullptr : request.workingDirectory.c_str();
    int inputFd = request.input ? in.read : nullInput;
    // When the test supplies the descriptor, nothing writes to the out pipe, so its read end
    // reports end of file and result.out stays empty.
    int outputFd = request.standardOutput >= 0 ? request.standardOutput : out.write;
    std::vector<int> closed = request.closed;
    const std::optional<mode_t> mask = request.umask;

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        result.startError = std::string("fork: ") + std::strerror(errno);
        if (nullInput >= 0) ::close(nullInput);
        return result;
    }
    if (pid == 0) {
        // Its own process group, so that a deadline also ends the programs it started.
        setpgid(0, 0);
        // An ignored signal stays ignored across execve, so the default is put back for the
        // program under test.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &action, nullptr);
        // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 survive execve.
        // Closing the requested ones has to come after this, or they would be filled again.
        if (dup2(inputFd, 0) < 0 || dup2(outputFd, 1) < 0 || dup2(err.write, 2) < 0) _exit(126);
        for (int fd : closed) ::close(fd);
        if (mask) umask(*mask);
        if (request.openFiles != 0) {
            const struct rlimit limit {
                static_cast<rlim_t>(request.openFiles), static_cast<rlim_t>(request.openFiles)
            };
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        // Comes before execve, so a relative args[0] is looked up from the new working directory.
        if (directory != nullptr && chdir(directory) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        static const char message[] = "exec failed\n";
        (void)!::write(2, message, sizeof message - 1);
        // Reached only when execve failed: the caller sees status 127 and the message in err,
        // while startError stays empty. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    setpgid(pid, pid);  // also from this side, whichever runs first
    if (nullInput >= 0) ::close(nullInput);
    // The parent gives up the child's ends; with its own copy of a write end open, it would never
    // read end of file.
    Pipe::close(in.read);
    Pipe::close(out.write);
    Pipe::close(err.write);

    std::size_t written = 0;
    // Empty input is an immediate end of file. Otherwise writes must not block: a child stuck on a
    // full output pipe would wait for the parent while the parent waited for it.
    if (request.input) {
        if (request.input->empty())
            Pipe::close(in.write);
        else
            SetNonBlocking(in.write);
    }
    auto until = std::chrono::steady_clock::now() + request.deadline;
    auto left = [&until] {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return rest.count() < 0 ? 0 : static_cast<int>(rest.count());
    };

    // Runs until both outputs reach end of file, not until the child exits, so a descendant that
    // keeps one open also keeps the loop going, up to the deadline.
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[3];
        int count = 0;
        // Returns the place in fds, or -1 for a closed descriptor. With out closed, err gets 0 and
        // in gets 1.
        auto watch = [&fds, &count](int fd, short events) {
            if (fd < 0) return -1;
            fds[count] = pollfd{fd, events, 0};
            return count++;
        };
        int outAt = watch(out.read, POLLIN);
        int errAt = watch(err.read, POLLIN);
        int inAt = watch(in.write, POLLOUT);
        int ready = poll(fds, static_cast<nfds_t>(count), left());
        if (ready < 0 && errno == EINTR) continue;
        // 0 means the deadline passed; a poll error other than EINTR is handled the same way.
        if (ready <= 0) {
            result.timedOut = true;
            break;
        }
        // Tests for any event, since a closed writer may show as POLLHUP without POLLIN; the read
        // then returns 0 and closes the end. What exceeds 4096 bytes waits for the next round.
        auto drain = [&fds](int at, int& fd, std::string& into) {
            if (at < 0 || fds[at].revents == 0) return;
            char buffer[4096];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                into.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                Pipe::close(fd);
        };
        drain(outAt, out.read, result.out);
        drain(errAt, err.read, result.err);
        if (inAt >= 0 && fds[inAt].revents != 0) {
            // A write may take only part: after 4 of 10 bytes, the next starts at byte 4. If the
            // child no longer reads, EPIPE just ends the input and is not reported.
            ssize_t put = ::write(in.write, request.input->data() + written, request.input->size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == request.input->size())
                Pipe::close(in.write);
        }
    }
    Pipe::close(in.write);

    // The pipes are closed; the child may still be on its way out.
    int status = 0;
    // Until the deadline this asks without blocking every 5 ms; after it, the group and the child
    // are killed and the wait blocks. wait4 is used because it also gives the child's resource
    // usage.
    for (;;) {
        if (result.timedOut) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        struct rusage usage {};
        pid_t done = wait4(pid, &status, result.timedOut ? 0 : WNOHANG, &usage);
        if (done == pid) {
            result.peakMemoryKilobytes = usage.ru_maxrss;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            if (left() == 0)
                result.timedOut = true;
            else
                SleepBriefly(std::chrono::milliseconds(5));
        }
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (result.timedOut) kill(-pid, SIGKILL);  // anything it left behind in its group
    // An exit with 3 gives exitStatus 3 and termSignal 0; a child killed at the deadline gives -1
    // and SIGKILL.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

}  // namespace usrdef::testing
