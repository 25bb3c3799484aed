#pragma once
#include <cmath>
#include <string>

#include "viewer/StateFile.h"

// Reads one state file's text and checks what the reader must never do with any input: accept
// a view it could not show, or read back its own text differently. Returns an empty text when
// all is well, else what went wrong.
inline std::string CheckStateText(const std::string& text)
{
    const ViewState defaults = ViewState::Defaults(800, 600);
    auto state = StateFile::Parse(text, defaults);
    if (!state)
        return "";
    if (!state->loaded)
        return "accepted but not marked loaded";
    if (!ViewState::IsMode(state->mode))
        return std::string("accepted mode ") + state->mode;
    if (state->width < 1 || state->height < 1)
        return "accepted an empty viewport";
    for (float v : {state->x, state->y, state->z, state->xr, state->yr, state->zd})
        if (!std::isfinite(v))
            return "accepted a camera value that is no number";
    if (!std::isfinite(state->origin) || !std::isfinite(state->step))
        return "accepted a scale that is no number";
    for (const auto& colour : state->colours)
        for (auto c : colour)
            if (c > 127)
                return "accepted a colour above 127";
    // Writing every material and reading it back gives the same text again.
    state->present.fill(true);
    const std::string written = StateFile::Text(*state);
    auto again = StateFile::Parse(written, defaults);
    if (!again)
        return "its own text was rejected";
    again->present.fill(true);
    if (StateFile::Text(*again) != written)
        return "its own text read back differently";
    return "";
}
