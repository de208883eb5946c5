// The program's life cycle: start-up, the main thread's polling loop, teardown and the exit
// handler that returns to the menu program.
#include "host_state.h"

#include <fcntl.h>
#include <libintl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio_out.h"
#include "cfgstore.h"
#include "charset.h"
#include "devseam.h"
#include "device_font.h"
#include "input.h"
#include "movie_check.h"
#include "orvopath.h"
#include "overlay_ui.h"
#include "porting_host.h"
#include "sdlext.h"

// The process environment, passed to posix_spawn so that each child inherits it.
extern char** environ;

// These globals are shared with the timer and overlay code. g_hostLock stays null until HostMain
// creates it, and g_quitDeadline 0 means no quit is armed.
DevInfo g_devInfo = {};
HostSettings g_hostSettings = {};
std::atomic<SDL_mutex*> g_hostLock{nullptr};
std::atomic<int32_t> g_tearingDown{0};
std::atomic<int32_t> g_popupRequest{0};
std::atomic<uint32_t> g_quitDeadline{0};

namespace {

// Its bytes are printed in memory order at start-up, so the log shows the byte order; on a
// little-endian machine the line begins "ef cd ab 89".
constexpr uint64_t kTestPattern = 0x0123456789ABCDEFull;
// The main loop sleeps this many microseconds (1 ms) between polls.
constexpr useconds_t kPollUs = 1000;
// Process exit codes for an SDL failure, a video-mode failure and a font-engine failure; SDL and
// font failures share code 1.
constexpr int kExitSdl = 1;
constexpr int kExitVideo = 2;
constexpr int kExitFont = 1;
constexpr const char* kDefaultLanguage = "en_US.utf8";
constexpr int32_t kDefaultVolume = 80;
// Buffer size for the menu argument; both strings HostExitArgument returns fit in it.
constexpr uint32_t kExitArgBytes = 32;
// A relative path, so the script is found only when the working directory holds it.
constexpr const char* kRestartScript = "./Pexmo_restart_menu.sh";

// Copies src into a buffer of `size` bytes; false (and an empty buffer) when it does not fit.
bool CopyBounded(char* dst, size_t size, const char* src) {
    // For example, with size 4, "abc" (3 bytes) fits with its terminator, while "abcd" (4) does
    // not and leaves "".
    size_t n = std::strlen(src);
    if (n >= size) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src, n + 1);
    return true;
}

// Starts a program in the background without a shell.
void SpawnBackground(const char* path, const char* arg) {
    pid_t pid = 0;
    // argv holds the program path as argv[0], then the optional argument, then null.
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
    if (arg == nullptr) argv[1] = nullptr;
    // The spawn result is not checked and the child is not waited for; it runs on its own.
    posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
}

// Until the mutex exists, Lock and Unlock do nothing.
void Lock() {
    if (g_hostLock != nullptr) SDL_mutexP(g_hostLock);
}
void Unlock() {
    if (g_hostLock != nullptr) SDL_mutexV(g_hostLock);
}

// SD-card state from the GPIO device: nonzero means the card is gone. A failed request counts
// as a card present.
int32_t SdCardGone() {
    // If the GPIO device cannot be opened or the request fails, the card counts as present, so no
    // eject popup is raised.
    int fd = DevSeam_Open(DEVSEAM_GPIO_PATH, O_RDONLY);
    if (fd < 0) return 0;
    int state = 0;
    if (DevSeam_Ioctl(fd, DEVSEAM_GPIO_SD_STATE, &state) != 0) state = 0;
    DevSeam_Close(fd);
    return state;
}

}  // namespace

const char* HostExitArgument(int32_t state, int32_t beforeexe) {
    // Only a program that ended in the open-file state passes an argument to the menu: beforeexe 1
    // gives "--view-flash", and any other value gives "--view-flashgame".
    if (state != UI_OPEN_FILE) return "";
    return beforeexe == 1 ? "--view-flash" : "--view-flashgame";
}

int32_t PopupQuitTimer(uint32_t now) {
    uint32_t due = g_quitDeadline;
    // Comparing the signed difference keeps the test right across tick wrap-around: due 0xFFFFFFF0
    // and now 0x10 give +0x20, so the quit fires. A due of 0 means disarmed.
    if (due == 0 || static_cast<int32_t>(now - due) < 0) return 0;
    g_devInfo.quitFlag = 1;
    return 1;
}

int HostMain(int argc, char** argv) {
    // One line at a time, so that a log read through a pipe keeps its order with the children's.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const uint8_t* pattern = reinterpret_cast<const uint8_t*>(&kTestPattern);
    std::printf("%02x %02x %02x %02x %02x %02x %02x %02x ", pattern[0], pattern[1], pattern[2],
                pattern[3], pattern[4], pattern[5], pattern[6], pattern[7]);
    std::printf("[Sample Program Start....................................]\n");
    std::printf("sizeof double   %d ..........]\n", static_cast<int>(sizeof(double)));
    // Registered before any exit, so every std::exit below and the normal return end in Terminate,
    // which replaces the process with the menu program.
    std::atexit(Terminate);

    char path[HOST_PATH_BYTES] = {};
    // Why there is no movie to play, for standard error; null when there is a path.
    const char* usage = nullptr;
    // Exactly one argument is accepted. A name without ".swf" only prints a warning and is still
    // played.
    if (argc < 2) {
        std::printf("Please insert FileName\n");
        usage = "no movie file given";
    } else if (argc == 2) {
        if (!CopyBounded(path, sizeof path, argv[1])) {
            std::printf("File path too long\n");
            usage = "the movie path is longer than 259 bytes";
        } else {
            if (std::strstr(path, ".swf") == nullptr) std::printf("Please insert SWF File\n");
            const char* slash = std::strrchr(path, '/');
            // The window title is the part after the last slash, cut to fit the title buffer when
            // it is too long.
            const char* title = slash != nullptr ? slash + 1 : path;
            if (!CopyBounded(g_hostSettings.title, sizeof g_hostSettings.title, title)) {
                std::snprintf(g_hostSettings.title, sizeof g_hostSettings.title, "%.*s",
                              static_cast<int>(sizeof g_hostSettings.title - 1), title);
            }
        }
    } else {
        std::printf("Wrong Parameter\n");
        std::printf("[Application Name] [SWF File Name]\n");
        usage = "one movie file only";
    }
    // A movie that cannot be played ends the program here, before any window opens. The exit
    // handler still returns the console to the menu program.
    if (usage != nullptr) {
        std::fprintf(stderr, "swfplay: %s\nusage: swfplay MOVIE.swf\n", usage);
        std::exit(HOST_EXIT_USAGE);
    }
    // A refused movie exits here. A too-large one continues so that the engine start can raise its
    // popup, with the exit status already set to HOST_EXIT_MOVIE.
    const HostMovieCheck check = HostCheckMovieFile(path, HOST_MAX_MOVIE_BYTES);
    if (check.verdict != MOVIE_PLAYABLE) std::fprintf(stderr, "swfplay: %s\n", check.message.c_str());
    if (check.verdict == MOVIE_REFUSED) std::exit(HOST_EXIT_MOVIE);
    int status = check.verdict == MOVIE_TOO_LARGE ? HOST_EXIT_MOVIE : 0;

    if (SDL_Init(HOST_SDL_INIT_FLAGS) < 0) {
        std::printf("Can`t Initialize SDL: %s\n", SDL_GetError());
        std::exit(kExitSdl);
    }
    if (SDL_NumJoysticks() > 0) {
        g_devInfo.joystick = SDL_JoystickOpen(0);
        if (g_devInfo.joystick == nullptr) std::printf("Can`t open joystick 0: %s\n", SDL_GetError());
    }
    SDL_ShowCursor(0);
    g_devInfo.screen = SDL_SetVideoMode(HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT, HOST_SCREEN_BPP, 0);
    if (g_devInfo.screen == nullptr) {
        std::printf("Can`t set 320x240x16 video mode: %s\n", SDL_GetError());
        std::exit(kExitVideo);
    }
    // The mutex is created before InitializePlayer and the engine start, so every later Lock
    // really locks.
    g_hostLock = SDL_CreateMutex();
    InitializePlayer();
    g_hostSettings.HostUiState = UI_PLAYING;
    LoadUiImages(UI_PLAYING);

    // The engine start runs under the host lock, so timer callbacks cannot enter the engine while
    // it is half started.
    Lock();
    int32_t rc = PlayBufferPexmo(path);
    // -1 is PlayBufferPexmo's over-size result, turned here into a popup request.
    if (rc == -1) {
        g_popupRequest = UI_TOO_LARGE;
        status = HOST_EXIT_MOVIE;
    } else if (g_devInfo.hPexmo == nullptr) {
        // Nothing would end the program but an SD-card eject: end it now.
        std::fprintf(stderr, "swfplay: %s could not be played: the engine refused it\n", path);
        g_devInfo.quitFlag = 1;
        status = HOST_EXIT_MOVIE;
    }
    // Nothing armed (no engine, or a movie that stopped at once): the host's own tick pumps
    // events and raises the popup.
    if (HostTimerInterval() == 0) HostArmIdleTick();
    Unlock();

    // beforeexe is read once here; it decides both the SD-card watch below and the menu argument
    // in Terminate.
    INI_Open(OrvoPath(HOST_COMMON_INI).c_str());
    g_devInfo.beforeexe = INI_ReadInt("main", "beforeexe", 0);
    INI_Close();
    sync();

    // The loop only polls; it ends when quitFlag is set, here, by PopupQuitTimer or by other host
    // code.
    while (g_devInfo.quitFlag == 0) {
        usleep(kPollUs);
        // The eject popup is requested only once, because sdEjectShown stays set afterwards.
        if (g_devInfo.beforeexe == 1 && SdCardGone() != 0 && !g_devInfo.sdEjectShown) {
            g_devInfo.sdEjectShown = 1;
            g_popupRequest = UI_SD_EJECTED;
        }
        PopupQuitTimer(SDL_GetTicks());
    }
    // status survives shutdown and is returned to the caller.
    ShutdownPlayer();
    return status;
}

int32_t InitializePlayer() {
    std::printf("InitializePlayer()\n");
    // The restart script is spawned only if it exists and is executable.
    if (access(kRestartScript, X_OK) == 0) SpawnBackground(kRestartScript, nullptr);
    g_devInfo.width = HOST_SCREEN_WIDTH;
    g_devInfo.height = HOST_SCREEN_HEIGHT;
    g_devInfo.penMoveCode = HOST_PEN_MOVE_CODE;
    g_devInfo.hPexmo = nullptr;
    std::memset(g_devInfo.path, 0, sizeof g_devInfo.path);
    // The frame pixels point into the SDL screen, which HostMain sets before calling this.
    g_devInfo.framePixels = g_devInfo.screen != nullptr ? g_devInfo.screen->pixels : nullptr;
    SDL_LumoDevIfInit(1);

    INI_Open(OrvoPath(HOST_COMMON_INI).c_str());
    const char* lang = INI_ReadText("main", "language", kDefaultLanguage);
    // A missing language name, or one too long for the buffer, falls back to en_US.utf8.
    if (lang == nullptr || !CopyBounded(g_overlay.locale, sizeof g_overlay.locale, lang)) {
        // A name that does not fit is not a locale of this console.
        CopyBounded(g_overlay.locale, sizeof g_overlay.locale, kDefaultLanguage);
    }
    g_overlay.volume = INI_ReadInt("sound", "volume", kDefaultVolume);
    INI_Close();

    g_overlay.language = LanguageIndexOf(g_overlay.locale);
    // The locale is applied to the C library, to child processes through LC_ALL, to gettext
    // (catalogs under the relative "locales" directory) and to the charset converter.
    std::setlocale(LC_ALL, g_overlay.locale);
    setenv("LC_ALL", g_overlay.locale, 1);
    bindtextdomain(HOST_TEXT_DOMAIN, "locales");
    textdomain(HOST_TEXT_DOMAIN);
    Charset_SetLanguage(g_overlay.locale);

    // Without a font engine the program exits with code 1. The face is loaded and embedded bitmaps
    // enabled, as in DeviceFontOpen.
    g_font.library = vf5_Init(HOST_FONT_POOL_BYTES, HOST_FONT_CACHE_BYTES, 0);
    if (g_font.library == nullptr) std::exit(kExitFont);
    g_font.face = vf5_LoadFont(g_font.library, HOST_SYSTEM_FONT);
    vf5_SetEmbeddedBitmaps(g_font.library, g_font.face, 1);
    return 1;
}

int32_t PlayBufferPexmo(const char* path) {
    // Returns 0 when the file cannot be opened or read, -1 when it exceeds HOST_MAX_MOVIE_BYTES,
    // and 1 otherwise, including when the engine refuses the movie; hPexmo then stays null.
    FILE* f = path != nullptr && path[0] != '\0' ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        std::printf("PlayBufferPexmo() cannot open the movie file\n");
        return 0;
    }
    long size = -1;
    // The size comes from seeking to the end. A failed seek or tell keeps -1, which counts as
    // unreadable.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        std::printf("PlayBufferPexmo() cannot read the movie file\n");
        return 0;
    }
    if (size > static_cast<long>(HOST_MAX_MOVIE_BYTES)) {
        std::printf("FLASH FILE SIZE: %d\n", static_cast<int>(size));
        std::fclose(f);
        return -1;
    }
    // An empty file still gets a 1-byte block, so a null result always means the allocation
    // failed.
    uint8_t* mem = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (mem == nullptr || std::fread(mem, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        std::free(mem);
        std::fclose(f);
        std::printf("PlayBufferPexmo() cannot read the movie file\n");
        return 0;
    }
    std::fclose(f);
    sync();
    g_devInfo.pFileMem = mem;
    CopyBounded(g_devInfo.path, sizeof g_devInfo.path, path);
    std::printf("PlayBufferPexmo() g_devInfo.pFileMem = 0x%08lx filesize = %d\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mem)), static_cast<int>(size));
    std::printf("pstrFilePath = %s\n", g_devInfo.path);
    // Any earlier heap block is freed before a new one is taken, so a second call does not hold
    // two.
    std::free(g_devInfo.pMemBlock);
    g_devInfo.pMemBlock = static_cast<uint8_t*>(std::malloc(HOST_ENGINE_HEAP_BYTES));
    std::printf("g_devInfo.pMemBlock = 0x%08lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_devInfo.pMemBlock)));
    if (g_devInfo.pMemBlock != nullptr) {
        // The engine is given both buffers; they stay allocated until DestroyPlayer frees them
        // after qvwi_destroy.
        g_devInfo.hPexmo = qvwi_createFromMemory(&g_devInfo, g_devInfo.pFileMem, static_cast<uint32_t>(size),
                                                 g_devInfo.pMemBlock, HOST_ENGINE_HEAP_BYTES);
    }
    if (g_devInfo.hPexmo == nullptr) {
        std::printf("Error qvwi_createFromMemory!!\n");
        // Without an engine nothing else would free them.
        std::free(g_devInfo.pMemBlock);
        g_devInfo.pMemBlock = nullptr;
        std::free(g_devInfo.pFileMem);
        g_devInfo.pFileMem = nullptr;
        return 1;
    }
    int32_t init = qvwi_intialize(g_devInfo.hPexmo, "", "");
    std::printf("initialize = %d\n", init);
    std::printf("qvwi_intialize g_devInfo.hPexmo = 0x%08lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_devInfo.hPexmo)));
    // The start call is bracketed by HostBeginEngineCall and HostEndEngineCall, as in
    // PlayFilePexmo.
    HostBeginEngineCall();
    qvwi_start(g_devInfo.hPexmo, 0, 0, g_devInfo.width, g_devInfo.height);
    HostEndEngineCall();
    return 1;
}

// The engine reads the movie by its path, so no pFileMem is kept; the result is 1 on every path.
int32_t PlayFilePexmo(const char* path) {
    std::free(g_devInfo.pMemBlock);
    g_devInfo.pMemBlock = static_cast<uint8_t*>(std::malloc(HOST_ENGINE_HEAP_BYTES));
    if (g_devInfo.pMemBlock == nullptr || path == nullptr) return 1;
    g_devInfo.hPexmo = qvwi_createFromFile(&g_devInfo, path, g_devInfo.pMemBlock, HOST_ENGINE_HEAP_BYTES);
    if (g_devInfo.hPexmo == nullptr) {
        std::printf("Error qvwi_createFromFile!!\n");
        return 1;
    }
    Rect16 rc{};
    // The preferred size is only logged; the engine still starts at the screen size.
    qvwi_getPreferredSize(g_devInfo.hPexmo, &rc);
    std::printf("qvwi_getPreferredSize rc.x1 = %d rc.y1 = %d rc.x2 = %d rc.y2 = %d\n", rc.x1, rc.y1,
                rc.x2, rc.y2);
    qvwi_intialize(g_devInfo.hPexmo, "", "");
    HostBeginEngineCall();
    qvwi_start(g_devInfo.hPexmo, 0, 0, g_devInfo.width, g_devInfo.height);
    HostEndEngineCall();
    return 1;
}

void ShutdownPlayer() {
    // No timer callback may run once teardown begins: wait for a running one, then cancel.
    g_devInfo.quitFlag = 1;
    Lock();
    g_tearingDown = 1;
    SDL_SetTimer(0, nullptr);
    Unlock();
    stop();
    SoundInit(-1, 0, 0);
    // The engine is stopped, then destroyed together with its buffers, before the font engine goes
    // away below.
    if (g_devInfo.hPexmo != nullptr) qvwi_stop(g_devInfo.hPexmo);
    DestroyPlayer();
    // The engine may have held size instances of the font engine until now.
    if (g_font.library != nullptr) {
        vf5_Exit(g_font.library);
        vf5_DestroyAllPools();
        g_font.library = nullptr;
        g_font.size = nullptr;
    }
    PlayerUi_Exitialize();
    SDL_LumoDevIfQuit();
    // The joystick is closed before SDL_Quit ends the subsystem it belongs to.
    if (g_devInfo.joystick != nullptr) {
        SDL_JoystickClose(g_devInfo.joystick);
        g_devInfo.joystick = nullptr;
    }
    SDL_Quit();
    // SDL_Quit frees the video surface, so the pointer is cleared.
    g_devInfo.screen = nullptr;
}

int32_t DestroyPlayer() {
    // With no engine, nothing is freed: the buffers are released only together with an engine.
    if (g_devInfo.hPexmo == nullptr) return 1;
    std::printf("DestroyPlayer() g_devInfo.hPexmo\n");
    // The engine is destroyed before its buffers are freed, since it was given them.
    qvwi_destroy(g_devInfo.hPexmo);
    g_devInfo.hPexmo = nullptr;
    if (g_devInfo.pMemBlock != nullptr) {
        std::printf("DestroyPlayer() g_devInfo.pMemBlock\n");
        std::free(g_devInfo.pMemBlock);
        g_devInfo.pMemBlock = nullptr;
    }
    if (g_devInfo.pFileMem != nullptr) {
        std::printf("DestroyPlayer() g_devInfo.pFileMem\n");
        std::free(g_devInfo.pFileMem);
        g_devInfo.pFileMem = nullptr;
    }
    return 1;
}

void Terminate() {
    std::printf("Terminate...\n");
    std::fflush(stdout);
    std::string dir = OrvoPath(HOST_ORVO_DIR);
    // A failed chdir is ignored.
    if (chdir(dir.c_str()) != 0) {
        // The menu program is started by its full path either way.
    }
    std::string kzid = OrvoPath(HOST_KZID_PROGRAM);
    // The kzid program is started in the background before the process is replaced.
    SpawnBackground(kzid.c_str(), nullptr);
    std::string menu = OrvoPath(HOST_MENU_PROGRAM);
    char arg[kExitArgBytes] = {};
    CopyBounded(arg, sizeof arg, HostExitArgument(g_hostSettings.HostUiState, g_devInfo.beforeexe));
    if (arg[0] != '\0') {
        // On success execl does not return: the process becomes the menu program, passed the exit
        // argument only when HostExitArgument gave one. On failure execl returns and the exit
        // continues.
        execl(menu.c_str(), menu.c_str(), arg, static_cast<char*>(nullptr));
    } else {
        execl(menu.c_str(), menu.c_str(), static_cast<char*>(nullptr));
    }
}
