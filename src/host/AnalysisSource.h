#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The analysis file as the program's two readers (its own and the library's) see it. A regular
// file is read where it is. Anything else (a pipe, /dev/stdin, a FIFO) can be read only once: its
// text is copied into a private directory, under the same name, where the files it includes are
// linked from the original's directory, so that both readers get the same text.
class AnalysisSource {
public:
    // A copy larger than `largestCopy` bytes is refused: an endless pipe must not fill the disk.
    static constexpr uint64_t defaultLargestCopy = uint64_t(4) << 30;

    // With `appended`, the file with that text after its last section (copied aside like a pipe's text).
    explicit AnalysisSource(const std::string& absolutePath, const std::string& appended = std::string(),
                            uint64_t largestCopy = defaultLargestCopy);
    ~AnalysisSource();  // removes the copy
    AnalysisSource(const AnalysisSource&) = delete;
    AnalysisSource& operator=(const AnalysisSource&) = delete;

    const std::string& Path() const { return readable; }
    // Why the text could not be copied; empty when Path() can be read.
    const std::string& Error() const { return problem; }

private:
    // Copies `in` to Path(); the reason when it failed.
    std::string Copy(std::FILE* in, const std::string& from, uint64_t largestCopy, const std::string& appended);

    std::string readable;
    std::string copyDirectory;
    std::string problem;
};
