// The JPEG front's entry points for the bitmap handlers: probe (size and work-memory estimate)
// and decode into a caller buffer at a pixel depth. The decompress record, the work arena and
// the two quantisation tables live in the ParseContext and are reused across decodes (the
// parser frees them with the context).
#pragma once

#include <cstdint>

#include "qva_parser.h"

constexpr uint32_t QVA_JPEG_PROBE_ARENA = 10240;
constexpr uint32_t QVA_JPEG_ROWS_PER_READ = 10;
constexpr uint32_t QVA_JPEG_MLS_ROW_FACTOR = 38;
constexpr uint32_t QVA_JPEG_MLS_BASE = 9996;
constexpr uint32_t QVA_JPEG_ROW_FACTOR = 60;
constexpr uint32_t QVA_JPEG_BASE = 16500;

// 1 with width, height and the work-memory estimate; 0 when the header cannot be read or the
// width or height is 0.
int32_t qva_parserJpegProbe(ParseContext* context, const uint8_t* data, uint32_t length,
                            uint32_t depth, uint16_t* width, uint16_t* height, uint32_t* estimate);
// 1, or 0 on any failure. output holds width x height pixels of the depth's size.
int32_t qva_parserJpegDecode(ParseContext* context, const uint8_t* data, uint32_t length,
                             uint32_t workSize, uint32_t depth, uint8_t* output);
