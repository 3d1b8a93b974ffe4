/*
 * Keeps one X connection open for the object's lifetime and queues XTest fake events on it,
 * flushing without waiting for the server to process them.
 */
#include "bench/suite/x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace ostrel::bench {

namespace {

Display* Of(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

XInput::XInput() : m_display(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display == nullptr ||
        !XTestQueryExtension(Of(m_display), &event, &error, &major, &minor)) {
        // The destructor does not run when the constructor throws, so an opened display is closed
        // here.
        if (m_display != nullptr)
            XCloseDisplay(Of(m_display));
        throw std::runtime_error("no X server with XTest");
    }
}

XInput::~XInput() {
    XCloseDisplay(Of(m_display));
}

void XInput::MoveTo(int x, int y) {
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(Of(m_display), -1, x, y, CurrentTime);
    XFlush(Of(m_display));
}

void XInput::Button(bool down) {
    XTestFakeButtonEvent(Of(m_display), 1, down ? True : False, CurrentTime);
    XFlush(Of(m_display));
}

}  // namespace ostrel::bench
