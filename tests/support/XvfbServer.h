#pragma once
#include <sys/types.h>

#include <string>

// A private X server (Xvfb) for the window tests of the desktop programs, on a free display number.
class XvfbServer {
public:
    // Starts Xvfb with one screen of the given size; Available() tells whether it runs. With
    // `resets` the server resets whenever its last client leaves, as X servers do by default.
    XvfbServer(int width, int height, bool resets = false);
    ~XvfbServer();  // stops the server
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The program itself, searched along PATH; empty when it is not installed.
    static std::string Program();
    bool Available() const { return !display.empty(); }
    // ":N", the value for DISPLAY.
    const std::string& Display() const { return display; }
    // Why it is not available.
    const std::string& Problem() const { return problem; }

    // Closes the top-level window titled `title` as its close button would; false when no such
    // window appears within `seconds`.
    bool CloseWindow(const std::string& title, int seconds) const;

    // Presses and releases a key (an X keysym, e.g. 'h' or 0xff1b for Escape) in the window
    // titled `title`, holding it for `holdMs`; false when there is no such window.
    bool PressKey(const std::string& title, unsigned long keysym, int holdMs) const;

private:
    pid_t pid = -1;
    std::string display;
    std::string problem;
};
