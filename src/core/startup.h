// Start-up: options, console, the tool's state, banner, the Socket Services check,
// and the front end.
#pragma once

// Runs the whole program and returns its exit code.
int RunTool(int argc, char** argv);

// Ends the program from anywhere: flushes the console and the emulated
// drives, restores the terminal, and exits with the code.
[[noreturn]] void EndProgram(int code);
