// Blockview: shows the cube model of an analysis file in an OpenGL window, coloured by material,
// temperature, damping or the displacements of a dump.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "viewer/CommandLine.h"
#include "viewer/ErrorBox.h"
#include "viewer/GlWindow.h"
#include "viewer/StateFile.h"
#include "viewer/Viewer.h"

namespace {
bool Readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // A directory opens but cannot be read.
    std::fgetc(f);
    const bool readable = !std::ferror(f);
    std::fclose(f);
    return readable;
}

// The startup message for an unreadable file, empty when all can be read.
std::string UnreadableFile(const Options& o)
{
    char text[4200];
    if (!Readable(o.modelPath)) {
        std::snprintf(text, sizeof text, "Input file '%s' not found or not readable.", o.modelPath.c_str());
        return text;
    }
    if (o.dumpGiven && !Readable(o.dumpPath)) {
        std::snprintf(text, sizeof text, "Dump file '%s' not found or not readable.", o.dumpPath.c_str());
        return text;
    }
    if (o.stateGiven && !Readable(o.statePath)) {
        std::snprintf(text, sizeof text, "State file '%s' not found or not readable.", o.statePath.c_str());
        return text;
    }
    return "";
}
}  // namespace

int main(int argc, char** argv)
{
    const auto options = CommandLine::Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!options) {
        ErrorBox::Show(CommandLine::Usage);
        return 2;
    }
    if (const std::string problem = UnreadableFile(*options); !problem.empty()) {
        ErrorBox::Show(problem);
        return 1;
    }
    // Read before any window: a state file that cannot be one ends the program like a missing file.
    std::optional<std::string> stateText;
    if (options->stateGiven) {
        std::string problem;
        stateText = StateFile::ReadText(options->statePath, &problem);
        if (!problem.empty()) {
            ErrorBox::Show(problem);
            return 1;
        }
    }
    int screenWidth = 0, screenHeight = 0;
    if (!GlWindow::InitToolkit("Blockview", screenWidth, screenHeight)) {
        ErrorBox::Show("Window Creation Error.\nNo X display could be opened (is DISPLAY set?).");
        return 1;
    }
    const ViewState defaults = ViewState::Defaults(screenWidth, screenHeight);
    ViewState state = defaults;
    if (stateText)
        state = StateFile::Parse(*stateText, defaults).value_or(defaults);

    Viewer viewer(*options, state);
    std::string failure;
    {
        GlWindow window(viewer);
        failure = window.Open(state.width, state.height);
        if (failure.empty()) {
            viewer.Start();
            window.Run();
        }
        // Loading cannot be interrupted: wait for it before the window goes.
        const std::string loading = viewer.Finish();
        if (failure.empty())
            failure = loading;
    }
    if (!failure.empty()) {
        ErrorBox::Show(failure);
        return 1;
    }
    return 0;
}
