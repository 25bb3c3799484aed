#pragma once
// One fuzz input for the analysis reader, shared by the libFuzzer target and the test that
// replays the saved corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Lexer.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

namespace analysis_reader_fuzz {

enum class Outcome { Skipped, Loaded, Failed, ForeignException };

inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, std::size_t size)
{
    if (std::FILE* f = std::fopen(path.string().c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Inputs that ask for what the reader honours at full cost (tens of millions of records or
// generated samples) say nothing new about the parser and only use up time and memory; they are
// left out. The scan follows the reader's own token stream, includes and all.
inline bool AsksForTooMuch(const std::filesystem::path& main, const std::filesystem::path& directory)
{
    const double limit = 1e6;
    double largestDuration = 0.0;
    double smallestTimeStep = -1.0;
    try {
        Lexer lexer;
        lexer.BaseDirectory = directory.string() + "/";
        lexer.PushFile(main.string());
        Token token;
        std::string property;
        for (int n = 0; n < 1000000; ++n) {
            lexer.NextToken(token);
            if (token.kind == EndOfInput)
                break;
            if (token.kind == Keyword) {
                property = token.text;
                continue;
            }
            if (token.kind == Equals)
                continue;
            if (token.kind == Number) {
                if (property == "count" && token.value > limit)
                    return true;
                if (property == "duration" && token.value > largestDuration)
                    largestDuration = token.value;
                if (property == "timestep" && (smallestTimeStep < 0 || token.value < smallestTimeStep))
                    smallestTimeStep = token.value;
            }
            property.clear();
        }
    } catch (const Exception&) {
        // The reader meets the same error where the scan stopped.
    }
    // A zero time step asks for endless samples, which fails at once as an allocation.
    return smallestTimeStep > 0 && largestDuration / smallestTimeStep > limit;
}

// The input is the main file up to its first 0xFF byte (never valid in an analysis file) and,
// after it, a second file that the main file can include as "part.txt".
inline Outcome Run(const uint8_t* data, std::size_t size, const std::filesystem::path& directory)
{
    std::size_t cut = 0;
    while (cut < size && data[cut] != 0xFF)
        ++cut;
    const auto main = directory / "main.txt";
    WriteFile(main, data, cut);
    WriteFile(directory / "part.txt", data + (cut < size ? cut + 1 : size), cut < size ? size - cut - 1 : 0);
    if (AsksForTooMuch(main, directory))
        return Outcome::Skipped;

    Outcome outcome = Outcome::Loaded;
    for (bool cubesOnly : {false, true}) {
        Model model;
        try {
            Reader reader(main.string(), cubesOnly);
            reader.Execute(&model, size % 2 == 0);
        } catch (const Exception& e) {
            if (e.code() < 100 || e.code() > 183)
                return Outcome::ForeignException;
            if (!cubesOnly)
                outcome = Outcome::Failed;
        } catch (...) {
            return Outcome::ForeignException;
        }
    }
    return outcome;
}

}  // namespace analysis_reader_fuzz
