#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;
class Table;

// The ABSORBING section: a layer along faces of the model's bounding box in which waves are
// damped on their way out. Absent (no faces) unless the file has the section.
struct READER_API Absorbing {
    // Face bits, in the order x-, x+, y-, y+, z-, z+.
    enum Face : uint8_t { XMin = 1, XMax = 2, YMin = 4, YMax = 8, ZMin = 16, ZMax = 32, AllFaces = 63 };
    static constexpr double DefaultStrength = 3.0;
    static constexpr double DefaultProfile = 2.0;
    static constexpr double DefaultStiffness = 0.3;

    uint8_t faces = 0;
    int32_t width = 0;       // cells, measured inward from each face
    double frequency = 0.0;  // design frequency, kHz; 0: the model's excitation
    // The damping at the layer's outer edge over the angular design frequency; the stiffness there
    // as a fraction of the material's (1: none); the exponent of their change with depth.
    double strength = DefaultStrength;
    double stiffness = DefaultStiffness;
    double profile = DefaultProfile;

    bool Defined() const { return faces != 0 && width > 0; }
    // "x-", "x+", ... for face bit k (0..5).
    static const char* FaceName(int k);
    // The faces as the file writes them ("x- x+ y-"), or "all".
    static void FaceList(uint8_t faces, char* text, int size);

    // The design frequency (Hz): `frequency` when given, else the lowest centre frequency of the
    // model's excitations (a generated wave's own frequency, else the peak of a table's spectrum);
    // 0 when none has one.
    static double DesignFrequency(const Model& model);
    // The frequency (Hz) at which the spectrum of `table`, sampled every `timeStep` s, peaks.
    static double PeakFrequency(const Table& table, double timeStep);
};
