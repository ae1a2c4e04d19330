// Routines whose area has not landed yet. Each area removes its own lines from here.
#include "shell/Routines.h"

// records
