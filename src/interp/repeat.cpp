#include "interp/repeat.h"

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/interp_state.h"
#include "platform/terminal/console.h"

void RepeatByLoopCount(RepeatStop stop, const std::function<void()>& body) {
  for (int32_t left = Interp.LoopCount; left > 0; --left) {
    if (stop != RepeatStop::Never && Drive.LastResult != 0) break;
    if (stop == RepeatStop::OnResultOrKeyPress && KeyWaiting()) break;
    body();
    // A drive that went away ends the repetitions, inp's and outp's too;
    // the one that found it gone ran and holds its result.
    if (SelectedDriveGone()) break;
  }
  Interp.LoopCount = 1;
}
