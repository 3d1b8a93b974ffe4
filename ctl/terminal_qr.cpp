#include "ctl/terminal_qr.h"

#include <dlfcn.h>
#include <qrencode.h>

namespace ostrel::ctl {

namespace {

constexpr int kQuietZone = 4;

}  // namespace

std::string DrawQrModules(int width, const std::vector<bool>& dark) {
    const int side = width + 2 * kQuietZone;
    const auto light = [&](int x, int y) {
        x -= kQuietZone;
        y -= kQuietZone;
        if (x < 0 || y < 0 || x >= width || y >= width)
            return true;
        return !dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    };
    std::string text;
    for (int y = 0; y < side; y += 2) {
        text += "\x1b[97;40m";
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            const bool bottom = y + 1 < side && light(x, y + 1);
            text += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        text += "\x1b[0m\n";
    }
    return text;
}

std::optional<std::string> TerminalQrCode(std::string_view text, std::string& why,
                                          const char* library) {
    // Opened for one code and closed again: ostrelctl draws one at most.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        why = std::string("cannot load ") + library + " (" +
              (reason != nullptr ? reason : "not found") +
              "): install the libqrencode4 package for a QR code";
        return std::nullopt;
    }
    const auto encode =
        reinterpret_cast<decltype(&QRcode_encodeString)>(::dlsym(handle, "QRcode_encodeString"));
    const auto release = reinterpret_cast<decltype(&QRcode_free)>(::dlsym(handle, "QRcode_free"));
    if (encode == nullptr || release == nullptr) {
        why = std::string(library) + " lacks QRcode_encodeString or QRcode_free";
        ::dlclose(handle);
        return std::nullopt;
    }
    const std::string copy(text);
    QRcode* code = encode(copy.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) {
        why = "the address is too long for a QR code";
        ::dlclose(handle);
        return std::nullopt;
    }
    std::vector<bool> dark(static_cast<std::size_t>(code->width) *
                           static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < dark.size(); ++i)
        dark[i] = (code->data[i] & 1) != 0;
    const int width = code->width;
    release(code);
    ::dlclose(handle);
    return DrawQrModules(width, dark);
}

}  // namespace ostrel::ctl
