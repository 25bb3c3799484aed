#pragma once
#include <array>
#include <cstdint>

// The view the user sees: window size, camera, colouring and material colours. The state file
// stores it.
struct ViewState {
    using Colour = std::array<uint8_t, 3>;  // red, green, blue, 0 ... 127 each

    bool loaded = false;  // read from a state file at start
    int32_t width = 800 - 8;
    int32_t height = 600 - 8;
    float x = 0, y = 0, z = 0;  // translation after rotation
    float xr = 0, yr = 0;       // degrees, about x and then about y
    float zd = -30;             // along the view axis
    bool autoScale = true;
    char mode = 'M';
    double origin = 0;  // value of scale colour 0
    double step = 0;    // value width of one scale colour
    std::array<Colour, 256> colours{};
    std::array<bool, 256> present{};

    // Defaults for a work area of the given size (0 when unknown).
    static ViewState Defaults(int workWidth, int workHeight);
    static Colour DefaultColour(int material);
    static bool IsMode(char c);

    // Left button drag by (dx, dy) pixels.
    void Move(int dx, int dy);
    // Right button drag: one degree a pixel.
    void Rotate(int dx, int dy);
    // A wheel message; delta in 120ths of a notch.
    void Wheel(int delta);
    // Camera looking at a model of the given grid size, as at the first frame: the whole box in
    // view, its nearest face filling the height or, in a window of width / height `aspect`, the
    // width, but for FitMargin.
    void Fit(int nx, int ny, int nz, double aspect);
    static constexpr double FitMargin = 1.1;
};
