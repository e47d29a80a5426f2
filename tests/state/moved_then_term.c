/* Ends a program the moment it has taken in a move of its window: waits for the window's next
 * ConfigureNotify at a new place, asks the window's owner for a _NET_WM_PING, which it answers
 * only after every event before it, and on the answer sends the process SIGTERM twice. Prints
 * "ready" once it listens and "X Y", the window's new place on the screen, at the end.
 * Usage: moved_then_term WINDOW_ID PID X Y   (X Y: the window's place now) */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: moved_then_term WINDOW_ID PID X Y\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    const pid_t pid = (pid_t)atol(argv[2]);
    const int startX = atoi(argv[3]), startY = atoi(argv[4]);
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &structure);
    // Qt sends the ping's answer to the root window for those that watch its structure.
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &structure);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    printf("ready\n");
    fflush(stdout);

    int x = startX, y = startY, pinged = 0;
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection))) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY && !pinged) {
            const xcb_configure_notify_event_t* configure = (xcb_configure_notify_event_t*)event;
            if (configure->window != window) goto next;
            /* The window manager's own notice gives the place on the screen. */
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, window, root, 0, 0), NULL);
            if (!place) goto next;
            x = place->dst_x;
            y = place->dst_y;
            free(place);
            if (x == startX && y == startY) goto next;
            xcb_client_message_event_t message = {0};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = XCB_CURRENT_TIME;
            message.data.data32[2] = window;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&message);
            xcb_flush(connection);
            pinged = 1;
        } else if (type == XCB_CLIENT_MESSAGE && pinged) {
            const xcb_client_message_event_t* answer = (xcb_client_message_event_t*)event;
            if (answer->window != root || answer->data.data32[0] != ping ||
                answer->data.data32[2] != window)
                goto next;
            kill(pid, SIGTERM);
            kill(pid, SIGTERM);
            printf("%d %d\n", x, y);
            free(event);
            xcb_disconnect(connection);
            return 0;
        }
    next:
        free(event);
    }
    xcb_disconnect(connection);
    return 1;
}
