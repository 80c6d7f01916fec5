// Printer output through a real print system: the default "lp -s" sends a query's hit lines to
// a private scheduler, whose raw queue passes them over the AppSocket protocol to a listener of
// the test's own on loopback; the bytes that arrive are compared with what was printed.
#include "e2e.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace usrdef::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The whole test fails when the job has not arrived by then.
constexpr milliseconds kDeadline{60000};

// Gives the first executable match, trying four fixed system directories before those of PATH, so
// a daemon under sbin is found even when the caller's PATH leaves sbin out. Empty and relative
// entries are skipped: with PATH "bin::/opt/x" only /opt/x is added to the search.
std::optional<std::string> FindProgram(const std::string& name) {
    std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
    if (const char* inherited = std::getenv("PATH")) path += std::string(":") + inherited;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && dir[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon after it, so this test has to come before the step below:
        // npos + 1 wraps to 0 and the search would start over without end.
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

// Turns the shared end time into a wait for one step. A time already past gives 0, never a
// negative wait.
milliseconds Remaining(Clock::time_point until) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    return left.count() > 0 ? left : milliseconds(0);
}

// A printer on 127.0.0.1 that takes one AppSocket connection and keeps every byte sent on it
// until the sender closes its side.
class AppSocketPrinter {
public:
    // Listens before the thread starts, so a sender can connect as soon as the constructor
    // returns, even if accept4 has not been reached. On failure error_ is set, port_ stays 0 and
    // no thread runs.
    AppSocketPrinter() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back
        // into address.
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            error_ = std::string("listener: ") + std::strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ must be set before the join, or a thread whose connection never comes would be waited
    // for forever. The listener is closed last because the thread may still be polling it.
    ~AppSocketPrinter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    AppSocketPrinter(const AppSocketPrinter&) = delete;
    AppSocketPrinter& operator=(const AppSocketPrinter&) = delete;

    int port() const { return port_; }
    const std::string& error() const { return error_; }
    bool done() const { return done_; }
    // Returns a copy made under the lock, since Serve may be appending at the same time. Once
    // done() is true nothing more is added.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    // Waits for fd to become readable, a tenth of a second at a time, until told to stop.
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd entry{fd, POLLIN, 0};
            // A hang-up or an error also makes poll return more than 0, so the caller's read gets
            // to see the end of the connection. A timeout or an interrupted poll goes round again
            // and looks at stop_.
            if (poll(&entry, 1, 100) > 0) return true;
        }
        return false;
    }
    // Runs on thread_ and handles a single connection. done_ is set after the last append, and
    // stays false when no connection was accepted.
    void Serve() {
        if (!WaitReadable(listener_)) return;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        char buffer[4096];
        while (WaitReadable(connection)) {
            ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            // Taken after the read, so received() never has to wait for the network.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        close(connection);
        done_ = true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A scheduler of its own: configuration, spool, cache, state and logs in one temporary
// directory, listening only on a Unix socket there.  Killed when the object goes.
class PrivateScheduler {
public:
    // Lays out the directories and both configuration files, forks the scheduler and returns once
    // its socket accepts a connection, the child has ended or the time is up. Callers check
    // ready() before using it.
    PrivateScheduler(const std::string& cupsd, Clock::time_point until) {
        // The scheduler's children run as its User and must reach the spool.
        chmod(dir_.path().c_str(), 0755);
        for (const char* sub : {"root", "spool", "spool/tmp", "cache", "state", "log"}) dir_.mkdir(sub);
        socket_ = dir_.file("cups.sock");

        std::string runUser = "lp", runGroup = "lp", systemGroup = "root";
        if (geteuid() != 0) {  // an unprivileged scheduler runs everything as its own user
            const struct passwd* self = getpwuid(geteuid());
            const struct group* own = getgrgid(getegid());
            // A user or group id without a database entry, as can happen in a container, is
            // written as its number.
            runUser = self ? self->pw_name : std::to_string(geteuid());
            runGroup = own ? own->gr_name : std::to_string(getegid());
            systemGroup = runGroup;
        }
        // No operation asks for authentication, so lpadmin can add a queue without a password
        // prompt.
        dir_.write("cupsd.conf", "Listen " + socket_ +
                                     "\n"
                                     "LogLevel debug\n"
                                     "WebInterface No\n"
                                     "Browsing Off\n"
                                     "DefaultAuthType None\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                     "  </Limit>\n</Policy>\n");
        dir_.write("cups-files.conf", "ServerRoot " + dir_.file("root") + "\nRequestRoot " + dir_.file("spool") +
                                          "\nTempDir " + dir_.file("spool/tmp") + "\nCacheDir " + dir_.file("cache") +
                                          "\nStateDir " + dir_.file("state") + "\nErrorLog " +
                                          dir_.file("log/error_log") + "\nAccessLog " + dir_.file("log/access_log") +
                                          "\nPageLog " + dir_.file("log/page_log") + "\nUser " + runUser + "\nGroup " +
                                          runGroup + "\nSystemGroup " + systemGroup + "\nFileDevice No\n");

        // Built before the fork: the test's printer thread is already running, and a child forked
        // from a threaded process must not allocate, as another thread may have held the heap's
        // lock at that moment.
        std::string conf = dir_.file("cupsd.conf"), files = dir_.file("cups-files.conf"),
                    out = dir_.file("log/cupsd.out");
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The scheduler must not outlive a test that is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl took effect no signal will come, but the child then
            // has a different parent.
            if (getppid() != parent) _exit(127);
            int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int none = open("/dev/null", O_RDONLY);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            if (none >= 0) dup2(none, 0);
            // With -f the scheduler stays in the foreground, so pid_ remains the process to signal
            // and to wait for.
            execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves the parent's copied stdio buffers and
            // exit handlers alone.
            _exit(127);
        }
        if (pid_ < 0) {
            error_ = std::string("fork: ") + std::strerror(errno);
            return;
        }
        // Watching for the child's end as well makes a scheduler that quits at once fail right
        // away instead of using up the deadline. Exited() is asked again because the wait succeeds
        // in either case.
        ready_ = PollUntil([this] { return Accepts() || Exited(); }, Remaining(until)) && !Exited();
        if (!ready_) error_ = "the scheduler did not start";
    }
    ~PrivateScheduler() {
        // Without a child pid_ is -1, and kill with -1 would signal every process the user may
        // signal.
        if (pid_ <= 0 || Exited()) return;
        kill(pid_, SIGTERM);
        if (!PollUntil([this] { return Exited(); }, milliseconds(5000))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateScheduler(const PrivateScheduler&) = delete;
    PrivateScheduler& operator=(const PrivateScheduler&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& socketPath() const { return socket_; }
    const TempDir& dir() const { return dir_; }

    // What the scheduler wrote, for the failure message.
    std::string Logs() const {
        std::string logs;
        for (const char* name : {"log/cupsd.out", "log/error_log"}) {
            std::string text = dir_.read(name).value_or("");
            // Keeps the end of a long log: of 10000 bytes, those from offset 4000 on.
            if (text.size() > 6000) text = "..." + text.substr(text.size() - 6000);
            logs += std::string("--- ") + name + "\n" + text;
        }
        return logs;
    }

private:
    bool Accepts() const {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed, so copying at most one byte less than the array keeps the path
        // terminated.
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }
    // The result is remembered because waitpid reaps the child only once; a later call would fail,
    // and the process number could by then belong to another process.
    bool Exited() {
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool ready_ = false;
    std::string error_;
};

TEST(CupsTest, QueryHitLinesReachANetworkPrinterThroughTheDefaultQueue) {
    std::optional<std::string> cupsd = FindProgram("cupsd");
    std::optional<std::string> lpadmin = FindProgram("lpadmin");
    if (!cupsd || !lpadmin) GTEST_SKIP() << "cupsd or lpadmin is not installed";
    // One end time for the scheduler's start, the lpadmin calls and the job's arrival.
    Clock::time_point until = Clock::now() + kDeadline;

    // Comes first because the queue needs its port; being declared before the scheduler, it is
    // also destroyed after it.
    AppSocketPrinter printer;
    ASSERT_EQ(printer.error(), "");
    PrivateScheduler scheduler(*cupsd, until);
    ASSERT_TRUE(scheduler.ready()) << scheduler.error() << "\n" << scheduler.Logs();

    // Every client of the test talks to the private scheduler only, with no user defaults.
    Environment client = {{"CUPS_SERVER", scheduler.socketPath()},
                          {"HOME", scheduler.dir().path()},
                          {"LPDEST", std::nullopt},
                          {"PRINTER", std::nullopt}};
    // Returns a result for the caller to assert on, since the ASSERT macros cannot be used in a
    // function that returns a value.
    auto admin = [&](const std::vector<std::string>& args) {
        ChildRequest request;
        request.args.push_back(*lpadmin);
        request.args.insert(request.args.end(), args.begin(), args.end());
        request.environment = client;
        request.deadline = Remaining(until);
        ProcessResult result = RunProcess(request);
        EXPECT_EQ(result.exitStatus, 0) << "lpadmin: " << result.err << "\n" << scheduler.Logs();
        return result.exitStatus == 0;
    };
    // After -p, -E enables the queue and lets it accept jobs. The raw model means no filter
    // changes the bytes on their way.
    ASSERT_TRUE(admin({"-p", "Q", "-E", "-v", "socket://127.0.0.1:" + std::to_string(printer.port()), "-m", "raw"}));
    // Makes Q the default, as "lp -s" names no destination.
    ASSERT_TRUE(admin({"-d", "Q"}));

    TempDir network;
    // AA and CC differ from each other in case and both must match the searched name; BB must not.
    network.write("WP{AA}.SET", LayOutSetupFile({{OtherPacket(0x01, 3), DefaultPacket({.name = "Laser One"})}}).bytes);
    network.write("WP{BB}.SET", LayOutSetupFile({{DefaultPacket({.name = "Other"})}}).bytes);
    network.write("WP{CC}.SET", LayOutSetupFile({{DefaultPacket({.name = "laser one"})}}).bytes);
    Environment environment = client;
    environment.emplace_back("USRDEF_PRINTER", std::nullopt);  // the default: lp -s
    ProcessResult run = RunUsrdef(network, {"-L", "-P", "laser one"}, std::nullopt, environment);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The screen gets the heading only; the hit lines go to the printer.
    EXPECT_EQ(AfterBanner(run.out),
              "Sending output to LPT1:\n\n"
              "'P' Option:\n\n"
              "List of all .SET files defaulting to Printer LASER ONE\n\n"
              "Done.\n");

    // lp returns once the job is queued, so the end of the run does not mean that the bytes have
    // arrived.
    bool arrived = PollUntil([&] { return printer.done(); }, Remaining(until));
    EXPECT_TRUE(arrived) << "the job did not reach the printer in time\n" << scheduler.Logs();
    EXPECT_EQ(printer.received(),
              "File WP{AA}.SET has LASER ONE selected as Default Printer.\n\r\r"
              "File WP{CC}.SET has LASER ONE selected as Default Printer.\n\r\r"
              "\r\f");
}

}  // namespace
}  // namespace usrdef::testing
