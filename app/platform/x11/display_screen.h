#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace bexel {

// The number of the X screen that DISPLAY names (":0.1" is screen 1), as Qt's xcb platform takes
// it: the program's windows live on that screen, and its tray is the one of that screen. Shared by
// the host and the app so that both follow the same root window.
inline int displayScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    return screen;
}

// Screen `number` of the connection, or nullptr when the server has no such screen.
inline xcb_screen_t* screenOfNumber(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0 && i < number; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

}  // namespace bexel
