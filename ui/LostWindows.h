#pragma once
// A window whose native window another program destroyed closes as if its close box had
// been pressed. On an X server without a window manager there is no close box: tools
// close a window by destroying it, which the toolkit does not notice by itself. Without
// this a modal window so closed would never end, and whoever waits for it (the start-up
// waiting for "Actions performed") would wait for ever.
#include <cstdint>

namespace qav::ui {

// Installs the watch once per application (later calls do nothing).
void watchForLostWindows();

// What the X server reports when a window is destroyed (the DestroyNotify event as the
// platform plugin hands it on); tests deliver it to the application.
struct DestroyedWindowEvent {
    uint8_t responseType = 17; // DestroyNotify
    uint8_t pad0 = 0;
    uint16_t sequence = 0;
    uint32_t event = 0;
    uint32_t window = 0;
    uint8_t pad1[24] = {};
};

} // namespace qav::ui
