// Another X client holding a key grab: grabs the keycode with the modifiers given on the root window,
// prints "held" (or "refused <error>"), and keeps the grab until its standard input ends.
//
//     pelmora_grab_holder 57 12

#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s keycode modifiers\n", argv[0]);
        return 2;
    }
    const auto keycode = static_cast<xcb_keycode_t>(std::strtoul(argv[1], nullptr, 10));
    const auto modifiers = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_grab_key_checked(connection, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::printf("refused %d\n", error->error_code);
        std::free(error);
    } else {
        std::printf("held\n");
    }
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    xcb_disconnect(connection);
    return 0;
}
