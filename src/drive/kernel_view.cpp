/*
 * Keeps one process-wide hook and forwards the drive number to it; without a hook the answer is an
 * empty text.
 */
#include "drive/kernel_view.h"

namespace {
PartitionRereadHook rereadHook = nullptr;
}  // namespace

void SetPartitionRereadHook(PartitionRereadHook hook) { rereadHook = hook; }

std::string KernelRereadsPartitionTable(uint8_t drive) {
  return rereadHook != nullptr ? rereadHook(drive) : std::string();
}
