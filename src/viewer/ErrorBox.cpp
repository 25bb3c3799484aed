#include "viewer/ErrorBox.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

void ErrorBox::Show(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", Title, text.c_str());
    std::fflush(stderr);
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        ShowWindow(text);
}

void ErrorBox::ShowWindow(const std::string& text)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    lines.push_back("");
    lines.push_back("Press a key or click to close.");

    XFontStruct* font = XLoadQueryFont(d, "fixed");
    const int lineHeight = font ? font->ascent + font->descent + 2 : 15;
    int width = 240;
    for (const auto& line : lines)
        width = std::max(width,
                         font ? XTextWidth(font, line.c_str(), static_cast<int>(line.size())) : int(line.size()) * 6);
    width += 32;
    const int height = static_cast<int>(lines.size()) * lineHeight + 32;

    const int screen = DefaultScreen(d);
    const Window w =
        XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            1, BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, Title);
    Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &close, 1);
    XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, screen));
    if (font)
        XSetFont(d, gc, font->fid);
    XMapRaised(d, w);
    for (bool open = true; open;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                XDrawString(d, w, gc, 16, 16 + (font ? font->ascent : 11) + int(i) * lineHeight, lines[i].c_str(),
                            static_cast<int>(lines[i].size()));
        } else if (e.type == KeyPress || e.type == ButtonPress) {
            open = false;
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close) {
            open = false;
        }
    }
    XFreeGC(d, gc);
    if (font)
        XFreeFont(d, font);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}
