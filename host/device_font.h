// Device fonts and text over the font engine: the porting layer's font functions and the one
// text drawer that both the engine's device-font text fields and the overlay use. One system face
// is loaded at start-up into g_font; each request picks a size instance of it. The font-engine
// work itself is the shared device-font service (devicefont/device_font_core.h).
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include "device_font_core.h"
#include "vis_textframe.h"

// The record the engine hands to qvwa_fontDrawText for one run of device text.
typedef TextDrawRecord DeviceTextRecord;

// The font engine state the host keeps (in the overlay record).
extern HostFontState g_font;

// Draws one line of text into a 16-, 24- or 32-bit surface, cut at the box width less 2.
void DrawUtf8Text(SDL_Surface* surface, TextBox box, const char* text, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t pixelWidth, int32_t pixelHeight, uint32_t style,
                  int32_t effect, const char* encoding);
// The same for text already in UTF-16.
void DrawUcs2Text(SDL_Surface* surface, TextBox box, const uint16_t* text, uint8_t red,
                  uint8_t green, uint8_t blue, int32_t pixelWidth, int32_t pixelHeight,
                  uint32_t style, int32_t effect);
// Renders a text into a new 32-bit surface just large enough for it (nothing calls it).
SDL_Surface* RenderTextSurface(const char* text, uint8_t red, uint8_t green, uint8_t blue,
                               int32_t size, uint32_t style);
