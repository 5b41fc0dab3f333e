// The operator's front end.
#pragma once

void MainMenu();
void SurfaceTest();
void InitializeDrive();
