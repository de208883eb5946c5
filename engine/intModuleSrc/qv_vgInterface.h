// The VG interface: the single gateway through which the script runtime acts on the player.
// Every operation takes the VgI record first. The record is allocated by the player when it
// starts, lives as long as the player and is handed to the script engine at its creation.
#pragma once

#include <cstdint>

struct EngineHandle;
struct ResourceCache;
struct ActorsPool;
struct ParseContext;

struct VgI {
    EngineHandle* kernel;     // allocator and host calls
    ResourceCache* cache;
    ActorsPool* pool;
    ParseContext* parser;     // its script-engine word leads to the script engine
};

// Fills the four words.
void qv_vgiInit(EngineHandle* kernel, VgI* vgi, ResourceCache* cache, ActorsPool* pool,
                ParseContext* parser);
