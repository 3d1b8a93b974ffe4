#pragma once
// Mouse input through the X server with XTest, as a mouse makes it. Kept
// apart from Qt's headers, which Xlib's macros break.

namespace ostrel::bench {

class XInput {
public:
    // Opens $DISPLAY. Throws std::runtime_error when there is no X server
    // with the XTest extension.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Each is flushed to the server before it returns.
    void MoveTo(int x, int y);
    void Button(bool down);  // the first button

private:
    void* m_display;
};

}  // namespace ostrel::bench
