#include "XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {
// A window can go away between finding it and sending to it: that is an answer, not a reason for
// Xlib to end the test program.
int Ignore(::Display*, XErrorEvent*)
{
    return 0;
}

// The window named `title` below `w`, or 0.
Window Find(::Display* d, Window w, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match)
            return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = Find(d, children[i], title);
    if (children)
        XFree(children);
    return found;
}
}  // namespace

std::string XvfbServer::Program()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

XvfbServer::XvfbServer(int width, int height, bool resets)
{
    const std::string program = Program();
    if (program.empty()) {
        problem = "Xvfb is not installed (Debian package xvfb; tools/setup installs it)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "no pipe for Xvfb";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    pid = fork();
    if (pid == 0) {
        // A test program that crashes must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int null = open("/dev/null", 0);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // -displayfd: Xvfb picks a free display and writes its number to the pipe.
        execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              resets ? static_cast<char*>(nullptr) : "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && poll(&p, 1, 30000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        problem = "Xvfb did not start";
        return;
    }
    display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool XvfbServer::CloseWindow(const std::string& title, int seconds) const
{
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XSetErrorHandler(Ignore);
    Window w = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!(w = Find(d, DefaultRootWindow(d), title)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", True);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != 0;
}

bool XvfbServer::PressKey(const std::string& title, unsigned long keysym, int holdMs) const
{
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XSetErrorHandler(Ignore);
    const Window w = Find(d, DefaultRootWindow(d), title);
    if (w) {
        XEvent e{};
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, keysym);
        e.xkey.time = CurrentTime;
        e.type = KeyPress;
        XSendEvent(d, w, True, KeyPressMask, &e);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        e.type = KeyRelease;
        XSendEvent(d, w, True, KeyReleaseMask, &e);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != 0;
}
