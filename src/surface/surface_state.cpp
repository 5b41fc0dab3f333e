/*
 * Defines the state the walk and its callers share.
 */
#include "surface/surface_state.h"

// Outlives each test, so StartSurfaceTest zeroes its counts.
SurfaceState Surface;
