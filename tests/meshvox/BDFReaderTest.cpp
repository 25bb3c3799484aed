#include <gtest/gtest.h>

#include "MeshFiles.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"
#include "meshvox/types/ConverterException.h"

namespace {

class BDFRead : public ::testing::Test {
protected:
    // Reads `text` as a file; returns the failure message, empty on success.
    std::string Read(const std::string& text)
    {
        grid = Grid();
        try {
            BDFReader::Read(dir.Write("mesh.bdf", text), grid);
        } catch (const ConverterException& e) {
            return e.what();
        }
        return "";
    }

    TempDir dir;
    Grid grid;
};

struct RealCase {
    const char* field;
    double value;
};

TEST(BDFFields, RealsWithShortExponentsBlanksAndSigns)
{
    const RealCase cases[] = {
        {"1.0", 1.0},       {"-2.5-1", -0.25},
        {"3.E+2", 300.0},   {"1.5-3", 1.5e-3},
        {"+1.5+3", 1500.0}, {"  -7.25", -7.25},
        {"1.0E-2", 0.01},   {"2.5e+1", 25.0},
        {"", 0.0},          {"   ", 0.0},
        {"-.5", -0.5},      {"4.000000", 4.0},
        {"0.00E+00", 0.0},  {"12345678", 12345678.0},
    };
    for (const auto& c : cases) {
        const std::string text = BDFReader::Prepare("GRID    " + std::string(c.field));
        EXPECT_EQ(BDFReader::RealField(text, 8, 8), c.value) << "'" << c.field << "'";
    }
}

TEST(BDFFields, RealReadsAtMostItsWidth)
{
    const std::string text = BDFReader::Prepare("GRID    1.0000001.0000002.000000");
    EXPECT_EQ(BDFReader::RealField(text, 8, 8), 1.0);
    EXPECT_EQ(BDFReader::RealField(text, 16, 8), 1.0);
    EXPECT_EQ(BDFReader::RealField(text, 24, 8), 2.0);
    // Large fields are 16 wide: a 16-character number is read whole.
    const std::string large = BDFReader::Prepare("GRID*   1234.56789012345");
    EXPECT_DOUBLE_EQ(BDFReader::RealField(large, 8, 16), 1234.56789012345);
}

TEST(BDFFields, IntegersRunIntoTheNextFieldOfDigits)
{
    const std::string text = BDFReader::Prepare("CTETRA  1234567891      ");
    EXPECT_EQ(BDFReader::IntegerField(text, 8), 1234567891);  // not stopped at column 16
    EXPECT_EQ(BDFReader::IntegerField(text, 16), 91);
    EXPECT_EQ(BDFReader::IntegerField(text, 40), 0);  // beyond the line: blank
    EXPECT_EQ(BDFReader::IntegerField(BDFReader::Prepare("CTETRA     12a4"), 8), 12);
}

TEST(BDFFields, PreparePadsFromColumnNineToMultiplesOfSixteen)
{
    EXPECT_EQ(BDFReader::Prepare("GRID\r\n"), "GRID");
    EXPECT_EQ(BDFReader::Prepare("GRID    1").size(), 24u);
    EXPECT_EQ(BDFReader::Prepare("GRID    1234567890123456").size(), 24u);
    EXPECT_EQ(BDFReader::Prepare("GRID    12345678901234567\r\n").size(), 40u);
}

TEST_F(BDFRead, GridWithShortExponentsAsMeshersWriteThem)
{
    ASSERT_EQ(Read(Grid8(7, "1.0", "-2.5-1", "3.E+2")), "");
    ASSERT_EQ(grid.points.size(), 1u);
    const Grid::Point p = grid.points.at(7);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, -0.25);
    EXPECT_EQ(p.z, 300.0);
}

TEST_F(BDFRead, LargeFieldPointFromTwoLines)
{
    const std::string first = Card({"GRID*", "11", "0", "1.25", "-2.5-1"}, 16);
    const std::string firstFull = first.substr(0, first.size() - 1) + std::string(72 - (first.size() - 1), ' ') + "\n";
    ASSERT_EQ(Read(firstFull + "*       3.E+2\r\n"), "");
    const Grid::Point p = grid.points.at(11);
    EXPECT_EQ(p.x, 1.25);
    EXPECT_EQ(p.y, -0.25);
    EXPECT_EQ(p.z, 300.0);
    // The first line may end early as long as the joined fields make five: not here.
    EXPECT_EQ(Read("GRID*   12\n*       1.0\n"), "Cannot read GRID* line (12)");
}

TEST_F(BDFRead, LargeFieldPointFailures)
{
    const std::string first = "GRID*   5               0               1.0             2.0             \n";
    EXPECT_EQ(Read(first + "+       3.0\n"), "Cannot read GRID* line (5)");
    EXPECT_EQ(Read(first + "\n"), "Cannot read GRID* line (5)");
    // Continuation marker in columns 73-80 of the first line: six fields.
    EXPECT_EQ(Read(first.substr(0, 72) + "+CONT   \n*       3.0\n"), "Cannot read GRID* line (5)");
    // A second line with two fields.
    EXPECT_EQ(Read(first + "*       3.0             4.0\n"), "Cannot read GRID* line (5)");
    // No second line at all.
    EXPECT_EQ(Read(first), "Cannot read BDF file");
    EXPECT_EQ(Read(Grid8(1, "0", "0", "0") + first.substr(0, first.size() - 1)), "Cannot read BDF file");
}

TEST_F(BDFRead, FirstCardWithAnIdWins)
{
    ASSERT_EQ(Read(Grid8(3, "1.0", "2.0", "3.0") + Grid8(3, "9.0", "9.0", "9.0") + Tetra(1, 5, 3, 3, 3, 3)
                   + Tetra(1, 6, 4, 4, 4, 4)),
              "");
    EXPECT_EQ(grid.points.at(3).x, 1.0);
    EXPECT_EQ(grid.tetras.at(1).property, 5);
    EXPECT_EQ(grid.tetras.at(1).nodes[0], 3);
}

TEST_F(BDFRead, TetraWithTenNodesUsesTheFirstFour)
{
    ASSERT_EQ(Read(Card({"CTETRA", "9", "2", "11", "12", "13", "14", "15", "16", "+"})
                   + "+       17      18      19      20\n"),
              "");
    ASSERT_EQ(grid.tetras.size(), 1u);
    const Grid::Tetra& t = grid.tetras.at(9);
    EXPECT_EQ(t.property, 2);
    EXPECT_EQ(t.nodes, (std::array<int32_t, 4>{11, 12, 13, 14}));
}

TEST_F(BDFRead, OtherLinesAreIgnored)
{
    ASSERT_EQ(Read("$ comment\nSOL 101\nCEND\nBEGIN BULK\ngrid    1       0       1.0     1.0     1.0\n"
                   "ctetra  1       1       1       2       3       4\nCHEXA   1       1       1       2\n"
                   "PSOLID  1       1\nENDDATA\n"),
              "");
    EXPECT_TRUE(grid.points.empty());
    EXPECT_TRUE(grid.tetras.empty());
}

TEST_F(BDFRead, ShortGridLineReadsMissingFieldsAsZero)
{
    ASSERT_EQ(Read("GRID    4       0       2.5\r\n"), "");
    const Grid::Point p = grid.points.at(4);
    EXPECT_EQ(p.x, 2.5);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);
}

TEST_F(BDFRead, FailuresOfTheFile)
{
    EXPECT_EQ(Read(Grid8(1, "0", "0", "0") + "CTETRA* 1       1\n"), "CTETRA* is not supported");
    // A line longer than the reader takes is an error, not cards cut in pieces.
    EXPECT_EQ(Read(Grid8(1, "0", "0", "0") + "$" + std::string(5000, 'x') + "\n"),
              "BDF line 2 is longer than 4095 characters.");
    EXPECT_EQ(Read("$" + std::string(4094, 'x') + "\r\n" + Grid8(1, "0", "0", "0")), "");
    grid = Grid();
    try {
        BDFReader::Read(dir.Path("missing.bdf"), grid);
        ADD_FAILURE() << "no error";
    } catch (const ConverterException& e) {
        EXPECT_STREQ(e.what(), "Cannot open BDF file");
        EXPECT_EQ(e.unit(), "BDFReader.cpp");
        EXPECT_GT(e.line(), 0);
    }
    // A directory opens but cannot be read.
    try {
        BDFReader::Read(dir.dir.string(), grid);
        ADD_FAILURE() << "no error";
    } catch (const ConverterException& e) {
        EXPECT_STREQ(e.what(), "Cannot read BDF file");
    }
}

TEST_F(BDFRead, ReferencesAndBounds)
{
    ASSERT_EQ(Read(CornerTetraPoints() + Grid8(9, "-1.0", "7.0", "0.5") + Tetra(1, 3, 1, 2, 3, 4)), "");
    grid.ComputeBounds();
    EXPECT_EQ(grid.minX, -1.0);
    EXPECT_EQ(grid.maxX, 4.0);
    EXPECT_EQ(grid.minY, 0.0);
    EXPECT_EQ(grid.maxY, 7.0);  // an unused point counts too
    EXPECT_EQ(grid.maxZ, 4.0);
    EXPECT_NO_THROW(grid.CheckReferences());

    ASSERT_EQ(Read(CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4) + Tetra(2, 3, 1, 2, 3, 99)), "");
    EXPECT_THROW(
        try { grid.CheckReferences(); } catch (const ConverterException& e) {
            EXPECT_STREQ(e.what(), "Point used in tetra not defined.");
            throw;
        },
        ConverterException);

    ASSERT_EQ(Read(Grid8(1, "0", "nan", "0")), "");
    EXPECT_THROW(grid.ComputeBounds(), ConverterException);
    ASSERT_EQ(Read(Grid8(2, "1.0+999", "0", "0")), "");
    EXPECT_THROW(grid.ComputeBounds(), ConverterException);
}

}  // namespace
