#pragma once
#include <array>
#include <cstdint>

// The 1,024-colour ramp from dark blue over cyan and yellow to dark red used for every value
// colouring.
class ColorScale {
public:
    static constexpr int Size = 1024;
    using Entry = std::array<uint8_t, 3>;  // 0 ... 255 each

    ColorScale();

    const Entry& operator[](int index) const { return entries[index]; }
    // The colour drawn for an entry: halved, as a signed-byte colour component.
    std::array<int8_t, 3> Display(int index) const;
    // The entry for `value`: floor((value - origin) / step) kept within the scale; 0 where that
    // is no number (a step of 0, say).
    static int Index(double value, double origin, double step);

private:
    std::array<Entry, Size> entries;
};
