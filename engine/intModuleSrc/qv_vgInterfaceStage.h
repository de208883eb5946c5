// Stage, pointer, capabilities and IME services of the VG interface.
//
// The stage operations (align, scale mode, show-menu flag, width, height) are declared with the
// other native-facing operations in qv_scriptNative.h and the pointer state in qv_vgInterface.h;
// this header adds the capabilities record the host may adjust and the IME forwarder.
#pragma once

#include <cstdint>

struct VgI;

// The player's System.capabilities defaults, offered to the host before the globals read them.
// Flags are 1 true, 0 false; texts are NUL-terminated in their fixed fields.
struct CapabilitiesRecord {
    uint8_t avHardwareDisable;
    uint8_t hasAccessibility;
    uint8_t hasAudio;
    uint8_t hasAudioEncoder;
    uint8_t hasEmbeddedVideo;
    uint8_t hasMP3;
    uint8_t hasPrinting;
    uint8_t hasScreenBroadcast;
    uint8_t hasScreenPlayback;
    uint8_t hasStreamingAudio;
    uint8_t hasStreamingVideo;
    uint8_t hasVideoEncoder;
    uint8_t isDebugger;
    char language[8];
    uint8_t localFileReadDisable;
    char manufacturer[16];
    char os[4];
    uint32_t pixelAspectRatio;
    char playerType[16];
    char screenColor[8];
    uint32_t screenDPI;
    int32_t screenResolutionX;
    int32_t screenResolutionY;
    char serverString[256];
    char version[32];
    char audioMIMETypes[20];
    uint8_t has4WayKeyAS;
    uint8_t hasCMIDI;
    uint8_t hasCompoundSound;
    uint8_t hasDataLoading;
    uint8_t hasEmail;
    uint8_t hasMappableSoftKeys;
    uint8_t hasMFI;
    uint8_t hasMIDI;
    uint8_t hasMMS;
    uint8_t hasMouse;
    uint8_t hasQWERTYKeyboard;
    uint8_t hasSharedObjects;
    uint8_t hasSMAF;
    uint8_t hasSMS;
    uint8_t hasStylus;
    char MIMETypes[101];
    uint32_t softKeyCount;
    char videoMIMETypes[20];
    uint8_t hasIME;
};

// Fills the defaults (screen resolution = the host's display size), then lets the host change
// them. 1; 0 without a record. Without a VG interface the defaults stay (resolution 0 x 0).
int32_t qv_vgiSetCapabilities(VgI* vgi, CapabilitiesRecord* record);
// Forwards an IME request to the host; the host's result.
int32_t qv_vgiImeRequest(VgI* vgi, int32_t operation, uintptr_t value);
