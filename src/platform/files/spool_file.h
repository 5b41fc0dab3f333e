// A file without a name for what a run gathers that need not stay in
// memory: it is gone when it is closed or the program ends, however it ends,
// so a killed run leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>

// A new empty one in $TMPDIR (or /tmp) opened to be read and written: the
// descriptor, or -1 with errno's value in error.
int OpenSpoolFile(int& error);

// Reads up to size bytes at offset: the count read (less only at the end),
// or -1 with errno's value in error.
long long ReadSpoolAt(int fd, uint64_t offset, void* data, size_t size, int& error);
