#pragma once
// How the window's pixels reach an X server, chosen where the program starts.

namespace ostrel {

// While it lives, Qt's X11 platform sends a window's pixels in its requests
// instead of through a shared-memory segment: make one just before the
// application connects to the display (the QApplication's construction, the
// one moment Qt reads the choice) and let it go right after. A choice already
// in the environment (QT_XCB_NO_MITSHM) is left as it is; one made here is
// taken away again when this goes, so that no program started from the
// window inherits it. Throws nothing.
class PixelsInRequests {
public:
    PixelsInRequests() noexcept;
    ~PixelsInRequests();
    PixelsInRequests(const PixelsInRequests&) = delete;
    PixelsInRequests& operator=(const PixelsInRequests&) = delete;

private:
    bool m_setHere = false;
};

}  // namespace ostrel
