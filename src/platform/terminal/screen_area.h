// The tool's 80x25 text screen on a terminal of another size. On a taller
// terminal the scrolling area is set to rows 1-25, so that text scrolls and
// rows are placed exactly as on an 80x25 screen; on a smaller one the user
// is told once, on stderr, that the screen needs 80x25: when the area is
// taken, or, for a terminal made smaller while the area is kept, when it is
// given back, so that no screen of the menu covers the line. The size is
// read when the area is taken and again after every resize (SIGWINCH).
#pragma once

// Takes the area on the terminal on fd (the console has flushed its output).
// True when the terminal is too small and the line about it was written now.
bool KeepTextScreenArea(int fd);
// Gives the terminal its whole height back; nothing when the area is not kept.
void ReleaseTextScreenArea();
// Whether the release will write the line about a too small terminal.
bool SmallTerminalLinePending();
// Before output is written: after a resize, reads the size again and sets the
// scrolling area anew (a terminal resets it when it is resized).
void FollowTerminalSize();

// The width of the terminal on fd in columns; 0 when it is no terminal.
int TerminalColumns(int fd);

// For signal handlers: the whole height back, and whether it was kept, so
// that a continued process can take it again (async-signal-safe).
bool ReleaseTextScreenAreaInSignal();
// The area is to be set again before the next output (after SIGCONT).
void TextScreenAreaNeedsRefresh();
