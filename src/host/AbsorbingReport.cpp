#include "host/AbsorbingReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"

namespace {

constexpr double Pi = 3.141592653589793;

// The antisymmetric Rayleigh-Lamb function at phase velocity c, real on both sides of the bulk
// velocities: (q^2 - k^2)^2 sin(ph)/p cos(qh) + 4 k^2 q^2 cos(ph) sin(qh)/q, h the half thickness.
double Antisymmetric(double c, double w, double h, double cL, double cT)
{
    const double k = w / c, p2 = (w / cL) * (w / cL) - k * k, q2 = (w / cT) * (w / cT) - k * k;
    const auto sinOver = [h](double x2) {
        if (x2 > 0)
            return std::sin(std::sqrt(x2) * h) / std::sqrt(x2);
        if (x2 < 0)
            return std::sinh(std::sqrt(-x2) * h) / std::sqrt(-x2);
        return h;
    };
    const auto cosOf = [h](double x2) {
        return x2 > 0 ? std::cos(std::sqrt(x2) * h) : x2 < 0 ? std::cosh(std::sqrt(-x2) * h) : 1.0;
    };
    const double a = (q2 - k * k) * (q2 - k * k);
    return a * sinOver(p2) * cosOf(q2) + 4 * k * k * q2 * cosOf(p2) * sinOver(q2);
}

// Measured with validation/absorbing_layer.py for the default strength, stiffness and profile:
// the largest of A0 and S0 at 100, 250 and 500 kHz, normal incidence, per width in wavelengths
// (README, Absorbing layers).
struct Measured {
    double wavelengths, reflection;
};
constexpr Measured Widths[] = {{0.5, 0.191}, {1.0, 0.060}, {1.5, 0.0128}, {2.0, 0.0058}, {3.0, 0.0046}};

}  // namespace

double AbsorbingReport::A0PhaseVelocity(double f, double thickness, double cL, double cT)
{
    if (!(f > 0 && thickness > 0 && cT > 0 && cL > cT))
        return 0.0;
    const double w = 2 * Pi * f, h = thickness / 2;
    // The slowest root below cT: scanned upwards, then halved down.
    const int steps = 4000;
    double low = cT * 1e-4, fLow = Antisymmetric(low, w, h, cL, cT);
    for (int i = 1; i <= steps; ++i) {
        const double high = cT * (1e-4 + (0.9999 - 1e-4) * i / steps), fHigh = Antisymmetric(high, w, h, cL, cT);
        if (std::isfinite(fLow) && std::isfinite(fHigh) && (fLow < 0) != (fHigh < 0)) {
            double a = low, b = high, fa = fLow;
            for (int k = 0; k < 80; ++k) {
                const double m = 0.5 * (a + b), fm = Antisymmetric(m, w, h, cL, cT);
                if ((fm < 0) == (fa < 0)) {
                    a = m;
                    fa = fm;
                } else {
                    b = m;
                }
            }
            return 0.5 * (a + b);
        }
        low = high;
        fLow = fHigh;
    }
    return 0.0;
}

double AbsorbingReport::ExpectedReflection(double wavelengths)
{
    constexpr int n = sizeof Widths / sizeof Widths[0];
    if (!(wavelengths >= Widths[0].wavelengths))
        return 0.0;
    if (wavelengths >= Widths[n - 1].wavelengths)
        return Widths[n - 1].reflection;
    for (int i = 0; i + 1 < n; ++i)
        if (wavelengths <= Widths[i + 1].wavelengths) {
            // Linear in the logarithm of the reflection.
            const double t =
                (wavelengths - Widths[i].wavelengths) / (Widths[i + 1].wavelengths - Widths[i].wavelengths);
            return std::exp(std::log(Widths[i].reflection) * (1 - t) + std::log(Widths[i + 1].reflection) * t);
        }
    return 0.0;
}

AbsorbingReport::AbsorbingReport(const Model& model)
{
    const Absorbing& a = model.absorbing;
    if (!a.Defined())
        return;
    defined = true;
    char list[64];
    Absorbing::FaceList(a.faces, list, sizeof list);
    faces = list;
    width = a.width;
    cellSize = model.cellSize;
    frequency = Absorbing::DesignFrequency(model);
    defaults = a.strength == Absorbing::DefaultStrength && a.stiffness == Absorbing::DefaultStiffness
               && a.profile == Absorbing::DefaultProfile;
    const Bounds& b = model.bounds;
    thickness = model.cellSize
                * std::min({double(b.maxX) - b.minX + 1, double(b.maxY) - b.minY + 1, double(b.maxZ) - b.minZ + 1});
    // The slowest shear velocity among the materials with fixed velocities.
    double cL = 0, cT = 0;
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& m = model.materials[p];
        if (m.temperatureDependent || !(m.transverseVelocity > 0))
            continue;
        if (cT == 0 || m.transverseVelocity < cT) {
            cT = m.transverseVelocity;
            cL = m.longitudinalVelocity;
            material = m.name;
        }
    }
    const double c = A0PhaseVelocity(frequency, thickness, cL, cT);
    wavelength = c > 0 ? c / frequency : 0.0;
}

std::string AbsorbingReport::Summary() const
{
    std::string text = faces + ", " + std::to_string(width) + " cells (" + NumberText::Of(width * cellSize) + " mm)";
    if (!(frequency > 0))
        return text + "; no design frequency (give the section a Frequency)";
    text += ", design frequency " + NumberText::Of(frequency / 1000) + " kHz";
    if (!(wavelength > 0))
        return text;
    const double wavelengths = width * cellSize / wavelength;
    char figures[160];
    std::snprintf(figures, sizeof figures, "; %.2f wavelengths of A0 (%s mm in a %s mm plate of %s)", wavelengths,
                  NumberText::Of(wavelength).c_str(), NumberText::Of(thickness).c_str(), material.c_str());
    text += figures;
    const double r = ExpectedReflection(wavelengths);
    if (!defaults)
        text += "; expected reflection not known for this strength, stiffness and profile";
    else if (r > 0) {
        std::snprintf(figures, sizeof figures, "; expected reflection about %.2g %% (normal incidence)", 100 * r);
        text += figures;
    } else
        text += "; expected reflection above 19 % (measured from half a wavelength on)";
    return text;
}

std::vector<std::string> AbsorbingReport::Warnings() const
{
    std::vector<std::string> lines;
    if (defined && wavelength > 0 && width * cellSize < 1.5 * wavelength)
        lines.push_back("the absorbing layer is " + NumberText::Of(width * cellSize / wavelength)
                        + " wavelengths of A0 wide; 1.5 or more keep its reflection near 1 %");
    return lines;
}
