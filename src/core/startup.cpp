#include "core/startup.h"

#include <cstdlib>
#include <cstring>

#include "ata/socket_services.h"
#include "core/banner.h"
#include "core/tool_state.h"
#include "interp/command_loop.h"
#include "interp/help.h"
#include "platform/console.h"

void EndProgram(int code) {
  ConsoleFlush();
  std::exit(code);
}

int RunTool(int argc, char** argv) {
  ResetToolState();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-c") == 0) {
      Tool.CommandMode = true;
    } else if (std::strcmp(argv[i], "--access=ports") == 0) {
      Tool.AccessMode = 0;
    } else {
      Tool.StartupScript = argv[i];
    }
  }
  ClearScreen();
  ShowBanner();
  Tool.ControlRegister = 0x206;
  if (Tool.AccessMode == 1) {
    Tool.ControlRegister = 0x0E;
    uint8_t adapters = 0;
    uint16_t signature = 0;
    SsGetAdapterCount(adapters, signature);
    if (signature != kSocketServicesSignature || adapters == 0) {
      ConsoleWriteLine("No Socket Services Installed or Invalid Version");
      ConsoleWriteLine("Program aborted");
      EndProgram(1);
    }
    Tool.Adapter = 0;
    Tool.SocketCount = 0;
    SsInquireAdapter(0, Tool.TransferBuffer, Tool.SocketCount);
    Tool.Adapter = 0;
    Tool.Socket = 1;
  }
  if (!Tool.StartupScript.empty()) {
    Tool.ScriptFileName = Tool.StartupScript;
    Tool.ScriptActive = true;
    int error = 0;
    if (!Tool.ScriptFile.Open(Tool.ScriptFileName, error)) Tool.CommandStatus = StatusScriptNotOpened;
  } else if (Tool.CommandMode) {
    ShowCommandOverview();
  }
  if (Tool.CommandStatus <= 0) CommandLoop();
  ConsoleFlush();
  return Tool.ExitCode;
}
