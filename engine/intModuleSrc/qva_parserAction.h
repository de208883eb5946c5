// DoAction and DoInitAction tag handlers: action blocks are queued with the script engine by
// file position. 0, or -11 when queueing failed (DoInitAction: 1 when the sprite's block ran).
#pragma once

#include <cstdint>

#include "qva_parser.h"

int32_t qva_parserDoAction(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDoActionOnly(ParseContext* context, ByteStream* stream, const TagCall* tag);
int32_t qva_parserDoInitAction(ParseContext* context, ByteStream* stream, const TagCall* tag);
