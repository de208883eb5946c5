// The overlay: pictures blitted into the screen surface the engine draws into, texts through the
// device-font drawer, and the state machine of the menu, the popups and the key settings.
#include "overlay_ui.h"

#include <SDL/SDL_image.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio_out.h"
#include "cfgstore.h"
#include "device_font.h"
#include "engine_calls.h"
#include "input.h"
#include "orvopath.h"
#include "porting_host.h"

OverlayUiData g_overlay = {};

// Indexed by the PIC_ values, so this order must follow that enumeration. Each name is relative to
// OVERLAY_IMAGE_DIR and is resolved through OrvoPath.
const char* const OVERLAY_PICTURE_FILES[PIC_COUNT] = {
    "vol/vol_bg1.png", "vol/vol_num1.png", "vol/vol_bar1.png", "vol/vol_mute1.png",
    "popup_bg.png", "pop_q.png",
    "on_list.png", "on_exit.png", "rotate.png", "on_plus.png", "on_minus.png", "on_set.png",
    "titlebar.png", "menu_bg.png", "indicator_o.png", "setting/setting.png",
    "setting/enter-light.png", "setting/s-light.png", "setting/space-light.png",
    "setting/backspace-light.png", "setting/d-light.png", "setting/a-light.png",
    "setting/enter.png", "setting/s.png", "setting/space.png", "setting/backspace.png",
    "setting/d.png", "setting/a.png",
    "setting/ok_on.png", "setting/cancel_on.png",
    "setting/b-active.png", "setting/a-active.png", "setting/x-active.png",
    "setting/y-active.png", "setting/l-active.png", "setting/r-active.png",
};

namespace {

// A language's index here selects its entry in every popup position table below. LanguageIndexOf
// matches locale names exactly, and a null or unknown locale gives 0.
constexpr const char* kLanguages[] = {"en_US.utf8", "ko_KR.utf8", "zh_CN.utf8", "ja_JP.utf8",
                                      "de_DE.utf8", "es_ES.utf8", "fr_FR.utf8", "it_IT.utf8"};
constexpr int32_t kLanguageCount = 8;
enum : int32_t { LANG_EN = 0, LANG_KO, LANG_ZH, LANG_JA, LANG_DE, LANG_ES, LANG_FR, LANG_IT };

// Colour key of the popup background: its magenta pixels are not copied, so the stage shows
// through around the popup.
constexpr uint8_t kMagenta[3] = {255, 0, 255};
constexpr int32_t kPictureVariant = 1;
// Relative factors handed to the engine on each step. g_overlay.zoom counts the net steps so that
// the menu can cap them.
constexpr double kZoomIn = 1.25;
constexpr double kZoomOut = 0.75;
constexpr double kRotateDegrees = 90.0;
constexpr int32_t kSmallText = 12;
constexpr int32_t kPopupText = 16;
constexpr int32_t kOptionText = 18;
constexpr int32_t kBold = 1;
constexpr int32_t kPlain = 0;

// A menu entry: the picture is blitted at (px, py) when the entry is highlighted, its label is
// drawn at textX, and x0..x1, y0..y1 is its inclusive pen box.
struct MenuItem {
    const char* text;
    int32_t picture;
    int16_t px, py;
    int16_t textX;
    int16_t x0, x1, y0, y1;
};
// Indices 0-2 form the top row (y 179-205) and 3-5 the bottom row (y 206-239), in the columns x
// 0-47, 48-95 and 256-319.
constexpr MenuItem kMenu[OVERLAY_MENU_ITEMS] = {
    {"Open File", PIC_ON_LIST, 0, 179, 150, 0, 47, 179, 205},
    {"Zoom In", PIC_ON_PLUS, 48, 179, 160, 48, 95, 179, 205},
    {"Settings", PIC_ON_SET, 256, 179, 160, 256, 319, 179, 205},
    {"Clockwise", PIC_ROTATE, 0, 206, 140, 0, 47, 206, 239},
    {"Zoom Out", PIC_ON_MINUS, 48, 206, 160, 48, 95, 206, 239},
    {"Exit", PIC_ON_EXIT, 256, 206, 160, 256, 319, 206, 239},
};
// Up and down walk the items in column order 0, 3, 1, 4, 2, 5.
constexpr int32_t kMenuUp[OVERLAY_MENU_ITEMS] = {5, 3, 4, 0, 1, 2};
// From 0, Down goes to 3, then 1, 4, 2, 5 and back to 0; kMenuUp is the same walk reversed.
constexpr int32_t kMenuDown[OVERLAY_MENU_ITEMS] = {3, 4, 5, 1, 2, 0};

// Key-settings pictures by choice (13, s, space, 8, d, a).
constexpr int32_t kChoicePicture[KEY_CHOICE_COUNT] = {PIC_ENTER, PIC_S, PIC_SPACE, PIC_BACKSPACE, PIC_D, PIC_A};
// For each choice: the x of its picture within a row, and for the highlighted row, the x of its
// lit picture and how far that picture drops below the row's top.
constexpr int16_t kChoiceX[KEY_CHOICE_COUNT] = {209, 252, 209, 154, 252, 252};
constexpr int32_t kLightPicture[KEY_CHOICE_COUNT] = {PIC_ENTER_LIGHT, PIC_S_LIGHT, PIC_SPACE_LIGHT,
                                                    PIC_BACKSPACE_LIGHT, PIC_D_LIGHT, PIC_A_LIGHT};
constexpr int16_t kLightX[KEY_CHOICE_COUNT] = {170, 190, 170, 137, 190, 190};
constexpr int16_t kLightDy[KEY_CHOICE_COUNT] = {3, 5, 4, 4, 5, 5};
// Highlight picture for the cursor row's button label, indexed by configuration slot B, A, X, Y,
// L, R.
constexpr int32_t kActivePicture[KEY_COUNT] = {PIC_B_ACTIVE, PIC_A_ACTIVE, PIC_X_ACTIVE,
                                              PIC_Y_ACTIVE, PIC_L_ACTIVE, PIC_R_ACTIVE};
// Row i's highlight sits at y 15 + 29 * i and its choice picture at 20 + 29 * i, so row 5 (R)
// gives 160 and 165. Cursor values 6 and 7 stand for the OK and Cancel buttons.
constexpr int32_t kRowTop = 15;
constexpr int32_t kRowStep = 29;
constexpr int32_t kChoiceTop = 20;
constexpr int32_t kRowOk = 6;
constexpr int32_t kRowCancel = 7;
// Pen bands of the key-settings rows (inclusive).
constexpr int32_t kRowBands[KEY_COUNT][2] = {{15, 44}, {45, 73}, {74, 101}, {102, 131}, {132, 160}, {161, 189}};

// Popup message x by language (en, ko, zh, ja, de, es, fr, it).
constexpr int16_t kQuitX[kLanguageCount] = {115, 50, 80, 60, 100, 80, 100, 100};
// Left x of each popup text for each language, in kLanguages order. Language() keeps the index
// within these eight entries.
constexpr int16_t kRangeX[kLanguageCount] = {60, 60, 110, 70, 60, 60, 60, 60};
constexpr int16_t kEjectX[kLanguageCount] = {105, 60, 105, 60, 80, 70, 50, 40};
constexpr int16_t kOkX[kLanguageCount] = {85, 85, 85, 65, 75, 75, 75, 55};
constexpr int16_t kBX[kLanguageCount] = {115, 125, 125, 95, 105, 105, 105, 85};
constexpr int16_t kCancelX[kLanguageCount] = {160, 160, 160, 135, 145, 145, 145, 125};
constexpr int16_t kXX[kLanguageCount] = {215, 200, 200, 230, 215, 215, 230, 235};

// Does nothing when the picture failed to load or there is no screen. A source rectangle, when
// given, clips the part of the picture drawn; without one, the whole picture goes to (x, y).
void Blit(int32_t picture, int16_t x, int16_t y, const SDL_Rect* source = nullptr) {
    SDL_Surface* pic = g_overlay.pictures[picture];
    SDL_Surface* screen = g_devInfo.screen;
    if (pic == nullptr || screen == nullptr) return;
    SDL_Rect dst{x, y, 0, 0};
    SDL_Rect src{};
    if (source != nullptr) src = *source;
    SDL_BlitSurface(pic, source != nullptr ? &src : nullptr, screen, &dst);
}

// Translates msgid first, then draws it in a grey that uses one value for all three channels and
// the same size for both font dimensions.
void Text(const char* msgid, int16_t x, int16_t y, int16_t w, int16_t h, int32_t size, int32_t style,
          uint8_t grey) {
    DrawUtf8Text(g_devInfo.screen, TextBox{x, y, w, h}, OverlayText(msgid), grey, grey, grey, size,
                 size, static_cast<uint32_t>(style), 0, nullptr);
}

// Falls back to 0 (English) for any out-of-range index, so the position tables are never read past
// their eight entries.
int32_t Language() {
    int32_t l = g_overlay.language;
    return l >= 0 && l < kLanguageCount ? l : 0;
}

// The volume popup's step in the playing state and the key settings: shown for 30 redraws, then
// the stage is refreshed to erase it.
void VolumeStep(bool refreshAtEnd) {
    // StepVolume resets the counter. The popup is drawn on each redraw until the counter reaches
    // OVERLAY_VOLUME_SHOW_REDRAWS; the redraw that reaches it may request a stage refresh, and the
    // next redraw hides the popup.
    if (g_overlay.volumeVisible && g_overlay.volumeCounter < OVERLAY_VOLUME_SHOW_REDRAWS) {
        DrawVolumePopup();
        ++g_overlay.volumeCounter;
        if (refreshAtEnd && g_overlay.volumeCounter == OVERLAY_VOLUME_SHOW_REDRAWS) HostRequestRefresh();
    } else {
        g_overlay.volumeVisible = 0;
    }
}

// Skipped when there is no engine; bracketed by HostBeginEngineCall and HostEndEngineCall like the
// other engine calls.
void EngineZoom(double scale) {
    if (g_devInfo.hPexmo == nullptr) return;
    HostBeginEngineCall();
    g_engineCalls.zoom(g_devInfo.hPexmo, scale, scale);
    HostEndEngineCall();
}

void EngineRotate() {
    if (g_devInfo.hPexmo == nullptr) return;
    HostBeginEngineCall();
    g_engineCalls.rotate(g_devInfo.hPexmo, kRotateDegrees);
    HostEndEngineCall();
}

// Records the exit state before raising the quit flag, so anything that reads HostUiState after
// seeing the flag finds the reason for quitting.
void Quit(int32_t state) {
    g_hostSettings.HostUiState = state;
    g_devInfo.quitFlag = 1;
}

// Item 0 quits towards the file chooser, item 2 opens the key settings, and item 5 raises the quit
// popup the same way the quit button does.
void ActivateMenuItem(int32_t item) {
    switch (item) {
        case 0: Quit(UI_OPEN_FILE); break;
        case 1:
            // The test runs before the increment, so the counter can reach OVERLAY_ZOOM_LIMIT + 1,
            // and -OVERLAY_ZOOM_LIMIT - 1 on the way out.
            if (g_overlay.zoom <= OVERLAY_ZOOM_LIMIT) {
                EngineZoom(kZoomIn);
                ++g_overlay.zoom;
            }
            break;
        case 2: g_hostSettings.HostUiState = UI_KEY_SETTINGS; break;
        case 3: EngineRotate(); break;
        case 4:
            if (g_overlay.zoom >= -OVERLAY_ZOOM_LIMIT) {
                EngineZoom(kZoomOut);
                --g_overlay.zoom;
            }
            break;
        case 5:
            g_hostSettings.HostUiState = UI_PLAYING;
            HostRequestRefresh();
            g_hostSettings.HostUiState = UI_QUIT_POPUP;
            RedrawOverlay();
            break;
        default: break;
    }
}

// A cursor out of range is first reset to 0. Left and right wrap through 0-5 in index order (Left
// from 0 gives 5). The menu button returns to play, B runs the highlighted item, and X goes
// straight to the file chooser.
void MenuButton(int32_t button) {
    int32_t& c = g_overlay.menuCursor;
    if (c < 0 || c >= OVERLAY_MENU_ITEMS) c = 0;
    switch (button) {
        case BUTTON_UP: c = kMenuUp[c]; break;
        case BUTTON_DOWN: c = kMenuDown[c]; break;
        case BUTTON_LEFT: c = c == 0 ? OVERLAY_MENU_ITEMS - 1 : c - 1; break;
        case BUTTON_RIGHT: c = c == OVERLAY_MENU_ITEMS - 1 ? 0 : c + 1; break;
        case BUTTON_MENU:
            g_hostSettings.HostUiState = UI_PLAYING;
            HostRequestRefresh();
            break;
        case BUTTON_B: ActivateMenuItem(c); break;
        case BUTTON_X: Quit(UI_OPEN_FILE); break;
        case BUTTON_VOL_UP: StepVolume(AUDIO_VOLUME_SELECTOR, AUDIO_VOLUME_UP); break;
        case BUTTON_VOL_DOWN: StepVolume(AUDIO_VOLUME_SELECTOR, AUDIO_VOLUME_DOWN); break;
        default: break;
    }
}

// Up and down wrap over every row, including OK and Cancel, while left and right act only on the
// six key rows. For example, editKeys 13 is index 0; Left wraps it to 5 and stores 97.
void SettingsButton(int32_t button) {
    int32_t& c = g_overlay.settingsCursor;
    if (c < 0 || c >= OVERLAY_SETTINGS_ROWS) c = 0;
    switch (button) {
        case BUTTON_UP: c = c == 0 ? OVERLAY_SETTINGS_ROWS - 1 : c - 1; break;
        case BUTTON_DOWN: c = c == OVERLAY_SETTINGS_ROWS - 1 ? 0 : c + 1; break;
        case BUTTON_LEFT:
        case BUTTON_RIGHT:
            if (c < static_cast<int32_t>(KEY_COUNT)) {
                int32_t idx = KeyChoiceIndex(g_overlay.editKeys[c]);
                // When the edited key is not one of the six choices, the choice last shown for
                // that row is the starting point.
                if (idx < 0) idx = g_overlay.choices[c];
                if (button == BUTTON_LEFT) idx = idx == 0 ? KEY_CHOICE_COUNT - 1 : idx - 1;
                else idx = idx == KEY_CHOICE_COUNT - 1 ? 0 : idx + 1;
                g_overlay.choices[c] = idx;
                g_overlay.editKeys[c] = KEY_CHOICES[idx];
            }
            break;
        // B writes the edited keys to the file, then falls through to X. Both return to the menu;
        // X does so without writing.
        case BUTTON_B:
            SaveKeySettings();
            [[fallthrough]];
        case BUTTON_X:
            g_hostSettings.HostUiState = UI_MENU;
            HostRequestRefresh();
            break;
        case BUTTON_VOL_UP: StepVolume(AUDIO_VOLUME_SELECTOR, AUDIO_VOLUME_UP); break;
        case BUTTON_VOL_DOWN: StepVolume(AUDIO_VOLUME_SELECTOR, AUDIO_VOLUME_DOWN); break;
        default: break;
    }
}

// B (or the quit button) confirms with UI_QUIT_CONFIRMED, and X resumes play. Any other button
// leaves the popup up.
void QuitPopupButton(int32_t button) {
    if (button == BUTTON_B || button == BUTTON_QUIT) {
        Quit(UI_QUIT_CONFIRMED);
    } else if (button == BUTTON_X) {
        g_hostSettings.HostUiState = UI_PLAYING;
        HostRequestRefresh();
    }
}

bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

int32_t LanguageIndexOf(const char* locale) {
    if (locale == nullptr) return 0;
    for (int32_t i = 0; i < kLanguageCount; ++i) {
        if (std::strcmp(locale, kLanguages[i]) == 0) return i;
    }
    return 0;
}

// When msgid has no translation, gettext hands back msgid itself, so the English text is shown.
const char* OverlayText(const char* msgid) {
    return dcgettext(HOST_TEXT_DOMAIN, msgid, LC_MESSAGES);
}

bool OverlayVolumeShowing() { return g_overlay.volumeVisible != 0; }

// Draws the layer of the current state on top of the screen surface, then updates the whole
// surface. States such as UI_OPEN_FILE draw nothing but are still flushed.
void RedrawOverlay() {
    switch (g_hostSettings.HostUiState) {
        case UI_PLAYING: VolumeStep(true); break;
        case UI_MENU: DrawMenu(); break;
        case UI_KEY_SETTINGS: DrawKeySettings(1); break;
        case UI_QUIT_POPUP:
        case UI_TOO_LARGE:
        case UI_SD_EJECTED: DrawPopup(); break;
        default: break;
    }
    if (g_devInfo.screen != nullptr) SDL_UpdateRect(g_devInfo.screen, 0, 0, 0, 0);
}

// Every button ends in a redraw of whatever state the handler left, whether or not the button did
// anything.
void OnUiButtonDown(int32_t button) {
    switch (g_hostSettings.HostUiState) {
        case UI_MENU: MenuButton(button); break;
        case UI_KEY_SETTINGS: SettingsButton(button); break;
        case UI_QUIT_POPUP: QuitPopupButton(button); break;
        default: break;
    }
    RedrawOverlay();
}

// Taps become the buttons the same screen answers to. In key settings, a tap on another row only
// moves the cursor there, while a tap on the cursor row's arrows cycles its choice; for example, y
// 50 falls in band 45-73, which is row 1 (A).
void OverlayUi_OnPenDown(int32_t x, int32_t y) {
    switch (g_hostSettings.HostUiState) {
        case UI_MENU:
            for (int32_t i = 0; i < OVERLAY_MENU_ITEMS; ++i) {
                const MenuItem& m = kMenu[i];
                if (In(x, m.x0, m.x1) && In(y, m.y0, m.y1)) {
                    g_overlay.menuCursor = i;
                    OnUiButtonDown(BUTTON_B);
                    return;
                }
            }
            return;
        case UI_KEY_SETTINGS: {
            if (In(x, 20, 159) && In(y, 199, 224)) {
                OnUiButtonDown(BUTTON_B);
                return;
            }
            if (In(x, 160, 299) && In(y, 199, 224)) {
                OnUiButtonDown(BUTTON_X);
                return;
            }
            if (!In(x, 20, 299) || !In(y, 15, 189)) return;
            int32_t row = -1;
            for (int32_t i = 0; i < static_cast<int32_t>(KEY_COUNT); ++i) {
                if (In(y, kRowBands[i][0], kRowBands[i][1])) {
                    row = i;
                    break;
                }
            }
            if (row < 0) return;
            if (row != g_overlay.settingsCursor) {
                g_overlay.settingsCursor = row;
                RedrawOverlay();
            } else if (In(x, 120, 134)) {
                OnUiButtonDown(BUTTON_LEFT);
            } else if (In(x, 265, 281)) {
                OnUiButtonDown(BUTTON_RIGHT);
            }
            return;
        }
        // The Italian popup places its OK and Cancel labels further left, so its pen bands differ
        // from the other languages.
        case UI_QUIT_POPUP: {
            if (!In(y, 170, 197)) return;
            bool it = Language() == LANG_IT;
            if (it ? In(x, 55, 109) : In(x, 85, 149)) OnUiButtonDown(BUTTON_B);
            else if (it ? In(x, 120, 249) : In(x, 160, 229)) OnUiButtonDown(BUTTON_X);
            return;
        }
        default: return;
    }
}

void OnUiButtonUp(int32_t) {}
void OnUiPenUp(int32_t, int32_t) {}

// Restarts the volume popup's display span before the level is changed.
void StepVolume(int32_t selector, int32_t value) {
    g_overlay.volumeCounter = 0;
    g_overlay.volumeVisible = 1;
    volChange(selector, value);
}

// Pictures are converted to the display format only once a video surface exists; otherwise they
// are kept as loaded, and a picture that fails to load stays null. Earlier pictures are freed
// before being replaced, so the call can repeat. The key configuration is read last.
void LoadUiImages(int32_t state) {
    g_overlay.variant = kPictureVariant;
    for (int32_t i = 0; i < PIC_COUNT; ++i) {
        std::string path = OrvoPath((std::string(OVERLAY_IMAGE_DIR) + OVERLAY_PICTURE_FILES[i]).c_str());
        SDL_Surface* loaded = IMG_Load(path.c_str());
        SDL_Surface* shown = nullptr;
        if (loaded != nullptr) {
            shown = SDL_GetVideoSurface() != nullptr ? SDL_DisplayFormat(loaded) : nullptr;
            if (shown == nullptr) {
                shown = loaded;
            } else {
                SDL_FreeSurface(loaded);
            }
        }
        if (g_overlay.pictures[i] != nullptr) SDL_FreeSurface(g_overlay.pictures[i]);
        g_overlay.pictures[i] = shown;
    }
    if (SDL_Surface* bg = g_overlay.pictures[PIC_POPUP_BG]) {
        SDL_SetColorKey(bg, SDL_SRCCOLORKEY | SDL_RLEACCEL,
                        SDL_MapRGB(bg->format, kMagenta[0], kMagenta[1], kMagenta[2]));
    }
    g_overlay.zoom = 0;
    g_overlay.loadedState = state;
    LoadKeyConfig();
}

// Frees every picture and nulls its slot, so a later Blit skips it and a later LoadUiImages frees
// nothing twice.
void PlayerUi_Exitialize() {
    for (SDL_Surface*& s : g_overlay.pictures) {
        if (s != nullptr) SDL_FreeSurface(s);
        s = nullptr;
    }
}

void DrawVolumePopup() {
    Blit(PIC_VOL_BG, 0, 212);
    int32_t v = g_overlay.volume;
    // Below one step, the mute picture replaces both the bar and the number.
    if (v < AUDIO_VOLUME_STEP) {
        Blit(PIC_VOL_MUTE, 33, 216);
        return;
    }
    // n steps show a bar 10 * n px wide and a number cell from a two-row sheet of 22 x 16 cells: n
    // 1-10 use the top row, 11 and up the second, so n = 12 takes the cell at x 22, y 16.
    int32_t n = v / AUDIO_VOLUME_STEP;
    SDL_Rect bar{0, 0, static_cast<Uint16>(n * 10), 19};
    Blit(PIC_VOL_BAR, 65, 217, &bar);
    SDL_Rect cell = n < 11 ? SDL_Rect{static_cast<Sint16>((n - 1) * 22), 0, 22, 16}
                           : SDL_Rect{static_cast<Sint16>((n - 11) * 22), 16, 22, 16};
    Blit(PIC_VOL_NUM, 274, 219, &cell);
}

void DrawMenu() {
    Blit(PIC_TITLEBAR, 0, 0);
    Blit(PIC_MENU_BG, 0, 179);
    DrawUtf8Text(g_devInfo.screen, TextBox{29, 7, 261, 14}, g_hostSettings.title, 255, 255, 255,
                 kSmallText, kSmallText, kPlain, 0, nullptr);
    // The battery cell's x is 19 * level + 103, so levels 1-4 give 122, 141, 160 and 179.
    int32_t level = g_overlay.battery;
    if (level < 1) level = 1;
    if (level > 4) level = 4;
    SDL_Rect cell{static_cast<Sint16>(level * 19 + 103), 0, 19, 12};
    Blit(PIC_INDICATOR, 293, 6, &cell);
    int32_t c = g_overlay.menuCursor;
    if (c >= 0 && c < OVERLAY_MENU_ITEMS) {
        const MenuItem& m = kMenu[c];
        Blit(m.picture, m.px, m.py);
        Text(m.text, m.textX, 205, 115, 20, kSmallText, kPlain, 255);
    }
    // Passes false, so the end of the volume popup requests no stage refresh while the menu is
    // shown.
    VolumeStep(false);
}

void DrawKeySettings(int32_t advance) {
    Blit(PIC_SETTING, 0, 0);
    // Choices follow the edited keys where those are among the six; an unknown key keeps the
    // choice shown before.
    for (uint32_t i = 0; i < KEY_COUNT; ++i) {
        int32_t idx = KeyChoiceIndex(g_overlay.editKeys[i]);
        if (idx >= 0) g_overlay.choices[i] = idx;
    }
    for (uint32_t i = 0; i < KEY_COUNT; ++i) {
        int32_t ch = g_overlay.choices[i];
        if (ch < 0 || ch >= KEY_CHOICE_COUNT) continue;
        Blit(kChoicePicture[ch], kChoiceX[ch], static_cast<int16_t>(kChoiceTop + kRowStep * i));
    }
    int32_t c = g_overlay.settingsCursor;
    if (c >= 0 && c < static_cast<int32_t>(KEY_COUNT)) {
        int32_t y = kRowTop + kRowStep * c;
        Blit(kActivePicture[c], 24, static_cast<int16_t>(y));
        DrawKeyChoiceLight(g_overlay.choices[c], y);
    } else if (c == kRowOk) {
        Blit(PIC_OK_ON, 20, 199);
    } else if (c == kRowCancel) {
        Blit(PIC_CANCEL_ON, 160, 199);
    }
    // OK and Cancel are drawn black when highlighted and white otherwise.
    Text("OK", 50, 203, 100, 22, kOptionText, kBold, c == kRowOk ? 0 : 255);
    Text("Cancel", 190, 203, 100, 22, kOptionText, kBold, c == kRowCancel ? 0 : 255);
    if (advance) VolumeStep(true);
}

void DrawKeyChoiceLight(int32_t choice, int32_t y) {
    if (choice < 0 || choice >= KEY_CHOICE_COUNT) return;
    Blit(kLightPicture[choice], kLightX[choice], static_cast<int16_t>(y + kLightDy[choice]));
}

// Draws the popup background and question mark, then the current state's message at its language's
// x. Only the quit popup gets OK and Cancel labels; the other two arm the quit deadline once, on
// their first draw.
void DrawPopup() {
    Blit(PIC_POPUP_BG, 0, 0);
    Blit(PIC_POP_Q, 130, 60);
    int32_t lang = Language();
    int32_t state = g_hostSettings.HostUiState;
    const char* message = nullptr;
    int16_t x = 0;
    if (state == UI_QUIT_POPUP) {
        message = "Quit Player?";
        x = kQuitX[lang];
    } else if (state == UI_TOO_LARGE) {
        message = "The content is out of range.";
        x = kRangeX[lang];
    } else if (state == UI_SD_EJECTED) {
        message = "SD Card Ejected";
        x = kEjectX[lang];
    }
    if (message != nullptr) Text(message, x, 135, 245, 30, kPopupText, kBold, 255);
    if (state == UI_QUIT_POPUP) {
        Text("OK", kOkX[lang], 170, 60, 24, kOptionText, kPlain, 255);
        Text("[B]", kBX[lang], 170, 60, 24, kOptionText, kPlain, 255);
        Text("Cancel", kCancelX[lang], 170, 80, 24, kOptionText, kPlain, 255);
        Text("[X]", kXX[lang], 170, 60, 24, kOptionText, kPlain, 255);
    } else if (g_quitDeadline == 0) {
        // The popups that end the program do so 2 seconds after they are first drawn; the main
        // loop watches the deadline, so the engine's timer cannot cancel it.
        uint32_t due = SDL_GetTicks() + HOST_POPUP_QUIT_MS;
        // 0 means no deadline, so a due time that wraps to 0 is stored as 1: ticks 4294965296 plus
        // 2000 wraps to 0 and becomes 1.
        g_quitDeadline = due == 0 ? 1 : due;
    }
}

// Writes editKeys between open and close and syncs, then copies them into the live keys so
// SendButtonKey uses them at the next press.
void SaveKeySettings() {
    std::string path = OrvoPath(KEYCONFIG_INI);
    INI_Open(path.c_str());
    WriteKeyConfig(g_overlay.editKeys);
    INI_Close();
    sync();
    for (uint32_t i = 0; i < KEY_COUNT; ++i) g_hostSettings.keys[i] = g_overlay.editKeys[i];
}
