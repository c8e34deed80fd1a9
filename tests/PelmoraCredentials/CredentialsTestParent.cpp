// A stand-in for the application in the helper's tests: the parent that a test build of the helper is paired
// with. Built a second time as an impostor that differs only in its bytes.
//
//   credentials_test_parent relay <helper>     passes its own input to the helper, closes it, prints the
//                                               helper's reply and exits with the helper's exit code
//   credentials_test_parent hold <helper>       starts the helper with an input that is never closed
//   credentials_test_parent wait-hold <helper>  reads one line of its own input first, then as hold
//   credentials_test_parent orphan <helper> <reply file>
//                                               starts the helper and exits before it runs: prints the
//                                               helper's process id; the helper's reply goes to the file
// Exit code 120 when the parent itself fails; 128 + n when the helper died of signal n.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifdef CREDENTIALS_TEST_IMPOSTOR
static const char* const kWho = "impostor";
#else
static const char* const kWho = "parent";
#endif

namespace {

[[noreturn]] void parentFails(const char* what)
{
    std::fprintf(stderr, "credentials test %s: %s: %s\n", kWho, what, std::strerror(errno));
    std::_Exit(120);
}

std::string readAllFrom(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            parentFails("read");
        if (n == 0)
            return bytes;
        bytes.append(buffer, size_t(n));
    }
}

void writeAllTo(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            parentFails("write");
        done += size_t(n);
    }
}

int exitCodeOf(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            parentFails("waitpid");
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Runs the helper with its input and output on pipes; the input's write end stays open unless closeInput.
int runHelper(const char* helper, const std::string* input)
{
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        parentFails("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        parentFails("fork");
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(helper, helper, static_cast<char*>(nullptr));
        parentFails("exec");
    }
    ::close(in[0]);
    ::close(out[1]);
    if (input) {
        writeAllTo(in[1], *input);
        ::close(in[1]);
    } else {
        // A helper that waited for its input would wait for ever; the test's time limit ends it then.
        ::alarm(30);
    }
    const std::string reply = readAllFrom(out[0]);
    const int code = exitCodeOf(child);
    writeAllTo(STDOUT_FILENO, reply);
    return code;
}

int orphan(const char* helper, const char* replyFile)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        parentFails("fork");
    if (child == 0) {
        // An input that never ends: this process keeps its write end open itself.
        int in[2];
        if (::pipe(in) != 0)
            parentFails("pipe");
        const int out = ::open(replyFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            parentFails("open");
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        // The helper starts only once this parent has gone.
        while (::getppid() == parent)
            ::usleep(1000);
        ::execl(helper, helper, static_cast<char*>(nullptr));
        parentFails("exec");
    }
    std::printf("%d\n", int(child));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s relay|hold|wait-hold|orphan <helper> [reply file]\n", argv[0]);
        return 120;
    }
    const std::string mode = argv[1];
    if (mode == "relay") {
        const std::string input = readAllFrom(STDIN_FILENO);
        return runHelper(argv[2], &input);
    }
    if (mode == "hold")
        return runHelper(argv[2], nullptr);
    if (mode == "wait-hold") {
        std::printf("%s ready\n", kWho);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            parentFails("no go");
        return runHelper(argv[2], nullptr);
    }
    if (mode == "orphan" && argc == 4)
        return orphan(argv[2], argv[3]);
    std::fprintf(stderr, "%s: unknown mode %s\n", kWho, mode.c_str());
    return 120;
}
