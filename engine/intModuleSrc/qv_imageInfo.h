// The picture-file information record: what a picture probe reports so that the caller can
// size the pixel buffer, and (for GIF) the open decoder that the decode and close reuse.
#pragma once

#include <cstdint>

enum : uint32_t {
    QV_IMAGE_ALPHA_NONE = 0,   // 2 bytes a pixel
    QV_IMAGE_ALPHA = 1,        // 3 bytes a pixel: alpha, then RGB565
};

struct GifHolder;

struct PictureFileInfo {
    uint16_t width;
    uint16_t height;
    uint32_t alphaKind;
    GifHolder* gif;            // GIF only: {heap, stream, decoder}
};
