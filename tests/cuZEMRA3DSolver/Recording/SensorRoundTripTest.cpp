#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "Matio.h"
#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "cuZEMRA3DReader/Results/Results.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

bool SameBits(double a, double b)
{
    // NaN reads back as some NaN; everything else bit for bit (the sign of zero included).
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::unique_ptr<Results> ReadBack(const std::string& path)
{
    ResultsReader reader(path);
    return std::unique_ptr<Results>(reader.Execute());
}

}  // namespace

// Every combination of format, notation and precision: the values written are the values read.
TEST(SensorRoundTrip, WrittenFilesReadBackExactly)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-320, 308);
    const double special[] = {0.0,
                              -0.0,
                              1.5,
                              0.1,
                              1e-6,
                              12345678,
                              3e10,
                              -1e300,
                              4.9406564584124654e-324,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};

    TempDir dir;
    for (int format : {0, 1})
        for (int notation : {0, 1})
            for (bool precision : {true, false}) {
                std::string base = "s";
                base += std::to_string(format);
                base += std::to_string(notation);
                base += std::to_string(precision);
                base += format ? ".mat" : ".txt";
                const std::string name = dir / base;
                SCOPED_TRACE(name);
                FileProperties file;
                file.name = name;
                file.format = format;
                file.notation = notation;
                SensorRuntime sensor(precision, 0, file, "mwvu");
                const int rows = 600;
                for (int r = 0; r < rows; ++r) {
                    double d[4];
                    for (double& v : d)
                        v = r < static_cast<int>(std::size(special))
                                ? special[r]
                                : std::ldexp(mantissa(random), exponent(random) * 3);
                    d[1] = mantissa(random) * std::pow(10.0, exponent(random));
                    const float f[4] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                                        static_cast<float>(d[3])};
                    sensor.Record(precision ? static_cast<const void*>(d) : f);
                }
                SolverState state;
                state.Reset();
                sensor.Save(state);

                const auto results = ReadBack(name);
                ASSERT_EQ(results->RowCount(), static_cast<unsigned>(rows));
                ASSERT_EQ(results->ValuesColCount(), 4u);
                EXPECT_EQ(results->IndicesColCount(), 0u);
                for (unsigned r = 0; r < static_cast<unsigned>(rows); ++r)
                    for (unsigned c = 0; c < 4; ++c) {
                        const double written = SensorBuffer::ValueAt(sensor.Data(), r * 4 + c, precision);
                        ASSERT_TRUE(SameBits(results->ExValueGet(c, r), written))
                            << "row " << r << " column " << c << ": " << written << " read as "
                            << results->ExValueGet(c, r);
                    }
            }
}

// MAT files of another writer (libmatio) read through the results reader.
TEST(SensorRoundTrip, MatioWrittenFileReads)
{
    TempDir dir;
    const std::string path = dir / "matio.mat";
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(mat, nullptr);
    double values[3 * 2] = {1, 2, 3, -0.5, -1.5, 1e-300};
    std::size_t dims[2] = {3, 2};
    matvar_t* var = Mat_VarCreate("sensor_01", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values, 0);
    ASSERT_NE(var, nullptr);
    ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(var);
    Mat_Close(mat);

    const auto results = ReadBack(path);
    ASSERT_EQ(results->RowCount(), 3u);
    ASSERT_EQ(results->ValuesColCount(), 2u);
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned r = 0; r < 3; ++r)
            EXPECT_EQ(results->ExValueGet(c, r), values[c * 3 + r]);
}
