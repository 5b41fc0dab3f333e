// The terminal's input mode for the whole run: non-canonical and without echo,
// so that single keys can be read and tested, with the signal keys (Ctrl-C)
// still working. The saved settings come back on every exit path.
#pragma once

// Saves the settings of the terminal on fd and switches it to the tool's mode.
// Installs handlers that restore the settings before the process dies of
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE or a crash, and that give the
// shell its settings while the job is stopped (Ctrl-Z). False when fd is no
// terminal or refuses the change.
bool EnterRawTerminalMode(int fd);
// Gives the terminal its saved settings back; does nothing when they are back
// already. Async-signal-safe.
void LeaveRawTerminalMode();
bool RawTerminalModeActive();
// While a line is typed at the prompt, Ctrl-C is a key of the line editor
// (it abandons the line) instead of the signal that ends the program; on
// gives the key to the editor, off gives the signal back. Does nothing when
// the terminal is not in the tool's mode.
void LetLineEditorTakeInterruptKey(bool on);
