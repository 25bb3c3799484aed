#pragma once
// The saved inputs of one fuzz target (its seed corpus and any crash fixtures kept there), for the
// tests that replay them without a fuzzer.
#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& fuzzDir, const char* target)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzDir / "corpus" / target, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}
