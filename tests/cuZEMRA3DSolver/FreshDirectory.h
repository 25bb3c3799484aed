#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

// A new, empty directory in the temporary folder whose name starts with `stem`. A directory of the
// same name left by an earlier run (one that was killed keeps its files, and process ids come round
// again, quickly under Wine) is passed over, never reused or removed.
inline std::filesystem::path FreshDirectory(const std::string& stem)
{
    static std::atomic<unsigned> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const auto candidate = base / (stem + std::to_string(getpid()) + "_" + std::to_string(serial++));
        if (std::filesystem::create_directory(candidate))
            return candidate;
    }
}
