/*
 * Holds a tone for 500 ms and prints the usage message once it is off.
 */
#include "console/console.h"
#include "platform/std_out.h"
#include "platform/tone.h"

void usage_error() {
  platform::tone_on(1000);
  platform::wait_ms(500);
  platform::tone_off();
  platform::print_stdout(
      "ERROR!!  You forgot to specifiy the filespec.\n"
      "I.E. SCRUB *.ZiP\n");
}
