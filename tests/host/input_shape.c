/* Prints the input shape of an X window as "X Y WIDTH HEIGHT" lines, one rectangle a line, so a
 * test can tell where the window takes the pointer.  Usage: input_shape WINDOW_ID */
#include <stdio.h>
#include <stdlib.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: input_shape WINDOW_ID\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) return 1;
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT), NULL);
    if (!reply) return 1;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        printf("%d %d %d %d\n", rectangles[i].x, rectangles[i].y, rectangles[i].width,
               rectangles[i].height);
    free(reply);
    xcb_disconnect(connection);
    return 0;
}
