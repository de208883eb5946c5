// Name lookups of the variable and member actions with the name's bucket index computed once
// by the caller (vhashtable_Hash), so that a read that asks several tables (scopes, the
// target clip along its __proto__ chain, _global) scans the name a single time.
#pragma once

#include <cstdint>
#include <cstring>

#include "qv_scriptEngine.h"
#include "vhashtable.h"

struct PropertySlot;

// vhashtable_LookupHashed that answers a table without buckets, or an empty bucket, in line
// (scope tables are mostly empty or small).
inline PropertySlot* qv_scriptLookupHashed(vhashtable* table, const char* name, uint32_t hash)
{
    if (table == nullptr || table->buckets == nullptr || table->buckets[hash & kVhashBucketMask].head == nullptr) {
        return nullptr;
    }
    return vhashtable_LookupHashed(table, name, hash);
}

// Whether two names are equal with the case folded (equal bytes match without folding: names
// are mostly written alike).
inline bool qv_scriptFoldedEqual(const char* a, const char* b)
{
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        if (*x != *y && caseFoldTable[*x] != caseFoldTable[*y]) {
            return false;
        }
        if (*x == 0) {
            return true;
        }
    }
}

// qv_scriptLookupHashed with the bucket walked in line (the name compare of the table: exact
// from version 7, else with the case folded); a call's locals whose arguments object is pending
// take the table's own lookup.
inline PropertySlot* qv_scriptLookupInline(vhashtable* table, const char* name, uint32_t hash)
{
    if (table->buckets == nullptr) {
        return nullptr;
    }
    PropertySlot* s = table->buckets[hash & kVhashBucketMask].head;
    if (s == nullptr) {
        return nullptr;
    }
    if (table->argumentsPending) [[unlikely]] {
        return vhashtable_LookupHashed(table, name, hash);
    }
    const uint8_t* y0 = reinterpret_cast<const uint8_t*>(name);
    if (table->swfVersion >= 7) {
        for (; s != nullptr; s = s->next) {
            const uint8_t* x = reinterpret_cast<const uint8_t*>(s->name);
            const uint8_t* y = y0;
            while (*x == *y && *x != 0) {
                ++x;
                ++y;
            }
            if (*x == *y) {
                return s;
            }
        }
        return nullptr;
    }
    for (; s != nullptr; s = s->next) {
        if (qv_scriptFoldedEqual(s->name, name)) {
            return s;
        }
    }
    return nullptr;
}

// Whether a value can be an object or a function: it begins with the tag and names one of those
// kinds (the record check is left out; a text that looks so merely takes the general path).
inline bool qv_scriptMayBeCounted(ScriptValue value)
{
    const uint8_t* b = static_cast<const uint8_t*>(value);
    return b[0] == kScriptTag0 && b[1] == kScriptTag1 && b[2] == kScriptTag2 && (b[3] == VT_OBJECT || b[3] == VT_FUNCTION);
}

// qv_scriptLookupInline of "__proto__", looked up at every step of a member walk: a name that
// does not begin with '_' cannot match (no other byte folds to it), and the link is mostly
// written exactly so, which one whole compare tells.
inline PropertySlot* qv_scriptLookupProto(vhashtable* table)
{
    if (table->buckets == nullptr) {
        return nullptr;
    }
    PropertySlot* s = table->buckets[kVhashProtoHash].head;
    if (s == nullptr) {
        return nullptr;
    }
    if (table->argumentsPending) [[unlikely]] {
        return vhashtable_LookupHashed(table, "__proto__", kVhashProtoHash);
    }
    for (; s != nullptr; s = s->next) {
        if (s->name[0] != '_') {
            continue;
        }
        if (std::strcmp(s->name, "__proto__") == 0) {
            return s;
        }
        if (table->swfVersion < 7 && qv_scriptFoldedEqual(s->name, "__proto__")) {
            return s;
        }
    }
    return nullptr;
}

// qv_scriptSetSlotValue with its commonest case in line: a slot with no bound text field whose
// old and new values hold no count (neither is an object or a function) takes the new one and
// releases the old one.
inline int qv_scriptStoreSlotValue(ScriptEngineContext* engine, PropertySlot* slot, ScriptValue value)
{
    if (slot->boundFields == nullptr) {
        ScriptValue v = value != nullptr ? value : qv_scriptUndefined();
        ScriptValue old = slot->value != nullptr ? slot->value : qv_scriptUndefined();
        if (!qv_scriptMayBeCounted(v) && !qv_scriptMayBeCounted(old)) {
            if (v != old) {
                slot->value = v;
                qv_scriptReleaseValueQuick(engine, old);
            }
            return 1;
        }
    }
    return qv_scriptSetSlotValue(engine, slot, value);
}

// qv_scriptFindMember with the name's bucket index.
PropertySlot* qv_scriptFindMemberHashed(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                        uint32_t hash);
// qv_scriptFindClipMember with the name's bucket index.
PropertySlot* qv_scriptFindClipMemberHashed(ScriptEngineContext* engine, Actor* clip, const char* name,
                                            uint32_t hash);
// qv_scriptFindVariable of a plain name (no ':', '.' or '/') with its bucket index: the
// running context's scope record (*inScope = 1), its locals, the function's scope chain,
// then the current target's members.
PropertySlot* qv_scriptFindPlainVariable(ScriptEngineContext* engine, const char* name, uint32_t hash,
                                         uint8_t* inScope);
// qv_scriptCallGetter, except that no getter is started when the first accessor record of the
// name along the target's __proto__ chain has the running function as its getter (a getter
// never calls itself through the variable it serves). 1 started, 0 none, -1 failure.
int qv_scriptCallGetterNotFromItself(ScriptEngineContext* engine, ScriptValue target, const char* name);
