// The surface test from the command line on each card the options give:
// one card is tested in this process; several side by side, one worker
// process a card (the tool's state is one per process), with a summary
// table at the end.
#pragma once

#include <string>
#include <vector>

#include "options/options.h"
#include "surface/progress_meter.h"

// How progress shows: as --progress says, else a bar on a terminal and
// lines elsewhere; nothing under -q.
ProgressStyle ProgressStyleOf(const ToolOptions& options);

// The cards: every --device, else every --drive; one (the drive start-up
// selects) when neither is given.
size_t SurfaceCardCount(const ToolOptions& options);

// The file names of card n (from 1): "%n" in a name becomes n. With
// several cards every name must hold "%n"; false with a message otherwise.
bool SurfaceCardFiles(ToolOptions& options, size_t card, size_t cards, std::string& error);

// Several cards: false with a message naming both when two cards' files
// (images, fault files, devices, reports, lists and maps, by what they are
// or, for a file still to be made, by the name it will get) are one file.
// A fault file may serve several cards.
bool SurfaceCardFilesApart(const ToolOptions& options, std::string& error);

// In a worker: the other cards' files its parent gave it, which none of its
// own writes may reach.
void TakeOtherCardFiles();

// Several cards: starts a worker for each, shows their lines and progress,
// then the summary; returns the worst exit code.
int RunSurfaceWorkers(const ToolOptions& options);

// The file descriptor a worker writes its progress to (from the
// environment its parent gave it), or -1.
int SurfaceWorkerProgressFd();
