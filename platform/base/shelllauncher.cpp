#include "platform/base/shelllauncher.h"

#include "platform/base/debuglog.h"
#include "platform/base/programname.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool IsSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}

// Schemes that are written without "//".
constexpr const char* OpaqueSchemes[] = {"mailto", "news", "tel", "sms", "callto", "magnet", "sip", "xmpp", "geo"};

bool SameScheme(const std::string& text, std::size_t length, const char* scheme)
{
    std::size_t i = 0;
    for (; i < length && scheme[i]; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return i == length && scheme[i] == '\0';
}

bool IsBlankText(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The first word of a command line, as the shell would split it off: up to
// the first blank or shell operator.
std::string FirstWord(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    const std::size_t end = text.find_first_of(" \t\r\n;&|<>()", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The program PATH gives for a name, as the shell would find it: an
// executable regular file. Empty when there is none.
std::string FindOnPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos) return std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', pos);
        std::string dir = dirs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return std::string();
        pos = end + 1;
    }
}

// Runs argv in a grandchild that belongs to no one: the child starts a new
// session, forks the real process and exits at once, and we reap the child
// here, so the process is adopted by init and never becomes our zombie.
// Everything the grandchild needs is prepared before the fork.
void SpawnDetached(const std::vector<std::string>& args, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* dir = directory.empty() ? nullptr : directory.c_str();

    // With the log on, the grandchild keeps a copy of our standard error,
    // closed by a successful exec, to say why the command did not start. Its
    // line is made here: after the fork only plain system calls are safe.
    char failure[256] = "";
    const bool logging = DebugEnabled();
    if (logging)
        std::snprintf(failure, sizeof failure, "%s: cannot start %s: ", ProgramName(), argv[0]);

    const pid_t child = ::fork();
    if (child < 0) {
        DebugLog("cannot start %s: fork: %s", argv[0], std::strerror(errno));
        return;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(0);

        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            ::signal(sig, SIG_DFL);
        // Beyond the three standard ones, only the log's copy stays open, at 3.
        int log = -1;
        if (logging && ::dup2(STDERR_FILENO, 3) == 3) log = 3;
        const auto fail = [&](const char* step) {
            if (log >= 0) {
                const char* text = ::strerrordesc_np(errno);
                // One write, as DebugLog's: the line never mixes with another.
                char line[sizeof failure + 128];
                std::size_t length = 0;
                for (const char* part : {static_cast<const char*>(failure), step, ": ", text ? text : "?"}) {
                    const std::size_t n = std::min(std::strlen(part), sizeof line - 1 - length);
                    std::memcpy(line + length, part, n);
                    length += n;
                }
                line[length++] = '\n';
                if (::write(log, line, length) < 0) {}
            }
            ::_exit(127);
        };
        if (dir && ::chdir(dir) != 0) fail("chdir");
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull < 0) fail("/dev/null");
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO && devNull != log) ::close(devNull);
        // The window's X connection, the bus socket and the sound device stay ours.
        const unsigned first = log >= 0 ? 4u : 3u;
        if (::close_range(first, ~0u, 0) != 0)
            for (int fd = static_cast<int>(first); fd < 1024; ++fd) ::close(fd);
        if (log >= 0) ::fcntl(log, F_SETFD, FD_CLOEXEC);
        ::execv(argv[0], argv.data());
        fail("exec");
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

bool TShellLauncher::IsUrl(const std::string& text)
{
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return false;
    const char first = text[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
    std::size_t colon = 1;
    while (colon < text.size() && IsSchemeChar(text[colon])) ++colon;
    if (colon >= text.size() || text[colon] != ':') return false;
    if (text.compare(colon, 3, "://") == 0 && text.size() > colon + 3) return true;
    for (const char* scheme : OpaqueSchemes)
        if (SameScheme(text, colon, scheme)) return text.size() > colon + 1;
    return false;
}

void TShellLauncher::ShellExecute(const std::string& file, const std::string& parameters,
                                  const std::string& directory, int /*showCommand*/)
{
    if (IsBlankText(file)) return;

    // A bare name is looked up as the shell looks up a command, on PATH; only
    // a name that is no command there means a file of the working folder.
    // Typing "ls" beside a folder called ls lists; "notes.txt" opens.
    const bool path = file.find('/') != std::string::npos;
    const bool command = !path && !FindOnPath(FirstWord(file)).empty();
    struct stat st {};
    const bool exists = !command && ::stat(file.c_str(), &st) == 0;
    const bool executable = exists && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;

    std::vector<std::string> args;
    if (executable) {
        // A program named by its path runs, with the parameters as its command
        // line; "$0" keeps blanks in the path from splitting it.
        args = {"/bin/sh", "-c", parameters.empty() ? "exec \"$0\"" : "exec \"$0\" " + parameters, file};
    } else if (exists || IsUrl(file)) {
        std::string opener = FindOnPath("xdg-open");
        if (opener.empty()) {
            DebugLog("cannot open %s: no xdg-open on the PATH", file.c_str());
            return;
        }
        args = {opener, file};
    } else {
        args = {"/bin/sh", "-c", parameters.empty() ? file : file + " " + parameters};
    }
    DebugLog("starting %s%s%s", args.back().c_str(), executable && !parameters.empty() ? " " : "",
             executable ? parameters.c_str() : "");
    SpawnDetached(args, directory);
}
