#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "viewer/Viewer.h"

// The OpenGL window (freeglut, fixed-function GL with GLU): passes input to the viewer and draws
// what it holds. Drawing only: every decision is the viewer's.
class GlWindow {
public:
    // Initialises freeglut; the screen size stands in for the work area. False when no X display
    // can be opened (freeglut would end the program instead).
    static bool InitToolkit(const char* programName, int& screenWidth, int& screenHeight);

    explicit GlWindow(Viewer& viewer);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Creates the window and its context; the failure's text, empty on success.
    std::string Open(int width, int height);
    // Draws and handles input until the user or the start-up options end it, or loading fails.
    void Run();

private:
    void SetUpGl();
    void Reshape(int width, int height);
    void Draw();
    void DrawScene();
    void DrawText(int x, int y, const std::string& text);
    void DrawOverlay();
    bool TakeScreenshot();
    void TimerTick();
    // With BLOCKVIEW_FPS set: frames per second on standard error every 2 seconds.
    void CountRate();

    Viewer& viewer;
    int window = 0;
    unsigned fontBase = 0;
    bool running = true;
    uint64_t ticks = 0;  // of the 100 ms timer
    bool reportRate = false;
    uint64_t frames = 0;
    std::chrono::steady_clock::time_point rateStart;
    double rateProcessor = 0;  // seconds
    bool rateStarted = false;
};
