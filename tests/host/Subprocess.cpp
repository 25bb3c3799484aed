#include "Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temporaryFile(const char* tag)
{
    std::string pattern = std::string("/tmp/zemra3d-test-") + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
        close(fd);
    return pattern;
}
}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& arguments, const Environment& environment,
                       const std::string& workDir)
    : outFile(temporaryFile("out")), errFile(temporaryFile("err"))
{
    pid = fork();
    if (pid != 0)
        return;
    const int out = open(outFile.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errFile.c_str(), O_WRONLY | O_TRUNC);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    if (chdir(workDir.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

Subprocess::~Subprocess()
{
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    unlink(outFile.c_str());
    unlink(errFile.c_str());
}

void Subprocess::Signal(int number) const
{
    if (pid > 0 && !ended)
        kill(pid, number);
}

bool Subprocess::Running()
{
    if (!ended && pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
        ended = true;
    return !ended;
}

std::string Subprocess::ErrSoFar() const
{
    return slurp(errFile);
}

Subprocess::Result Subprocess::Wait(std::chrono::seconds timeout)
{
    Result result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            result.err = slurp(errFile);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outFile);
    result.err = slurp(errFile);
    return result;
}

Subprocess::Result Subprocess::Run(const std::vector<std::string>& arguments, const Environment& environment,
                                   const std::string& workDir)
{
    Subprocess process(arguments, environment, workDir);
    return process.Wait();
}
