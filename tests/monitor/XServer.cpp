#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}
}

XServer::XServer()
{
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        failure = "Xvfb is not installed (Debian package xvfb; tools/setup installs it)";
        return;
    }
    int channel[2];
    if (pipe(channel) != 0) {
        failure = "cannot make a pipe for Xvfb";
        return;
    }
    pid = fork();
    if (pid == 0) {
        // A test program that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(channel[0]);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string fd = std::to_string(channel[1]);
        execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(channel[1]);
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    pollfd wait {channel[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 20000) == 1 && read(channel[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(channel[0]);
    if (pid < 0 || c != '\n' || number.empty()) {
        failure = "Xvfb did not start";
        return;
    }
    display = ":" + number;
}

XServer::~XServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
