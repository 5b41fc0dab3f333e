// Temporary: commands whose procedures are still being written say so.
#pragma once
void CommandNotBuilt();
