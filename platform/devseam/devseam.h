/* Device seam: how the console programs reach /dev/GPIO, /dev/sound/dsp and /dev/sound/mixer.
 *
 * Callers open, ask and write through these functions instead of open/ioctl/write/close, passing the
 * console path and the console's request numbers. By default:
 *   - a path whose mapped form (see orvopath.h) is a character device is the real device, and every
 *     call goes to the system as it is (the console);
 *   - otherwise /dev/sound/dsp is played through SDL 1.2's audio output (the desktop: the OSS requests
 *     below are honoured, written PCM is queued in a 64 KiB buffer of 16 fragments of 4 KiB, and it
 *     drains at the sound's real rate even when SDL has no audio device); /dev/sound/mixer keeps the
 *     PCM volume that scales that output;
 *   - /dev/GPIO whose mapped form is a regular file answers requests from that file: a line "9=1"
 *     answers request 9 with 1 (read at every request, so a test may change it while a program runs);
 *     a request without a line fails with EINVAL, except request 2, which takes no argument and
 *     succeeds; every request is also appended as a line "ioctl <n>" to the file's name + ".log";
 *   - anything else fails to open (ENOENT).
 * A test replaces all of it with DevSeam_SetOps (devseam_fake.h has a recording fake). A test that
 * runs a whole program can hear nothing and still check the sound: SDL_AUDIODRIVER=disk with
 * SDL_DISKAUDIOFILE=<file> makes SDL write the played PCM to that file.
 *
 * GPIO request 9 (SD-card state) is returned raw, as the driver reports it; each program reads it as
 * its own design says (the player: non-zero means the card is gone; the boot program: non-zero means a
 * card is present).
 *
 * Descriptors are real descriptors of this process (an emulated device holds one of /dev/null), so
 * they never collide with files the program opens itself; they must be closed with DevSeam_Close.
 */
#ifndef DEVSEAM_H
#define DEVSEAM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Console device paths. */
#define DEVSEAM_GPIO_PATH "/dev/GPIO"
#define DEVSEAM_DSP_PATH "/dev/sound/dsp"
#define DEVSEAM_MIXER_PATH "/dev/sound/mixer"

/* GPIO requests. */
#define DEVSEAM_GPIO_SD_STATE 9u        /* int*: SD-card state, raw */
#define DEVSEAM_GPIO_PICTURE_SELECT 12u /* int*: picture selector */
#define DEVSEAM_GPIO_REQUEST_2 2u       /* no argument */

/* OSS requests, as the console's driver numbers them. */
#define DEVSEAM_SNDCTL_DSP_RESET 0x5000u
#define DEVSEAM_SNDCTL_DSP_SPEED 0xC0045002u
#define DEVSEAM_SNDCTL_DSP_SETFMT 0xC0045005u
#define DEVSEAM_SNDCTL_DSP_CHANNELS 0xC0045006u
#define DEVSEAM_SNDCTL_DSP_GETOSPACE 0x8010500Cu
#define DEVSEAM_SOUND_MIXER_WRITE_PCM 0xC0044D04u
#define DEVSEAM_SOUND_MIXER_READ_PCM 0x80044D04u

/* OSS sample formats. */
#define DEVSEAM_AFMT_U8 0x08
#define DEVSEAM_AFMT_S16_LE 0x10
#define DEVSEAM_AFMT_S16_BE 0x20
#define DEVSEAM_AFMT_S8 0x40

/* The answer to SNDCTL_DSP_GETOSPACE. */
typedef struct DevSeamBufInfo {
    int32_t fragments;  /* whole free fragments */
    int32_t fragstotal; /* fragments of the buffer */
    int32_t fragsize;   /* bytes of one fragment */
    int32_t bytes;      /* free bytes */
} DevSeamBufInfo;

/* The emulated dsp takes SNDCTL_DSP_CHANNELS as the console's driver does: 0 is mono and 1 stereo (a
 * stereo flag); 2 also means stereo. The value is left unchanged. SNDCTL_DSP_SETFMT writes back the
 * format used (16-bit little-endian for one it does not know). */

/* A table of device operations. Every slot is called with the table's user word first; each returns
 * what the system call of its name returns, with errno set on failure. */
typedef struct DevSeamOps {
    /* Open path (a console path, unmapped) with open(2) flags. Returns a descriptor or -1. */
    int (*open)(void* user, const char* path, int flags);
    /* Close a descriptor open() returned. */
    int (*close)(void* user, int fd);
    /* A device request; arg points to the request's argument, or is null for request 2. */
    int (*ioctl)(void* user, int fd, unsigned long request, void* arg);
    /* Write count bytes; returns the bytes taken or -1. */
    ssize_t (*write)(void* user, int fd, const void* buf, size_t count);
} DevSeamOps;

int DevSeam_Open(const char* path, int flags);
int DevSeam_Close(int fd);
int DevSeam_Ioctl(int fd, unsigned long request, void* arg);
ssize_t DevSeam_Write(int fd, const void* buf, size_t count);

/* Replaces the default operations with ops (kept by pointer, with user) until called with null. Set it
 * while no device is open. */
void DevSeam_SetOps(const DevSeamOps* ops, void* user);

#ifdef __cplusplus
}
#endif

#endif
