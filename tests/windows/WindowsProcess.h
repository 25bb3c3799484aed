#pragma once
#include <string>
#include <vector>

// A program started with CreateProcess, its standard error caught in a file, for the Windows tests.
class WindowsProcess {
public:
    // `environment` entries (NAME=value) are added to this process's environment for the child.
    WindowsProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});
    ~WindowsProcess();
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;

    bool started() const { return process != nullptr; }
    const std::string& error() const { return why; }
    bool running() const;
    // The exit code, or -1 when the program did not end within `milliseconds` (it is then killed).
    int wait(unsigned milliseconds);
    std::string errorOutput() const;

private:
    void* process = nullptr;
    std::string errorFile;
    std::string why;
};
