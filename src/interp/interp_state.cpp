#include "interp/interp_state.h"

#include <algorithm>
#include <cstdint>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "surface/surface_state.h"

InterpState Interp;

namespace {
// The loop count follows the surface walk's count of sectors left as far as
// 32 bits go.
void FollowSurfaceLeft(uint64_t left) {
  Interp.LoopCount = static_cast<int32_t>(std::min<uint64_t>(left, INT32_MAX));
}
}  // namespace

void ResetToolState() {
  ResetDriveState();
  Surface = SurfaceState();
  Surface.FollowLeft = FollowSurfaceLeft;
  Keyboard = KeyboardState();
  Interp.ScriptFile.Close();
  Interp = InterpState();
}
