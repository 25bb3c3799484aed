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

    bool Started() const { return process != nullptr; }
    const std::string& Error() const { return why; }
    bool Running() const;
    // The exit code, or -1 when the program did not end within `milliseconds` (it is then killed).
    int Wait(unsigned milliseconds);
    std::string ErrorOutput() const;

private:
    void* process = nullptr;
    std::string errorFile;
    std::string why;
};
