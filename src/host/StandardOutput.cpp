#include "host/StandardOutput.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

void StandardOutput::ignoreBrokenPipes()
{
    signal(SIGPIPE, SIG_IGN);
}

bool StandardOutput::readerGone()
{
    // The write end of a pipe reports POLLERR once its read end is closed.
    pollfd p {STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

int StandardOutput::finish(int exitCode, bool closedPipeIsFine)
{
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed || (closedPipeIsFine && readerGone()))
        return exitCode;
    std::cerr << "zemra3d: cannot write to standard output" << (readerGone() ? " (nobody reads it any more)" : "")
              << "; what it shows is incomplete\n";
    return exitCode == 0 ? 1 : exitCode;
}
