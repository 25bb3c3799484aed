#pragma once
#include <string>
#include <vector>

class Model;

// What `zemra3d check` says of an ABSORBING section: its faces and width, the width in
// wavelengths of the slowest guided wave at the design frequency (A0 of a plate as thick as the
// model's thinnest extent, of its slowest material), and the reflection to expect for that width.
class AbsorbingReport {
public:
    explicit AbsorbingReport(const Model& model);

    bool Defined() const { return defined; }
    std::string Summary() const;
    std::vector<std::string> Warnings() const;

    // Phase velocity of A0 at f (Hz) in a plate of `thickness` (mm) with velocities cL, cT (mm/s);
    // 0 when the Rayleigh-Lamb relation gives no root.
    static double A0PhaseVelocity(double f, double thickness, double cL, double cT);
    // The reflection (amplitude, 0..1) measured for a layer of the default setting `wavelengths`
    // wide; 0 outside the measured widths.
    static double ExpectedReflection(double wavelengths);

private:
    bool defined = false;
    std::string faces;
    int width = 0;
    double cellSize = 0, frequency = 0, thickness = 0, wavelength = 0;
    std::string material;
    bool defaults = true;
};
