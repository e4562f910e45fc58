/* mapwait COMMAND ARGS...: starts COMMAND on the X display in $DISPLAY and
 * prints the milliseconds from its exec to the first MapNotify of a
 * top-level window (override-redirect windows such as tooltips aside),
 * with the window's size, then ends the command. Without a window manager
 * the root window sees every top-level map, so one listener serves any
 * program alike. */
#define _GNU_SOURCE
#include <xcb/xcb.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: mapwait COMMAND ARGS...\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "mapwait: cannot open the display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t ck = xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t *err = xcb_request_check(c, ck);
    if (err) {
        fprintf(stderr, "mapwait: another client already listens on the root window\n");
        return 2;
    }
    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 1;
    xcb_generic_event_t *event;
    while ((event = xcb_wait_for_event(c))) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const xcb_map_notify_event_t *map = (const xcb_map_notify_event_t *)event;
            if (!map->override_redirect) {
                const double elapsed = now_ms() - start;
                xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), NULL);
                printf("%.2f %d %d\n", elapsed, g ? g->width : 0, g ? g->height : 0);
                free(g);
                status = 0;
                free(event);
                break;
            }
        }
        free(event);
    }
    kill(child, SIGTERM);
    int child_status;
    waitpid(child, &child_status, 0);
    xcb_disconnect(c);
    return status;
}
