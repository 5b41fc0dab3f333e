// The procedures that run the commands, one per command code. Each takes its
// words from Tool.CommandLine and reports a rejected parameter by setting
// Tool.CommandStatus to StatusInvalidParameter.
#pragma once

// Command loop (commands_loop.cpp).
void CmdQuit();
void CmdNothing();  // label, endif

// Drive selection (commands_select.cpp).
void CmdDrive();
void CmdBase();
void CmdAdapter();
void CmdSocket();

// Sector transfers (commands_transfer.cpp).
void CmdRead();
void CmdReadMultiple();
void CmdWriteMultiple();
void CmdLba();
void CmdVerify();
void CmdWrite();
void CmdTranslate();
void CmdFormat();
void CmdErase();
void CmdReadDma();
void CmdWriteDma();

// Drive control (commands_control.cpp).
void CmdDiagnostics();
void CmdIdentify();
void CmdWear();
void CmdReset();
void CmdSetPor();
void CmdInit();
void CmdLock();
void CmdSense();
void CmdResetPorts();
void CmdSetMultiple();

// Registers and settings display (commands_register.cpp).
void CmdInPort();
void CmdOutPort();
void CmdDataIn();
void CmdDataOut();
void CmdTaskFile();
void CmdVars();

// Counters and script structure (commands_loop_count.cpp: loop; the rest in
// commands_script.cpp).
void CmdLoop();
void CmdStopErr();
void CmdTimeout();
void CmdIncrement();
void CmdPause();
void CmdAdd();
void CmdMul();
void CmdEcho();
void CmdIf();
void CmdGoto();
void CmdRun();
void CmdClearScreen();

// Buffer and files (commands_buffer.cpp).
void CmdDumpBuffer();
void CmdBufferOffset();
void CmdLoadBuffer();
void CmdSaveBuffer();
void CmdFileName();

// Help (help.cpp) and menu (menu/menu_command.cpp).
void CmdHelp();
void CmdMenue();
