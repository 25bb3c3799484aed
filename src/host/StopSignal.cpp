#include "host/StopSignal.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <signal.h>
#  include <unistd.h>
#endif

#include <csignal>

namespace {
// A signal handler has nowhere else to leave its news.
volatile std::sig_atomic_t stopFlag = 0;

const char note[] = "\nzemra3d: stopping after the current step (signal again to abort without saving)\n";

#ifdef _WIN32
// Runs on a thread of its own that the console starts for Ctrl-C, Ctrl-Break or a closed window.
BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (stopFlag)
        return FALSE;  // the default handler ends the program
    stopFlag = 1;
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), note, sizeof note - 1, &written, nullptr);
    return TRUE;
}
#else
void onSignal(int)
{
    stopFlag = 1;
    // From here on the default action applies: the next signal ends the program.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGINT, &standard, nullptr);
    sigaction(SIGTERM, &standard, nullptr);
    (void)!write(STDERR_FILENO, note, sizeof note - 1);
}
#endif
}  // namespace

void StopSignal::Install()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool StopSignal::Requested()
{
    return stopFlag != 0;
}

void StopSignal::Request()
{
    stopFlag = 1;
}
