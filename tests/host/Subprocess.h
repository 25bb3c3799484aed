#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// A program started the way a user would start it, its output captured in files.
class Subprocess {
public:
    struct Result {
        int exitCode = -1;  // 128 + signal when a signal ended it
        std::string out;
        std::string err;
    };
    using Environment = std::vector<std::pair<std::string, std::string>>;

    Subprocess(const std::vector<std::string>& arguments, const Environment& environment, const std::string& workDir);
    ~Subprocess();  // kills a program still running
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    void Signal(int number) const;
    // False once the program has ended (its result is then kept for Wait()).
    bool Running();
    std::string ErrSoFar() const;
    // Kills the program when it takes longer; exitCode then is -1.
    Result Wait(std::chrono::seconds timeout = std::chrono::seconds(120));

    static Result Run(const std::vector<std::string>& arguments, const Environment& environment = {},
                      const std::string& workDir = ".");

private:
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
    std::string outFile, errFile;
};
