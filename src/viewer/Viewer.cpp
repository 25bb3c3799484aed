/*
 * Turns input events into changes of the view and into requests the window carries out. Key events
 * are collected in two sets and applied once a frame by EndFrame, while drags and the wheel move
 * the camera at once. BeginFrame sets `shown` when the loader has a model; until then drags, the
 * wheel and all keys but Esc leave the view alone.
 */
#include "viewer/Viewer.h"

#include "viewer/StateFile.h"

Viewer::Viewer(const Options& o, const ViewState& s) : options(o), state(s), loader(o, s) {}

std::string Viewer::Finish()
{
    // The failure text is read after the wait, so a failure late in loading is still reported.
    loader.Wait();
    return loader.Failure();
}

const std::vector<std::pair<std::string, bool>>& Viewer::HelpLines()
{
    static const std::vector<std::pair<std::string, bool>> lines = {
        {"HELP:", true},
        {"Mouse:", true},
        {"left click + mouse move = move camera", false},
        {"right click + mouse move = rotate camera", false},
        {"mouse wheel = zoom in/out", false},
        {"Keyboard:", true},
        {"U = show U displacements", false},
        {"V = show V displacements", false},
        {"W = show W displacements", false},
        {"M = show magnitude = sqrt(u*u+v*v+w*w)", false},
        {"C = show materials colors", false},
        {"R = show model temperatures", false},
        {"D = show dampings", false},
        {"T = save state file", false},
        {"S = make screenshot", false},
        {"ESC = quit", false},
    };
    return lines;
}

// Letters are folded to upper case here and in KeyUp alike. Otherwise a key pressed with Shift and
// released without it would stay in `held`.
void Viewer::KeyDown(int key)
{
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    held.insert(key);
    tapped.insert(key);
}

void Viewer::KeyUp(int key)
{
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    held.erase(key);
}

void Viewer::ButtonDown(Button button, int x, int y)
{
    buttons[button] = true;
    pointerX = x;
    pointerY = y;
}

void Viewer::ButtonUp(Button button)
{
    buttons[button] = false;
}

void Viewer::PointerMove(int x, int y)
{
    const int dx = x - pointerX, dy = y - pointerY;
    // The position is followed even before the model shows; otherwise the first drag afterwards
    // would jump by all the movement made while loading.
    pointerX = x;
    pointerY = y;
    if (!shown)
        return;
    if (buttons[Left])
        state.Move(dx, dy);
    if (buttons[Right])
        state.Rotate(dx, dy);
}

void Viewer::Wheel(int delta)
{
    if (shown)
        state.Wheel(delta);
}

void Viewer::Resize(int width, int height)
{
    state.width = width;
    state.height = height;
}

void Viewer::Tick()
{
    if (statusTicks > 0)
        --statusTicks;
}

void Viewer::SetStatus(const std::string& text)
{
    status = text;
    // Each message restarts the countdown, so it lasts about 2 seconds (20 ticks of 100 ms) after
    // the last call.
    statusTicks = StatusTicks;
}

void Viewer::BeginFrame()
{
    if (!shown && loader.Shown()) {
        shown = true;
        const ViewState& loaded = loader.Result();
        // Just these three fields are taken over, so a window size set by Resize during loading is
        // kept.
        state.origin = loaded.origin;
        state.step = loaded.step;
        state.present = loaded.present;
        // Taps made while loading must not act on the first frame that shows the model; Esc still quits.
        const bool escape = tapped.count(Escape) != 0;
        tapped.clear();
        if (escape)
            tapped.insert(Escape);
    }
    if (shown && !fitted) {
        fitted = true;
        // A camera that came from a state file is kept; fitting would overwrite it.
        if (!state.loaded) {
            const auto& shownObject = loader.TheScene().Shown();
            state.Fit(shownObject.Size(0), shownObject.Size(1), shownObject.Size(2),
                      state.height > 0 ? double(state.width) / state.height : 1.0);
        }
    }
}

// Empties both key sets, so a key that is still down does nothing more until another KeyDown
// arrives. Without this, holding H would toggle the help at every frame.
void Viewer::ReleaseKeys(Actions& actions)
{
    held.clear();
    tapped.clear();
    actions.pause = true;
}

void Viewer::Colour(char mode, const char* message)
{
    if (TheScene().Colour(mode, state))
        state.mode = mode;
    if (message)
        SetStatus(message);
}

void Viewer::ScreenshotTaken(bool saved)
{
    SetStatus(saved ? "Screenshot saved successfully." : "Saving screenshot failed.");
}

Viewer::Actions Viewer::EndFrame()
{
    Actions actions;
    // A key pressed and released again between two frames still acts once.
    std::set<int> keys = held;
    keys.insert(tapped.begin(), tapped.end());
    tapped.clear();
    // Esc is tested before `shown`, so it also works while loading, and it drops the other keys of
    // this frame.
    if (keys.count(Escape)) {
        actions.quit = true;
        return actions;
    }
    if (!shown)
        return actions;
    state.xr += spinX;
    state.yr += spinY;
    // Counts frames with the model shown: the 20th brings the count to 0 and acts once, since the
    // first test then stays false.
    if (startup > 0 && --startup == 0) {
        actions.screenshot = options.screenshotAtStart;
        actions.quit = options.quitAfterStart;
    }
    // The set is ordered by key code, so letters act before arrows, and with H and M both down H
    // comes first.
    for (int key : keys) {
        switch (key) {
        case 'U':
            Colour('U', "Showing U displacements");
            break;
        case 'V':
            Colour('V', "Showing V displacements");
            break;
        case 'W':
            Colour('W', "Showing W displacements");
            break;
        case 'M':
            Colour('M', "Showing magnitude");
            break;
        case 'C':
            Colour('C', "Showing materials colors");
            break;
        case 'R':
            Colour('R', "Showing model temperatures");
            break;
        case 'D':
            if (TheScene().HasDampingObject())
                Colour('D', "Showing model dampings");
            break;
        case 'H':
            help = !help;
            ReleaseKeys(actions);
            break;
        case 'T':
            SetStatus(StateFile::Write(StateFile::DefaultName, state) ? "State file saved successfully."
                                                                      : "Saving state file failed.");
            ReleaseKeys(actions);
            break;
        case 'S':
            actions.screenshot = true;
            ReleaseKeys(actions);
            break;
        // Arrows change the speed, not the angle: holding one for 50 frames adds about 1 degree a
        // frame. The spin goes on after release, until the opposite arrow cancels it.
        case ArrowUp:
            spinX -= 0.02f;
            break;
        case ArrowDown:
            spinX += 0.02f;
            break;
        case ArrowRight:
            spinY += 0.02f;
            break;
        case ArrowLeft:
            spinY -= 0.02f;
            break;
        default:
            break;
        }
        // `keys` is a copy that ReleaseKeys does not empty, so the loop has to stop here to drop
        // the remaining keys.
        if (actions.pause)
            break;
    }
    return actions;
}
