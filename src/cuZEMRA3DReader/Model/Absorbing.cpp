#include "cuZEMRA3DReader/Model/Absorbing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"

const char* Absorbing::FaceName(int k)
{
    static const char* const names[6] = {"x-", "x+", "y-", "y+", "z-", "z+"};
    return k >= 0 && k < 6 ? names[k] : "";
}

void Absorbing::FaceList(uint8_t faces, char* text, int size)
{
    if (size <= 0)
        return;
    text[0] = '\0';
    if (faces == AllFaces) {
        std::strncat(text, "all", size_t(size - 1));
        return;
    }
    for (int k = 0; k < 6; ++k) {
        if (!(faces & (1u << k)))
            continue;
        if (text[0] && std::strlen(text) + 1 < size_t(size))
            std::strcat(text, " ");
        std::strncat(text, FaceName(k), size_t(size) - 1 - std::strlen(text));
    }
}

double Absorbing::PeakFrequency(const Table& table, double timeStep)
{
    const uint64_t n = table.count;
    if (n < 2 || !(timeStep > 0))
        return 0.0;
    // The magnitude of the zero-padded spectrum on a grid four times finer than 1 / duration, up
    // to the Nyquist frequency (at most 4096 frequencies), refined by a parabola at its peak.
    const uint64_t bins = std::min<uint64_t>(2 * n, 4096);
    const double step = 0.5 / timeStep / double(bins);
    std::vector<double> magnitude(bins + 1, 0.0);
    for (uint64_t k = 1; k <= bins; ++k) {
        const double w = 2.0 * 3.141592653589793 * step * double(k) * timeStep;
        // Goertzel's recurrence.
        const double c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (uint64_t i = 0; i < n; ++i) {
            const double s0 = table.Get(i) + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        magnitude[k] = std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
    }
    uint64_t best = 1;
    for (uint64_t k = 2; k <= bins; ++k)
        if (magnitude[k] > magnitude[best])
            best = k;
    if (!(magnitude[best] > 0))
        return 0.0;
    double shift = 0.0;
    if (best > 1 && best < bins) {
        const double l = magnitude[best - 1], c = magnitude[best], r = magnitude[best + 1];
        const double den = l - 2 * c + r;
        if (den != 0)
            shift = 0.5 * (l - r) / den;
    }
    return (double(best) + shift) * step;
}

double Absorbing::DesignFrequency(const Model& model)
{
    if (model.absorbing.frequency > 0)
        return model.absorbing.frequency * 1000.0;
    double lowest = 0.0;
    auto take = [&](double f) {
        if (f > 0 && (lowest == 0.0 || f < lowest))
            lowest = f;
    };
    for (const Actuator& a : model.actuators) {
        if (a.input == 0 && a.definition.type == 3 && a.definition.frequency > 0)
            take(a.definition.frequency * 1000.0);
        else if (a.table)
            take(PeakFrequency(*a.table, model.timeStep));
    }
    for (const Piezo* piezo : model.piezos)
        for (const auto& [id, table] : piezo->tables)
            take(PeakFrequency(*table, model.timeStep));
    return lowest;
}
