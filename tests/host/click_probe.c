/* A plain X window that covers the screen below everything and prints each button press it gets
 * as "press X Y" (root coordinates), so a test can tell where clicks went. It prints "ready" once
 * it is on screen: at its first exposure. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height,
                                        0, 0, WhitePixel(display, screen));
    XStoreName(display, window, "click-probe");
    XSelectInput(display, window, ButtonPressMask | ExposureMask);
    XMapWindow(display, window);
    XFlush(display);
    int shown = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && !shown) {
            shown = 1;
            printf("ready\n");
            fflush(stdout);
        }
        if (event.type == ButtonPress) {
            printf("press %d %d\n", event.xbutton.x_root, event.xbutton.y_root);
            fflush(stdout);
        }
    }
}
