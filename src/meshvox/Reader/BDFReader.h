#pragma once
// Reads the GRID, GRID* and CTETRA cards of a Nastran bulk data file into a Grid: fixed small and
// large fields, and free fields (separated by commas, as gmsh writes them); every other line is
// ignored.
#include <optional>
#include <string>

class Grid;

class BDFReader {
public:
    // Longest line the reader takes, line ends not counted; a longer one raises rather than being
    // read in pieces that could pass for cards.
    static constexpr std::size_t maxLineLength = 4095;

    static void Read(const std::string& path, Grid& grid);

    // Field conversions on a prepared line (exposed for the tests).
    // `line` from its column 9 on padded with blanks to a multiple of 16, line ends removed.
    static std::string Prepare(std::string line);
    // C integer conversion of the `width` characters from the 0-based `column` on; blank (0)
    // beyond the text. A field full of digits ends at its last column.
    static int IntegerField(const std::string& text, std::size_t column, std::size_t width = 8);
    // A real of at most `width` characters from `column`, Nastran short exponents (`1.5-3`) and
    // D exponents allowed; blank (0) beyond the text. Empty when the field holds something that
    // is not a number.
    static std::optional<double> RealField(const std::string& text, std::size_t column, std::size_t width);
    // The same for a field's own text (a free field).
    static std::optional<double> Real(std::string field);
};
