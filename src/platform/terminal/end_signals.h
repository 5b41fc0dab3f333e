// SIGINT, SIGTERM and SIGHUP end the program at a safe point instead of
// wherever they arrive: between two drive commands, while input is awaited,
// or once the surface test has written what it tested. The program's end
// gives the drive its settings back and restores the terminal first.
#pragma once

// Installs the handlers (a signal the parent ignores stays ignored). end
// runs at the safe point, with the signal's number; it must not return.
void InstallEndSignals(void (*end)(int signalNumber));
// The signal that asks the program to end, 0 when none has arrived.
int PendingEndSignal();
// While held, a signal is only recorded: the surface test stops its walk,
// writes its files and then lets it end the program.
void HoldEndSignals(bool hold);
// Ends the program through the end action when a signal is pending and not
// held; returns otherwise.
void EndIfSignalled();
// The signal's name: "SIGINT", "SIGTERM", "SIGHUP" (else "signal N").
const char* EndSignalName(int signalNumber);
