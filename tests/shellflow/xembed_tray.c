// A bare XEmbed system tray for the tests, on the screen that DISPLAY names: a 120 x 32 panel at
// the top right corner, the owner of "_NET_SYSTEM_TRAY_S<screen>", announced with the MANAGER
// message as a tray that starts does. It embeds every icon that asks to dock, one beside the
// other, and prints one line per request: "dock WINDOW" with the icon's id (hexadecimal), or
// "dock WINDOW gone" for a window that no longer exists. First it prints "ready X Y", the panel's
// corner. Ends on SIGTERM; the icons go back to the root window (they are in its save set).
// With --announce-on-input it owns the selection at once but announces itself only for each line
// read from stdin, and prints "announced": a tray whose announcement is still on its way.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kPanelWidth = 120, kPanelHeight = 32, kSlot = 24, kRequestDock = 0, kEmbeddedNotify = 0 };

static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    free(reply);
    return result;
}

static void sendMessage(xcb_connection_t* connection, xcb_window_t to, uint32_t mask,
                        xcb_window_t window, xcb_atom_t type, const uint32_t data[5]) {
    xcb_client_message_event_t message;
    memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    memcpy(message.data.data32, data, 5 * sizeof(uint32_t));
    xcb_send_event(connection, 0, to, mask, (const char*)&message);
}

int main(int argc, char** argv) {
    const int late = argc > 1 && strcmp(argv[1], "--announce-on-input") == 0;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "xembed_tray: no X display\n");
        return 1;
    }
    signal(SIGTERM, SIG_DFL);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;

    char name[32];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screenNumber);
    const xcb_atom_t selection = atom(connection, name);
    const xcb_atom_t manager = atom(connection, "MANAGER");
    const xcb_atom_t opcode = atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = atom(connection, "_XEMBED");

    // Override-redirect: no window manager moves or decorates it.
    const int16_t x = (int16_t)(screen->width_in_pixels - kPanelWidth);
    const int16_t y = 0;
    const xcb_window_t panel = xcb_generate_id(connection);
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, panel, screen->root, x, y, kPanelWidth,
                      kPanelHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, panel);
    xcb_set_selection_owner(connection, panel, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), NULL);
    if (!owner || owner->owner != panel) {
        fprintf(stderr, "xembed_tray: another tray holds %s\n", name);
        return 1;
    }
    free(owner);
    const uint32_t announce[5] = {XCB_CURRENT_TIME, selection, panel, 0, 0};
    if (!late)
        sendMessage(connection, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, screen->root,
                    manager, announce);
    xcb_flush(connection);
    printf("ready %d %d\n", x, y);
    fflush(stdout);

    int docked = 0;
    struct pollfd inputs[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                               {STDIN_FILENO, POLLIN, 0}};
    nfds_t watched = late ? 2 : 1;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection)) break;
            if (poll(inputs, watched, -1) < 0) continue;
            if (watched == 2 && inputs[1].revents) {
                char line[64];
                if (!fgets(line, sizeof line, stdin)) {
                    watched = 1;  // no more input: no more announcements
                    continue;
                }
                sendMessage(connection, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, screen->root,
                            manager, announce);
                xcb_flush(connection);
                printf("announced\n");
                fflush(stdout);
            }
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const xcb_client_message_event_t* message = (const xcb_client_message_event_t*)event;
            if (message->type == opcode && message->data.data32[1] == kRequestDock) {
                const xcb_window_t icon = message->data.data32[2];
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, icon), NULL);
                if (!attributes) {
                    printf("dock 0x%x gone\n", icon);
                } else {
                    free(attributes);
                    xcb_change_save_set(connection, XCB_SET_MODE_INSERT, icon);
                    xcb_reparent_window(connection, icon, panel, (int16_t)(4 + docked * kSlot), 4);
                    const uint32_t notify[5] = {XCB_CURRENT_TIME, kEmbeddedNotify, 0, panel, 0};
                    sendMessage(connection, icon, XCB_EVENT_MASK_NO_EVENT, icon, xembed, notify);
                    xcb_flush(connection);
                    ++docked;
                    printf("dock 0x%x\n", icon);
                }
                fflush(stdout);
            }
        }
        free(event);
    }
    return 0;
}
