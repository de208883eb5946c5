// The display descriptor symbol the console's SDL refers to. Kept in a file of its own: when the
// program defines SDL_videofd itself, the linker takes the program's and never pulls this one in.
#include "sdlext.h"

extern "C" {
int SDL_videofd = -1;
}
