// The repeat rule shared by read, rm, verify, write, translate, format, inp
// and outp: LoopCount repetitions, a stop test before each, LoopCount back to
// 1 at the end whatever happened.
#pragma once

#include <functional>

enum class RepeatStop {
  Never,               // inp, outp
  OnResult,            // translate, format: LastResult not 0
  OnResultOrKeyPress,  // read, rm, verify, write: also a waiting key
};

// Runs body while repetitions are left and the stop test allows it.
void RepeatByLoopCount(RepeatStop stop, const std::function<void()>& body);
