#pragma once
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "cuZEMRA3DReader/Results/Results.h"

// Reads one results file and checks what a reader must never do with any input: raise anything
// but its own errors, or answer inconsistently. Returns an empty text when all is well, else
// what went wrong.
inline std::string CheckResultsFile(const std::string& path)
{
    std::unique_ptr<Results> results;
    try {
        ResultsReader reader(path);
        float progress = -1;
        reader.TraceProgress(&progress);
        results.reset(reader.Execute());
        if (!(progress >= 0 && progress <= 100))
            return "progress out of range: " + std::to_string(progress);
    } catch (const Exception& e) {
        const int c = e.code();
        if (c == 102 || (c >= 200 && c <= 211) || (c >= 306 && c <= 308))
            return "";
        return "unexpected error code " + std::to_string(c) + ": " + e.what();
    }

    const unsigned rows = results->RowCount();
    const unsigned columns = results->ValuesColCount();
    const unsigned indices = results->IndicesColCount();
    // A values matrix of rows and no columns (3 x 0, say) is a valid empty MAT matrix: every column
    // access must then fail cleanly, which the loops below exercise.
    try {
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) {
                const double a = results->ExValueGet(c, r);
                const double b = results->ValueGet(c, r);
                if (std::memcmp(&a, &b, sizeof a) != 0)
                    return "checked and unchecked values differ";
            }
        if (rows && columns && results->SafeValueGet(columns, 0u, 42.0) != 42.0)
            return "safe access past the last column";
        if (results->SafeValueGet(0, rows, 42.0) != 42.0)
            return "safe access past the last row";
        if (indices >= 3 && columns > 0) {
            // The cube lookup finds, for every row, the last row with the same coordinates.
            std::map<std::tuple<int, int, int>, unsigned> last;
            for (unsigned r = 0; r < rows; ++r)
                last[{results->IndexGet(0, r), results->IndexGet(1, r), results->IndexGet(2, r)}] = r;
            for (const auto& [cube, row] : last) {
                const auto [x, y, z] = cube;
                const double a = results->ExValueGet(0, x, y, z);
                const double b = results->ValueGet(0, row);
                if (std::memcmp(&a, &b, sizeof a) != 0)
                    return "cube lookup found another row";
            }
        }
    } catch (const Exception& e) {
        return std::string("access raised: ") + e.what();
    }
    return "";
}
