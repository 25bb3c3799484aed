// The S0 Lamb wave of a thin aluminium plate, run through the loaded library from an analysis file,
// against the Rayleigh-Lamb dispersion relation.
//
// Guided waves feel what loads the plate's faces, which bulk-wave checks cannot: every empty grid
// position carries the built-in air, so a material given in a unit that makes that air heavy (kg/mm^3
// instead of g/mm^3) slows the wave here while a point force inside a block does not notice.
//
// The model is a plane-strain slice of an infinite plate: a strip 1 mm thick (4 cells of 0.25 mm),
// one cell wide and 120 mm long, whose every node has its v displacement held at 0 by an absolute
// actuator (so the strip behaves like a plate that is uniform across its width, not like a narrow
// bar). A u force over the whole end face sends a 3-cycle 200 kHz burst along it; that symmetric
// push excites S0 only, and at a frequency-thickness of 0.2 MHz mm S0 is nearly non-dispersive.
// Two mid-plane sensors 30 mm apart compare the phase of the 200 kHz component of their whole
// traces, which for a single mode is k * distance, exact at that frequency whatever the burst's
// shape. The traces end before the reflection from the far end arrives. A run takes well under a
// second.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InterfaceLibrary.h"

namespace {

constexpr double CL = 6.32e6, CT = 3.13e6;  // mm/s
constexpr double Dx = 0.25;                 // mm
constexpr double Dt = 0.025;                // us
constexpr double Frequency = 200.0;         // kHz
constexpr int Cycles = 3;
constexpr int Length = 480, Thickness = 4;  // cells
constexpr int Sensor1 = 40, Sensor2 = 160;  // x of the two sensors, cells
constexpr int Steps = 1100;                 // 27.5 us

// S0 of a free plate of thickness h (mm) at frequency f (Hz): the root of the symmetric
// Rayleigh-Lamb relation (q^2 - k^2)^2 sin(q h/2) cosh(P h/2) = 4 k^2 P q cos(q h/2) sinh(P h/2),
// P^2 = k^2 - w^2/cL^2 (the S0 root lies between cT and cL, so P is real), q^2 = w^2/cT^2 - k^2.
double RayleighLambS0(double h, double f)
{
    const double w = 2 * M_PI * f;
    const auto residual = [&](double c) {
        const double k = w / c;
        const double P = std::sqrt(k * k - w * w / (CL * CL));
        const double q = std::sqrt(w * w / (CT * CT) - k * k);
        const double d = h / 2;
        return (q * q - k * k) * (q * q - k * k) * std::sin(q * d) * std::cosh(P * d)
               - 4 * k * k * P * q * std::cos(q * d) * std::sinh(P * d);
    };
    // The plate velocity 2 cT sqrt(1 - cT^2/cL^2) is the low-frequency limit; the root lies a little below.
    double lo = 0.8 * 2 * CT * std::sqrt(1 - CT * CT / (CL * CL)),
           hi = 1.0001 * 2 * CT * std::sqrt(1 - CT * CT / (CL * CL));
    const double rlo = residual(lo);
    EXPECT_LT(rlo * residual(hi), 0) << "the S0 root is not bracketed";
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((residual(mid) < 0) == (rlo < 0))
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

std::string Analysis(double density)
{
    std::ostringstream a;
    a << "ANALYSIS\n  cellsize " << Dx << "\n  timestep " << Dt << "\nEND\n";
    a << "MATERIALS\n  1 0 \"aluminium\" " << density << " " << CL << " " << CT << "\nEND\n";
    a << "CUBES\n  count " << Length * Thickness << "\n  format 0\n  data\n";
    for (int z = 0; z < Thickness; ++z)
        for (int x = 0; x < Length; ++x)
            a << x << ' ' << 0 << ' ' << z << " 1\n";
    a << "  end\nEND\n";
    // All zeros, as long as the run: the v clamp.
    a << "TABLE\n  id 1\n  count " << Steps << "\n  data\n";
    for (int i = 0; i < Steps; ++i)
        a << "0\n";
    a << "  end\nEND\n";
    // Cube (x, y, z) has its corner of largest coordinates at node (x, y, z): the nodes of the strip
    // run from -1 to the cube count - 1 along each axis.
    for (int z = -1; z < Thickness; ++z)
        for (int y = -1; y <= 0; ++y) {
            a << "ACTUATOR\n  shape point\n  position -1 " << y << ' ' << z
              << "\n  input definition\n  method force\n  direction u\n  type continuouswave\n  waveform sine\n"
                 "  envelope hannwindow\n  frequency "
              << Frequency << "\n  duration " << Cycles * 1000.0 / Frequency << "\n  phase 0\nEND\n";
            for (int x = -1; x < Length; ++x)
                a << "ACTUATOR shape point position " << x << ' ' << y << ' ' << z
                  << " input wave table 1 method absolute direction v amplitude 0 END\n";
        }
    for (const int x : {Sensor1, Sensor2})
        a << "SENSOR\n  id " << (x == Sensor1 ? 1 : 2) << "\n  shape point\n  position " << x << " 0 "
          << Thickness / 2 - 1 << "\n  output u\n  filename \"s" << x << ".txt\"\nEND\n";
    return a.str();
}

std::vector<double> Trace(const InterfaceLibrary& lib, int sensor)
{
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    const auto* values = static_cast<const double*>(lib.GetSensorData(sensor, &isDouble, &columns, &rows));
    EXPECT_TRUE(isDouble);
    EXPECT_EQ(columns, 1u);
    if (!values || rows <= 0)
        return {};
    return std::vector<double>(values, values + rows);
}

// The Fourier component of a trace sampled every `dt` seconds at frequency f.
std::complex<double> Component(const std::vector<double>& u, double dt, double f)
{
    std::complex<double> sum = 0;
    for (size_t n = 0; n < u.size(); ++n)
        sum += u[n] * std::polar(1.0, -2 * M_PI * f * dt * double(n));
    return sum;
}

// Time of the largest |u|, seconds.
double PeakTime(const std::vector<double>& u, double dt)
{
    size_t best = 0;
    for (size_t n = 0; n < u.size(); ++n)
        if (std::abs(u[n]) > std::abs(u[best]))
            best = n;
    return double(best) * dt;
}

// Phase velocity (mm/s) between the two sensors of the strip whose aluminium has this density.
double MeasuredS0Velocity(double density)
{
    const auto dir = std::filesystem::temp_directory_path() / ("zemra_s0_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "s0.txt";
    std::ofstream(file) << Analysis(density);

    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.ChooseSolver(1, 1, 0, 0);
    lib.LoadAnalysis(true, 0, file.string().c_str());
    EXPECT_EQ(lib.GetLastError(), 0) << lib.Message();
    EXPECT_EQ(lib.Iterate(Steps), Steps);
    const std::vector<double> near = Trace(lib, 1), far = Trace(lib, 2);
    lib.CleanUp();
    std::filesystem::remove_all(dir);
    if (near.size() != size_t(Steps) || far.size() != size_t(Steps))
        return 0;

    const double dt = Dt * 1e-6, f = Frequency * 1e3, w = 2 * M_PI * f;
    const double distance = (Sensor2 - Sensor1) * Dx;
    // arg(near) - arg(far) = k * distance modulo 2 pi; the burst's travel time picks the turn.
    double phase = std::arg(Component(near, dt, f) / Component(far, dt, f));
    const double delay = PeakTime(far, dt) - PeakTime(near, dt);
    phase += 2 * M_PI * std::round((w * delay - phase) / (2 * M_PI));
    return w * distance / phase;
}

}  // namespace

TEST(GuidedWave, S0InAThinAluminiumPlateMatchesRayleighLamb)
{
    const double expected = RayleighLambS0(Thickness * Dx, Frequency * 1e3);
    // Nearly the plate velocity 5438 m/s at this frequency-thickness.
    EXPECT_NEAR(expected, 5.438e6, 0.005 * 5.438e6);
    const double measured = MeasuredS0Velocity(2.7e-3);  // g/mm^3
    RecordProperty("measured_mm_per_s", std::to_string(measured));
    RecordProperty("rayleigh_lamb_mm_per_s", std::to_string(expected));
    EXPECT_NEAR(measured / expected, 1.0, 0.02) << "measured " << measured << " mm/s, Rayleigh-Lamb " << expected;
}

// The same slice with the density written in kg/mm^3: the built-in air is then 45 % as dense as the
// plate and drags the wave far outside the tolerance above, so the comparison can tell.
TEST(GuidedWave, S0ShowsAirThatIsHeavyNextToThePlate)
{
    const double expected = RayleighLambS0(Thickness * Dx, Frequency * 1e3);
    const double measured = MeasuredS0Velocity(2.7e-6);
    RecordProperty("measured_mm_per_s", std::to_string(measured));
    EXPECT_GT(std::abs(measured / expected - 1.0), 0.05) << "measured " << measured << " mm/s";
}
