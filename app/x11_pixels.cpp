#include "app/x11_pixels.h"

#include <QByteArray>
#include <QtGlobal>

namespace ostrel {

namespace {

// With shared memory, Qt waits a round trip to the X server before painting
// a region the server may still be reading. An indicator repainted at every
// remote click paints the same region each time, so every click waited for
// the server. The window is small: its pixels in the requests never wait.
constexpr char kNoSharedMemory[] = "QT_XCB_NO_MITSHM";

}  // namespace

PixelsInRequests::PixelsInRequests() noexcept
    : m_setHere(!qEnvironmentVariableIsSet(kNoSharedMemory)) {
    if (m_setHere)
        qputenv(kNoSharedMemory, QByteArray("1"));
}

PixelsInRequests::~PixelsInRequests() {
    if (m_setHere)
        qunsetenv(kNoSharedMemory);
}

}  // namespace ostrel
