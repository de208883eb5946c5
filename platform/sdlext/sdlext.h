/* The console's extensions to SDL 1.2, as this machine stands them in.
 *
 * On the console these live in its own SDL build. SDL_LumoDevIfInit / SDL_LumoDevIfQuit bring the
 * console's device interface up and down around the program's life; SDL_GetBattryCheck reports the
 * battery level; SDL_videofd is a data symbol the console's SDL refers to and the program may define
 * (the display's descriptor; -1 when none). When the program does not define it, this library does.
 *
 * Here the device interface does nothing but count, and the battery level is whatever a test set
 * (SdlExt_SetBatteryLevel), 4 (full) otherwise. Calls are recorded so that a test can check their
 * order and arguments.
 */
#ifndef SDLEXT_H
#define SDLEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int SDL_videofd;

/* Brings the device interface up; returns 0. */
int SDL_LumoDevIfInit(int flags);
/* Takes it down. */
void SDL_LumoDevIfQuit(void);
/* Writes the battery level (1 low .. 4 full on the console; any 16-bit value a test set here) into
 * *level and returns 0; returns -1 for a null pointer. */
int SDL_GetBattryCheck(uint16_t* level);

/* ---- Stand-in controls for tests ---- */

/* The level SDL_GetBattryCheck reports from now on. */
void SdlExt_SetBatteryLevel(uint16_t level);
/* Whether the device interface is up (Init seen and no Quit since). */
int SdlExt_IsUp(void);
/* The calls so far, one line each ("SDL_LumoDevIfInit(1)", "SDL_LumoDevIfQuit()",
 * "SDL_GetBattryCheck"), joined by '\n', into buf (NUL-terminated, cut to bufSize). Returns the full
 * length. */
int SdlExt_CallLog(char* buf, int bufSize);
/* Forgets the calls and sets the level back to 4 and the interface down. */
void SdlExt_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
