// JPEG data for the bitmap tags (DefineBits with JPEGTables, DefineBitsJPEG2/3), made and read
// back with libjpeg, so tests build their pictures instead of committing binary files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_compare.h"

namespace swftest {

// A complete baseline JFIF stream (SOI ... EOI) of the picture's RGB channels (alpha is not
// stored: DefineBitsJPEG3 carries it separately). quality 1..100.
Bytes encodeJpeg(const Image& img, int quality = 90);

// The abbreviated pair used by DefineBits: `tables` is SOI, DQT, DHT, EOI (the JPEGTables tag's
// body); `image` is SOI, SOF, SOS, data, EOI without tables (the DefineBits body after the id).
struct JpegParts {
    Bytes tables;
    Bytes image;
};
JpegParts encodeJpegAbbreviated(const Image& img, int quality = 90);

// Decodes a JPEG stream to RGB (alpha 255). tables, when given, is a tables-only stream read first
// (for abbreviated images). False with a reason for anything libjpeg refuses.
bool decodeJpeg(const Bytes& data, Image& out, std::string* error = nullptr, const Bytes* tables = nullptr);

} // namespace swftest
