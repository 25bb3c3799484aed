#include "host/StandardOutput.h"

#ifndef _WIN32
#  include <poll.h>
#  include <signal.h>
#  include <unistd.h>
#endif

#include <cstdio>
#include <iostream>

void StandardOutput::IgnoreBrokenPipes()
{
#ifndef _WIN32
    signal(SIGPIPE, SIG_IGN);
#endif
}

bool StandardOutput::ReaderGone()
{
#ifdef _WIN32
    // Windows tells a closed reader only to the reading end; the failed write is reported as such.
    return false;
#else
    // The write end of a pipe reports POLLERR once its read end is closed.
    pollfd p{STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
#endif
}

int StandardOutput::Finish(int exitCode, bool closedPipeIsFine)
{
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed || (closedPipeIsFine && ReaderGone()))
        return exitCode;
    std::cerr << "zemra3d: cannot write to standard output" << (ReaderGone() ? " (nobody reads it any more)" : "")
              << "; what it shows is incomplete\n";
    return exitCode == 0 ? 1 : exitCode;
}
