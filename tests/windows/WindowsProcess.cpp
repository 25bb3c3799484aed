#include "WindowsProcess.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Quoting for the C run-time's reading of a command line.
std::string quoted(const std::string& argument)
{
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}
}  // namespace

WindowsProcess::WindowsProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment)
{
    static std::atomic<int> serial{0};
    errorFile = (std::filesystem::temp_directory_path()
                 / ("zemra_stderr_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".txt"))
                    .string();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errors = CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (errors == INVALID_HANDLE_VALUE) {
        why = "cannot create " + errorFile;
        return;
    }
    std::string line = quoted(program);
    for (const auto& argument : arguments) {
        line += ' ';
        line += quoted(argument);
    }
    for (const auto& entry : environment)
        _putenv(entry.c_str());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process = info.hProcess;
    } else {
        why = "CreateProcess failed with error " + std::to_string(GetLastError());
    }
    CloseHandle(errors);
    for (const auto& entry : environment)
        _putenv((entry.substr(0, entry.find('=') + 1)).c_str());
}

WindowsProcess::~WindowsProcess()
{
    if (process) {
        if (Running())
            TerminateProcess(process, 1);
        CloseHandle(process);
    }
    std::error_code ignored;
    std::filesystem::remove(errorFile, ignored);
}

bool WindowsProcess::Running() const
{
    return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

int WindowsProcess::Wait(unsigned milliseconds)
{
    if (!process)
        return -1;
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

std::string WindowsProcess::ErrorOutput() const
{
    std::ifstream in(errorFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
