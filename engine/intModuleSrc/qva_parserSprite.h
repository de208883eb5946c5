// Structure tags: DefineSprite (a nested timeline kept as a stream over its tag body),
// ExportAssets name lists and FrameLabel labels per timeline. (DoAction and DoInitAction live
// in qva_parserAction.)
#pragma once

#include <cstdint>

#include "qva_parser.h"

// The sprite id (the context's id override when set), -11 when memory runs out, -40 for a
// body that does not fit the movie's data, or the deferral failure.
int32_t qva_parserDefineSprite(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset);
// 0 (also for an empty list) or -11.
int32_t qva_parserExportAssets(ParseContext* context, ByteStream* stream, uint32_t length);
// `count` entries {u16 id, name} over `byteLength` bytes into a new block of the current slot;
// null when the count is 0 or memory runs out.
ExportBlock* qva_parserReadExportEntries(ParseContext* context, ByteStream* stream, uint32_t count,
                                         uint32_t byteLength);
// Linear searches; id 0 finds nothing; names compare without case.
ExportEntry* qva_parserFindExportById(ExportEntry* first, uint16_t id);
ExportEntry* qva_parserFindExportByName(ExportEntry* first, const char* name);
// 0, or -11.
int32_t qva_parserFrameLabel(ParseContext* context, ByteStream* stream, uint32_t length);

// ImportAssets (code 57) and ImportAssets2 (71): the URL, the names and the ids they take become
// an import block handed to the player services' imported-movie load with the URL. 1 once
// handed over (a block the services refuse is freed here), -1 when the URL is not terminated
// inside the tag, -11 when memory runs out.
int32_t qva_parserImportAssets(ParseContext* context, ByteStream* stream, uint32_t length, uint32_t offset,
                               uint32_t code);

// The player services' imported-movie load (built with the VG interface): 1 when it took the
// block (it ends in qva_parserLoadImportedMovie, at once for a local file or once a download
// completes), 0 when the URL cannot be resolved or no request can be made.
struct VgI;
int32_t qv_vgiLoadImportedMovie(VgI* vgi, void* importBlock, const char* url);

// Loads the movie file at `path` for an ImportAssets block (an ExportBlock of kind 1 or 2
// carrying the import URL): its exports are listed in the block's slot under that URL, and the
// exported fonts and sprites named by the import are bound to the import's ids (unnamed fonts
// get run-time ids). A URL imported before binds from the earlier load without reading a
// file. 1 on success, 0 on failure; the import block is freed in every case.
int32_t qva_parserLoadImportedMovie(ParseContext* context, const char* path, void* importBlock);
