#pragma once
#include <sys/types.h>

#include <string>

// A private X server (Xvfb) for the window tests, on a display number it picks itself.
class XServer {
public:
    XServer();
    ~XServer(); // ends the server
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return pid > 0 && !display.empty(); }
    // ":N" once running; otherwise `failure` says why not.
    std::string display;
    std::string failure;

private:
    pid_t pid = -1;
};
