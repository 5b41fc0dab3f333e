#pragma once

// Four lines: empty, the name with the ownership notice, the version, empty.
void ShowBanner();
