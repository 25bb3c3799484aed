#include <gtest/gtest.h>

#include <cmath>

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
        {"1.5D3", 1500.0},  {"2.5d-1", 0.25},
        {"7", 7.0},         {"1.0+999", HUGE_VAL},
    };
    for (const auto& c : cases) {
        const std::string text = BDFReader::Prepare("GRID    " + std::string(c.field));
        EXPECT_EQ(BDFReader::RealField(text, 8, 8).value(), c.value) << "'" << c.field << "'";
    }
}

TEST(BDFFields, RealReadsAtMostItsWidth)
{
    const std::string text = BDFReader::Prepare("GRID    1.0000001.0000002.000000");
    EXPECT_EQ(BDFReader::RealField(text, 8, 8).value(), 1.0);
    EXPECT_EQ(BDFReader::RealField(text, 16, 8).value(), 1.0);
    EXPECT_EQ(BDFReader::RealField(text, 24, 8).value(), 2.0);
    // Large fields are 16 wide: a 16-character number is read whole.
    const std::string large = BDFReader::Prepare("GRID*   1234.56789012345");
    EXPECT_DOUBLE_EQ(BDFReader::RealField(large, 8, 16).value(), 1234.56789012345);
}

// What no Nastran number looks like is refused instead of read as its numeric start or as 0.
TEST(BDFFields, FieldsThatAreNotNumbers)
{
    for (const char* field : {"abc", "1O.00000", "1.0 2", "nan", "inf", "0x10", "1.2.3", "--1", "1e", "1.5-", "+"})
        EXPECT_FALSE(BDFReader::Real(field).has_value()) << "'" << field << "'";
    EXPECT_EQ(BDFReader::Real("   ").value(), 0.0);
    EXPECT_EQ(BDFReader::Real("").value(), 0.0);
}

// Small fields are 8 columns wide, large ones 16: an id of 8 digits ends where its field ends.
TEST(BDFFields, IntegersEndAtTheirField)
{
    const std::string text = BDFReader::Prepare("CTETRA  1234567891      ");
    EXPECT_EQ(BDFReader::IntegerField(text, 8), 12345678);
    EXPECT_EQ(BDFReader::IntegerField(text, 16), 91);
    EXPECT_EQ(BDFReader::IntegerField(text, 40), 0);  // beyond the line: blank
    EXPECT_EQ(BDFReader::IntegerField(BDFReader::Prepare("CTETRA     12a4"), 8), 12);
    const std::string large = BDFReader::Prepare("GRID*   12345678901234560");
    EXPECT_EQ(BDFReader::IntegerField(large, 8, 16), int(1234567890123456 % (1LL << 32)));
    EXPECT_EQ(BDFReader::IntegerField(BDFReader::Prepare("GRID*   1234567890      7"), 8, 16), 1234567890);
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
    const std::string ends = "Cannot read BDF file '" + dir.Path("mesh.bdf") + "': GRID* 5 on line ";
    EXPECT_EQ(Read(first), ends + "1 has no second line (the file ends)");
    EXPECT_EQ(Read(Grid8(1, "0", "0", "0") + first.substr(0, first.size() - 1)),
              ends + "2 has no second line (the file ends)");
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
        EXPECT_EQ(e.what(), "Cannot read BDF file '" + dir.dir.string() + "': reading line 1 failed (Is a directory)");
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

    ASSERT_EQ(Read(CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4) + "$ a comment\n" + Tetra(2, 3, 1, 2, 3, 99)), "");
    EXPECT_THROW(
        try { grid.CheckReferences(); } catch (const ConverterException& e) {
            EXPECT_STREQ(e.what(), "Point used in tetra not defined. CTETRA 2 on line 7 uses grid 99, which no GRID "
                                   "card defines.");
            throw;
        },
        ConverterException);

    ASSERT_EQ(Read(Grid8(2, "1.0+999", "0", "0")), "");
    EXPECT_THROW(grid.ComputeBounds(), ConverterException);
}

// A coordinate field that holds no number fails, naming the file, the line and the field; a blank
// field still reads as 0.
TEST_F(BDFRead, CoordinateThatIsNotANumber)
{
    const std::string start = "Cannot read BDF file '" + dir.Path("mesh.bdf") + "': ";
    const std::string gridStar = "GRID*   5               0               1.0             2.0             \n";
    const struct {
        std::string mesh;
        std::string message;
    } cases[] = {
        {Grid8(1, "0", "0", "0") + "$\n" + Grid8(7, "1O.00000", "0", "0"),
         "line 3, field 4 (columns 25-32), X1 of GRID 7, is not a number: '1O.00000'"},
        {Grid8(7, "1.0", "2.0", "abc"), "line 1, field 6 (columns 41-48), X3 of GRID 7, is not a number: 'abc'"},
        {Grid8(7, "1.0", "nan", "0"), "line 1, field 5 (columns 33-40), X2 of GRID 7, is not a number: 'nan'"},
        {gridStar + "*       3.O\n", "line 2, field 2 (columns 9-24), X3 of GRID 5, is not a number: '3.O'"},
        {"GRID,8,0,1.0,abc,2.0\n", "line 1, field 5, X2 of GRID 8, is not a number: 'abc'"},
        {"GRID*,9,0,1.0,2.0\n*,x\n", "line 2, field 2, X3 of GRID 9, is not a number: 'x'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.mesh), start + c.message) << c.mesh;
    ASSERT_EQ(Read("GRID    4               2.5             1.0\nGRID,5,,,-1.5,\n"), "");
    EXPECT_EQ(grid.points.at(4).x, 2.5);
    EXPECT_EQ(grid.points.at(4).y, 0.0);
    EXPECT_EQ(grid.points.at(4).z, 1.0);
    EXPECT_EQ(grid.points.at(5).x, 0.0);
    EXPECT_EQ(grid.points.at(5).y, -1.5);
    EXPECT_EQ(grid.points.at(5).z, 0.0);
}

// gmsh's free-field bulk data (Mesh.BdfFieldFormat = 0): fields between commas, continuations
// on lines that start with a marker.
TEST_F(BDFRead, FreeFieldCards)
{
    ASSERT_EQ(Read("$ Created by Gmsh\n"
                   "GRID,1,0,0.00E+00,-2.5-1,4.000000\n"
                   "GRID, 2 ,0, 1.5 , 2.5,3.5\n"
                   "GRID*,3,0,1.25,2.25\n"
                   "*,3.25\n"
                   "CTETRA,1,7,611,1025,1043,1056,1062,1063,+E1\n"
                   "+E1,1064,1065,1067,1066\n"
                   "CTETRA,2,8,1,2,+\n"
                   "+,3,4\n"
                   "CTETRA,3,9,5,6\n"
                   "GRID,4,0,1.0,1.0,1.0\n"
                   "CTETRA,4,9,1,2,3,4,+\n"
                   "        11      12\n"
                   "GRIDB,9,1,2,3\n"
                   "PSOLID,1,1\n"
                   "grid,5,0,1,1,1\n"
                   "ENDDATA\n"),
              "");
    ASSERT_EQ(grid.points.size(), 4u);
    EXPECT_EQ(grid.points.at(1).y, -0.25);
    EXPECT_EQ(grid.points.at(1).z, 4.0);
    EXPECT_EQ(grid.points.at(2).x, 1.5);
    EXPECT_EQ(grid.points.at(2).z, 3.5);
    EXPECT_EQ(grid.points.at(3).x, 1.25);
    EXPECT_EQ(grid.points.at(3).y, 2.25);
    EXPECT_EQ(grid.points.at(3).z, 3.25);
    EXPECT_EQ(grid.points.at(4).x, 1.0);
    ASSERT_EQ(grid.tetras.size(), 4u);
    EXPECT_EQ(grid.tetras.at(1).property, 7);
    EXPECT_EQ(grid.tetras.at(1).nodes, (std::array<int32_t, 4>{611, 1025, 1043, 1056}));
    EXPECT_EQ(grid.tetras.at(2).property, 8);
    EXPECT_EQ(grid.tetras.at(2).nodes, (std::array<int32_t, 4>{1, 2, 3, 4}));
    // A card cut short reads blanks, and the next card is still read.
    EXPECT_EQ(grid.tetras.at(3).nodes, (std::array<int32_t, 4>{5, 6, 0, 0}));
    EXPECT_EQ(grid.tetras.at(4).nodes, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(grid.tetras.at(2).line, 8);
    EXPECT_EQ(grid.tetras.at(4).line, 12);
    EXPECT_EQ(Read("GRID,1,0,0,0,0\nCTETRA*,1,1,1,1,1,1\n"), "CTETRA* is not supported");
}

// Nastran's small fields hold ids of up to 8 digits; each field ends at its 8th column.
TEST_F(BDFRead, EightDigitIdsInSmallFields)
{
    ASSERT_EQ(Read(Card({"GRID", "12345678", "0", "1.0", "2.0", "3.0"})
                   + Card({"GRID", "10000001", "0", "12345678", "-1.0", "0.5"})
                   + Card({"CTETRA", "20000001", "1", "10000001", "12345678", "10000001", "12345678"})),
              "");
    ASSERT_EQ(grid.points.size(), 2u);
    EXPECT_EQ(grid.points.at(12345678).x, 1.0);
    EXPECT_EQ(grid.points.at(10000001).x, 12345678.0);
    EXPECT_EQ(grid.points.at(10000001).y, -1.0);
    ASSERT_EQ(grid.tetras.size(), 1u);
    EXPECT_EQ(grid.tetras.at(20000001).property, 1);
    EXPECT_EQ(grid.tetras.at(20000001).nodes, (std::array<int32_t, 4>{10000001, 12345678, 10000001, 12345678}));
    EXPECT_NO_THROW(grid.CheckReferences());
}

}  // namespace
