#pragma once

#include <stdint.h>

namespace platform {

// The PC speaker and the millisecond wait that times a tone.

// Starts a tone of the given frequency in hertz. On a Linux virtual console
// that lets this process drive the speaker it sounds at 1193181 / frequency;
// on any other terminal the terminal's bell rings once instead. Without a
// terminal nothing happens. A frequency of 18 or less does nothing, as its
// timer divisor would not fit in 16 bits.
void tone_on(uint16_t frequency);

// Stops the tone that tone_on started, if it is still sounding.
void tone_off();

// Returns when the given number of milliseconds have passed on a monotonic
// clock; a signal that interrupts the wait does not shorten it.
void wait_ms(uint16_t ms);

}  // namespace platform
