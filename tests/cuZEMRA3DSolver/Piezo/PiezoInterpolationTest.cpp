#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"

namespace {

struct P {
    int16_t x, y;
    uint16_t t;  // table id for x; 0 marks an interpolated point; y and z tables are t+100, t+200
};

PiezoInterpolation Built(int32_t id, const std::vector<P>& pts)
{
    PiezoInterpolation pi(id);
    for (const P& p : pts)
        pi.AddPoint(p.x, p.y, p.t, p.t ? uint16_t(p.t + 100) : 0, p.t ? uint16_t(p.t + 200) : 0);
    pi.Build();
    return pi;
}

const PiezoInterpolation::Point& PointAt(const PiezoInterpolation& pi, int16_t x, int16_t y)
{
    return pi.Points().at(PiezoInterpolation::Key(x, y));
}

void ExpectSlot(const PiezoInterpolation::Point& p, int slot, uint16_t t)
{
    EXPECT_EQ(p.slots[slot][0], t) << "slot " << slot;
    EXPECT_EQ(p.slots[slot][1], t + 100) << "slot " << slot;
    EXPECT_EQ(p.slots[slot][2], t + 200) << "slot " << slot;
}

Exception Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no Exception thrown";
    return Exception("", 0, -1, "none");
}

// Fills piezo records the way the section reader does.
struct PiezoFiller : ReaderCore {
    using ReaderCore::AddPiezoPoint;
};

// Value a point receives for samples s (slot order) and amplitude a.
double Value(const PiezoInterpolation::Point& p, std::vector<double> s, double a)
{
    s.resize(4, 0.0);
    return PiezoInterpolation::Combine<double>(p.mode, s.data(), p.c, a);
}

}  // namespace

TEST(PiezoInterpolation, PointBetweenTwoInItsRowIsInterpolatedAlongX)
{
    struct Case {
        int16_t right;
        double c0;
        double value;  // left sample 3, right sample 6, amplitude 1
    };
    // The weight of the second source is c0: at X = 1 between 0 and 3 the point takes one third
    // of the X = 0 sample and two thirds of the X = 3 sample.
    for (const Case& c : {Case{2, 0.5, 4.5}, Case{3, 2.0 / 3.0, 5.0}}) {
        const auto pi = Built(1, {{0, 0, 11}, {c.right, 0, 12}, {1, 0, 0}});
        const auto& p = PointAt(pi, 1, 0);
        EXPECT_EQ(p.mode, PiezoInterpolation::AlongX);
        ExpectSlot(p, 0, 11);
        ExpectSlot(p, 1, 12);
        EXPECT_DOUBLE_EQ(p.c[0], c.c0);
        EXPECT_NEAR(Value(p, {3.0, 6.0}, 1.0), c.value, 1e-12);
        // Source points keep their own tables in slot 0 and drive them unweighted.
        const auto& src = PointAt(pi, 0, 0);
        EXPECT_EQ(src.mode, PiezoInterpolation::Own);
        ExpectSlot(src, 0, 11);
        EXPECT_EQ(src.slots[1][0], 0);
        EXPECT_DOUBLE_EQ(Value(src, {3.0}, 2.0), 6.0);
    }
}

TEST(PiezoInterpolation, PointInAColumnIsInterpolatedAlongY)
{
    const auto pi = Built(1, {{0, 0, 21}, {0, 1, 0}, {0, 4, 22}});
    EXPECT_EQ(pi.CountX(), 1);
    EXPECT_EQ(pi.CountY(), 3);
    const auto& p = PointAt(pi, 0, 1);
    EXPECT_EQ(p.mode, PiezoInterpolation::AlongY);
    ExpectSlot(p, 0, 21);
    ExpectSlot(p, 1, 22);
    EXPECT_DOUBLE_EQ(p.c[0], 0.75);
    // A quarter of the Y = 0 sample (4) and three quarters of the Y = 4 sample (8).
    EXPECT_DOUBLE_EQ(Value(p, {4.0, 8.0}, 1.0), 7.0);
}

TEST(PiezoInterpolation, IsolatedPointIsInterpolatedFromTheFourCornersOfARectangle)
{
    // X values 0, 2, 5; Y values 0, 1, 2; the pending point (2, 1) is alone in its row and column.
    const auto pi = Built(1, {{0, 0, 31}, {5, 0, 32}, {0, 2, 33}, {5, 2, 34}, {2, 1, 0}});
    const auto& p = PointAt(pi, 2, 1);
    EXPECT_EQ(p.mode, PiezoInterpolation::FourPoints);
    ExpectSlot(p, 0, 31);  // lower left
    ExpectSlot(p, 1, 32);  // lower right
    ExpectSlot(p, 2, 33);  // upper left
    ExpectSlot(p, 3, 34);  // upper right
    EXPECT_DOUBLE_EQ(p.c[0], 0.6);
    EXPECT_DOUBLE_EQ(p.c[1], 0.5);
    EXPECT_DOUBLE_EQ(p.c[2], 0.5);
    EXPECT_DOUBLE_EQ(p.c[3], 0.6);
    // 1/4 [ ((3-1)0.6+1) + ((2-1)0.5+1) + ((4-3)0.5+3) + ((4-2)0.6+2) ] * 2 = 1/4 * 10.4 * 2
    EXPECT_NEAR(Value(p, {1.0, 2.0, 3.0, 4.0}, 2.0), 5.2, 1e-12);
}

TEST(PiezoInterpolation, FourPointSearchTakesTheNearestLeftColumnFirst)
{
    // Two rectangles enclose (3, 1): columns {0, 4} and {2, 4}; the search walks left columns
    // from the point outwards, so the one with X = 2 wins.
    const auto pi = Built(1, {{0, 0, 1}, {0, 2, 2}, {2, 0, 3}, {2, 2, 4}, {4, 0, 5}, {4, 2, 6}, {3, 1, 0}});
    const auto& p = PointAt(pi, 3, 1);
    ASSERT_EQ(p.mode, PiezoInterpolation::FourPoints);
    ExpectSlot(p, 0, 3);
    ExpectSlot(p, 1, 5);
    ExpectSlot(p, 2, 4);
    ExpectSlot(p, 3, 6);
    EXPECT_DOUBLE_EQ(p.c[0], 0.5);
}

TEST(PiezoInterpolation, InterpolatedPointsNeverServeAsSources)
{
    const auto pi = Built(1, {{0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {3, 0, 2}});
    for (int16_t x : {1, 2}) {
        const auto& p = PointAt(pi, x, 0);
        EXPECT_EQ(p.mode, PiezoInterpolation::AlongX);
        ExpectSlot(p, 0, 1);
        ExpectSlot(p, 1, 2);
        EXPECT_DOUBLE_EQ(p.c[0], (3.0 - x) / 3.0);
    }
}

TEST(PiezoInterpolation, AlongXIsPreferredOverAlongY)
{
    // (1, 1) has sources on both sides in its row and in its column.
    const auto pi = Built(1, {{0, 1, 1}, {2, 1, 2}, {1, 0, 3}, {1, 3, 4}, {1, 1, 0}});
    const auto& p = PointAt(pi, 1, 1);
    EXPECT_EQ(p.mode, PiezoInterpolation::AlongX);
    ExpectSlot(p, 0, 1);
    ExpectSlot(p, 1, 2);
}

TEST(PiezoInterpolation, PointWithoutSourcesReportsItsColumnAndRow)
{
    // (5, 20) is column 2, row 1: nothing to its right, nothing above it, no rectangle.
    const Exception e = Thrown([] { Built(7, {{-5, 10, 1}, {0, 10, 2}, {5, 10, 3}, {-5, 20, 4}, {5, 20, 0}}); });
    EXPECT_EQ(e.code(), 22);
    EXPECT_STREQ(e.what(), "Unable to interpolate piezo #7 point (2, 1).");
}

TEST(PiezoInterpolation, RepeatedPositionIsRefused)
{
    PiezoInterpolation pi(1);
    pi.AddPoint(1, 2, 5, 5, 5);
    const Exception e = Thrown([&] { pi.AddPoint(1, 2, 0, 0, 0); });
    EXPECT_EQ(e.code(), 12);
    EXPECT_STREQ(e.what(), "Out of memory.");
    EXPECT_EQ(pi.Points().size(), 1u);
}

TEST(PiezoInterpolation, PointsAreOrderedByUnsignedKey)
{
    // Key x + 65536 y: a negative x wraps high, so (-1, 0) comes after (0, 1).
    EXPECT_EQ(PiezoInterpolation::Key(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PiezoInterpolation::Key(2, 1), 65538u);
    EXPECT_EQ(PiezoInterpolation::Key(-1, 2), 131071u);
    const auto pi = Built(1, {{-1, 0, 1}, {0, 1, 2}, {0, 0, 3}, {-1, 1, 4}});
    std::vector<std::pair<int, int>> order;
    for (const auto& [key, p] : pi.Points())
        order.emplace_back(p.x, p.y);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {-1, 1}, {0, 1}, {-1, 0}}));
    EXPECT_EQ(pi.XValues(), (std::vector<int16_t>{-1, 0}));
    EXPECT_EQ(pi.YValues(), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(pi.At(0, 1)->slots[0][0], 4);  // column of X = -1, row of Y = 1
    EXPECT_EQ(pi.At(1, 0)->slots[0][0], 3);
}

// Keys at the corners of the coordinate range, values worked out by hand modulo 2^32. They are
// computed at compile time, where a signed overflow on the way is an error, and again at run time.
TEST(PiezoInterpolation, KeysAtTheCoordinateExtremes)
{
    struct Case {
        int16_t x, y;
        uint32_t key;
    };
    constexpr Case cases[] = {
        {-1, -32768, 0x7FFFFFFFu},    {-32768, -32768, 0x7FFF8000u}, {0, -32768, 0x80000000u},
        {32767, -32768, 0x80007FFFu}, {32767, 32767, 0x7FFF7FFFu},   {-32768, 32767, 0x7FFE8000u},
        {-32768, 0, 0xFFFF8000u},     {32767, -1, 0xFFFF7FFFu},      {-1, -1, 0xFFFEFFFFu},
    };
    constexpr uint32_t atCompileTime[] = {
        PiezoInterpolation::Key(cases[0].x, cases[0].y), PiezoInterpolation::Key(cases[1].x, cases[1].y),
        PiezoInterpolation::Key(cases[2].x, cases[2].y), PiezoInterpolation::Key(cases[3].x, cases[3].y),
        PiezoInterpolation::Key(cases[4].x, cases[4].y), PiezoInterpolation::Key(cases[5].x, cases[5].y),
        PiezoInterpolation::Key(cases[6].x, cases[6].y), PiezoInterpolation::Key(cases[7].x, cases[7].y),
        PiezoInterpolation::Key(cases[8].x, cases[8].y),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        volatile int16_t x = cases[i].x, y = cases[i].y;
        EXPECT_EQ(PiezoInterpolation::Key(x, y), cases[i].key) << cases[i].x << ", " << cases[i].y;
        EXPECT_EQ(atCompileTime[i], cases[i].key) << cases[i].x << ", " << cases[i].y;
    }
}

TEST(PiezoInterpolation, PlaceAddsInPlaneCoordinatesToTheAxesOfThePatch)
{
    struct Case {
        PiezoInterpolation::Normal normal;
        int32_t x, y, z;
    };
    // In-plane point (2, -1) of a patch based at (10, 5, 3).
    for (const Case& c : {Case{PiezoInterpolation::Normal::Z, 12, 4, 3}, Case{PiezoInterpolation::Normal::Y, 12, 5, 2},
                          Case{PiezoInterpolation::Normal::X, 10, 7, 2}}) {
        auto pi = Built(1, {{2, -1, 9}});
        const auto& p = PointAt(pi, 2, -1);
        EXPECT_EQ(p.gridIndex, -1);
        EXPECT_EQ(p.partWord, PiezoInterpolation::NoPart);
        pi.Place(20, 10, 8, 1, 2, 3, 10, 5, 3, c.normal);
        EXPECT_EQ(p.cellX, c.x);
        EXPECT_EQ(p.cellY, c.y);
        EXPECT_EQ(p.cellZ, c.z);
        EXPECT_EQ(p.gridIndex, ((c.z + 3) * 10 + (c.y + 2)) * 20 + (c.x + 1));
    }
    EXPECT_EQ(PiezoInterpolation::NormalOf(0, 0), PiezoInterpolation::Normal::Z);
    EXPECT_EQ(PiezoInterpolation::NormalOf(0, 1), PiezoInterpolation::Normal::Y);
    EXPECT_EQ(PiezoInterpolation::NormalOf(1, 0), PiezoInterpolation::Normal::X);
}

TEST(PiezoInterpolation, FindPartsTakesThePartWordOrRefusesPointsInNoPart)
{
    // 4 x 3 x 2 grid, no offsets; part 0 holds z = 0, part 1 z = 1, and (3, 2, 1) is unclaimed.
    std::vector<uint16_t> partMap(24);
    for (int i = 0; i < 24; ++i)
        partMap[i] = i < 12 ? 0xFF00 : 0xFF01;
    partMap[4 * 3 + 4 * 2 + 3] = 0xFFFF;
    partMap[4 * 3 + 1] = 0x0001;  // (1, 0, 1) shared with part 0

    auto pi = Built(3, {{0, 0, 1}, {1, 0, 2}});
    pi.Place(4, 3, 2, 0, 0, 0, 0, 0, 0, PiezoInterpolation::Normal::Y);  // cells (0,0,0), (1,0,0)
    pi.FindParts(partMap.data(), 24);
    EXPECT_EQ(PointAt(pi, 0, 0).partWord, 0xFF00);
    pi.Place(4, 3, 2, 0, 0, 0, 0, 0, 1, PiezoInterpolation::Normal::Z);  // cells (0,0,1), (1,0,1)
    pi.FindParts(partMap.data(), 24);
    EXPECT_EQ(PointAt(pi, 0, 0).partWord, 0xFF01);
    EXPECT_EQ(PointAt(pi, 1, 0).partWord, 0x0001);

    struct Case {
        int32_t bx, by, bz;
        const char* text;
    };
    // Unclaimed cell; beyond x (its linear index would alias the next row); below z.
    for (const Case& c : {Case{2, 2, 1, "Piezo #3 base point is outside of the model (3, 2, 1)."},
                          Case{3, 0, 0, "Piezo #3 base point is outside of the model (4, 0, 0)."},
                          Case{0, 0, -1, "Piezo #3 base point is outside of the model (0, 0, -1)."}}) {
        pi.Place(4, 3, 2, 0, 0, 0, c.bx, c.by, c.bz, PiezoInterpolation::Normal::Z);
        const Exception e = Thrown([&] { pi.FindParts(partMap.data(), 24); });
        EXPECT_EQ(e.code(), 33);
        EXPECT_STREQ(e.what(), c.text);
    }
}

TEST(PiezoInterpolation, PreparedFromAPiezoOfTheModel)
{
    Piezo piezo;
    piezo.id = 9;
    PiezoFiller::AddPiezoPoint(piezo.data, 1, -2, 4, 5, 6);
    PiezoFiller::AddPiezoPoint(piezo.data, -1, -2, 1, 2, 3);
    PiezoFiller::AddPiezoPoint(piezo.data, 0, -2, 0, 0, 0);
    const auto pi = PiezoInterpolation::Prepare(piezo);
    EXPECT_EQ(pi->Id(), 9);
    ASSERT_EQ(pi->Points().size(), 3u);
    const auto& p = PointAt(*pi, 0, -2);
    EXPECT_EQ(p.mode, PiezoInterpolation::AlongX);
    EXPECT_EQ(p.slots[0][0], 1);
    EXPECT_EQ(p.slots[0][2], 3);
    EXPECT_EQ(p.slots[1][1], 5);
    EXPECT_DOUBLE_EQ(p.c[0], 0.5);
    EXPECT_EQ(PointAt(*pi, 1, -2).slots[0][2], 6);
}
