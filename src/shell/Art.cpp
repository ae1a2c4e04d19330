/*
 * Registers the compiled-in pictures once, however often it is called.
 */
#include "shell/Art.h"

#include <QtGlobal>

static void InitArtResource() { Q_INIT_RESOURCE(quorvane); }

void InitArt() {
    static bool done = false;
    if (done) return;
    done = true;
    InitArtResource();
}
