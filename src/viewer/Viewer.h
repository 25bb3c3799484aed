#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "viewer/CommandLine.h"
#include "viewer/Loader.h"
#include "viewer/ViewState.h"

// The viewer's behaviour without a window: keys, mouse, status messages, the start-up frames.
// The window feeds it input and draws what it holds.
class Viewer {
public:
    // Keys besides the letters (given in upper case).
    enum Key { Escape = 27, ArrowUp = 1000, ArrowDown, ArrowLeft, ArrowRight };
    enum Button { Left, Right };
    struct Actions {
        bool screenshot = false;  // take one now; report it with ScreenshotTaken
        bool quit = false;
        bool pause = false;  // keys were released; sleep 200 ms
    };
    static constexpr int StartupFrames = 20;
    static constexpr int StatusTicks = 20;  // of the 100 ms timer

    Viewer(const Options& options, const ViewState& state);

    void Start() { loader.Start(); }
    // Waits for the loading thread; its failure text, empty when it had none.
    std::string Finish();
    bool LoadingFailed() const { return loader.Ended() && !loader.Shown(); }

    void KeyDown(int key);
    void KeyUp(int key);
    void ButtonDown(Button button, int x, int y);
    void ButtonUp(Button button);
    void PointerMove(int x, int y);
    void Wheel(int delta);
    void Resize(int width, int height);
    void Tick();

    // Before drawing: takes over the scene once it is loaded and places the camera at the first
    // frame.
    void BeginFrame();
    // After drawing: rotation, start-up frames, held keys.
    Actions EndFrame();
    void ScreenshotTaken(bool saved);

    bool Shown() const { return shown; }
    Scene& TheScene() { return loader.TheScene(); }
    const ViewState& State() const { return state; }
    bool HelpShown() const { return help; }
    // The status message while it lasts, else empty.
    std::string StatusMessage() const { return statusTicks > 0 ? status : std::string(); }
    std::vector<std::string> LoadingLines() const { return loader.StatusLines(); }
    // Each help line and whether it is a heading.
    static const std::vector<std::pair<std::string, bool>>& HelpLines();

private:
    void SetStatus(const std::string& text);
    void ReleaseKeys(Actions& actions);
    void Colour(char mode, const char* message);

    Options options;
    ViewState state;
    Loader loader;
    bool shown = false;
    bool fitted = false;
    int startup = StartupFrames;
    bool help = false;
    std::string status;
    int statusTicks = 0;
    float spinX = 0, spinY = 0;  // degrees a frame
    std::set<int> held;
    std::set<int> tapped;  // pressed since the last frame
    bool buttons[2] = {false, false};
    int pointerX = 0, pointerY = 0;
};
