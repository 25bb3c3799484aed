#include "host/StopSignal.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace {
// A signal handler has nowhere else to leave its news.
volatile std::sig_atomic_t stopFlag = 0;

void onSignal(int)
{
    stopFlag = 1;
    // From here on the default action applies: the next signal ends the program.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGINT, &standard, nullptr);
    sigaction(SIGTERM, &standard, nullptr);
    static const char note[] = "\nzemra3d: stopping after the current step (signal again to abort without saving)\n";
    (void)!write(STDERR_FILENO, note, sizeof note - 1);
}
}

void StopSignal::install()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignal::requested()
{
    return stopFlag != 0;
}

void StopSignal::request()
{
    stopFlag = 1;
}
