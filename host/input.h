// Input: the SDL event pump (run inside the timer callback), joystick buttons and desktop keys
// turned into engine key events through the key configuration, pen events, and the battery check.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

constexpr const char* KEYCONFIG_INI = "/usr/orvo/keyconfig.ini";
constexpr const char* KEYCONFIG_SECTION = "gamekeycode";
constexpr uint32_t ENGINE_EVENT_KEY_DOWN = 10;
constexpr uint32_t ENGINE_EVENT_KEY_UP = 12;
constexpr uint32_t ENGINE_EVENT_POINTER = 20;
constexpr uint32_t POINTER_DOWN = 1;
constexpr uint32_t POINTER_UP = 2;
constexpr uint32_t BATTERY_CHECK_MS = 60000;

// Joystick buttons.
enum : int32_t {
    BUTTON_UP = 0,
    BUTTON_LEFT = 2,
    BUTTON_DOWN = 4,
    BUTTON_RIGHT = 6,
    BUTTON_QUIT = 8,
    BUTTON_MENU = 9,
    BUTTON_L = 10,
    BUTTON_R = 11,
    BUTTON_A = 12,
    BUTTON_B = 13,
    BUTTON_X = 14,
    BUTTON_Y = 15,
    BUTTON_VOL_UP = 16,
    BUTTON_VOL_DOWN = 17,
    BUTTON_B2 = 18,
    BUTTON_MAX = 18,
};

// The six keys a configurable button can carry, in the key-settings screen's order.
constexpr int32_t KEY_CHOICES[6] = {13, 115, 32, 8, 100, 97};
constexpr int32_t KEY_CHOICE_COUNT = 6;

// Engine key code (virtual key high, character low) of a configurable key; 0 for another value.
uint16_t EngineKeyCode(int32_t ascii);
// The index (0-5) of a configurable key, or -1.
int32_t KeyChoiceIndex(int32_t ascii);
// The console button a desktop key stands for, or -1.
int32_t KeyboardButton(SDLKey key);

void PumpEvents();
void SendButtonKey(uint32_t event, int32_t button);
void LoadKeyConfig();
// Writes six keys (order B, A, X, Y, L, R) to the open key configuration file in the file's order
// top_left, top_right, key_A, key_B, key_X, key_Y.
void WriteKeyConfig(const int32_t* keys);
void CheckBattery();
