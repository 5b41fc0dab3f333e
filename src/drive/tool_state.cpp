#include "drive/tool_state.h"

ToolState Tool;

void ResetToolState() {
  uint8_t* buffer = Tool.TransferBuffer;
  Tool.ScriptFile.Close();
  Tool = ToolState();
  if (buffer == nullptr) buffer = new uint8_t[kTransferBufferSize];
  Tool.TransferBuffer = buffer;
}
