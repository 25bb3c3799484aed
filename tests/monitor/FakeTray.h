#pragma once
#include <string>

#include <xcb/xcb.h>

// A notification area that takes no icons: it owns the system-tray selection of the X screen, which
// is how applications learn that a tray exists. Lets the tray code run under Xvfb.
class FakeTray {
public:
    explicit FakeTray(const std::string& display);
    ~FakeTray();
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    bool Owning() const { return owns; }

private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    bool owns = false;
};
