// Reference counts of the XML links (module xml_util): what the script core calls when an
// XML, XMLNode or attributes object gains or loses a reference, and the object's text.
// Every subtree walk here is iterative.
#include <cstdint>

#include "qv_assert.h"
#include "qv_gxml.h"
#include "qv_scriptEngine.h"
#include "xml_util.h"

namespace {

constexpr const char* kModule = "scriptEngine/xml_util";
constexpr int kAssertRelease = 236;
constexpr int kAssertReleaseOne = 329;

// Pre-order successor inside the subtree of root; descend false skips n's children.
GxmlNode* nextIn(GxmlNode* n, GxmlNode* root, bool descend) {
    if (descend && n->kind != GXML_TEXT && n->firstChild) return n->firstChild;
    for (; n && n != root; n = n->parent) {
        if (n->next) return n->next;
    }
    return nullptr;
}

// Held by a count or by a bound object.
bool held(GxmlNode* n) { return n->scriptLink && (n->scriptLink->count > 0 || n->scriptLink->objects > 0); }

// Frees every node of the subtree below root (root excluded) that nothing holds, each with the
// part of its subtree that no one holds.
void sweepZeroCounts(ScriptEngineContext* engine, GxmlNode* root) {
    GxmlNode* n = root->kind != GXML_TEXT ? root->firstChild : nullptr;
    while (n) {
        if (!held(n)) {
            GxmlNode* next = nextIn(n, root, false);
            xml_util_freeNodeTree(engine, n);
            n = next;
        } else {
            n = nextIn(n, root, true);
        }
    }
}

// A link that nothing holds any more: no count, no bound object, no parent.
bool unheldRoot(XmlNodeRef* link) {
    return link->count <= 0 && link->objects <= 0 && (!link->node || !link->node->parent);
}

}  // namespace

void xml_util_addRefs(XmlNodeRef* link, int32_t n) {
    if (!link || !link->node) return;
    GxmlNode* root = link->node;
    for (GxmlNode* x = root; x; x = nextIn(x, root, true)) {
        if (x->scriptLink) {
            x->scriptLink->count += n;
        } else {
            // A link made now starts with its parent's count, which already includes n.
            xml_util_getNodeRef(link->engine, x);
        }
    }
}

void xml_util_incRef(XmlNodeRef* link) {
    if (link) ++link->count;
}

void xml_util_subtractRefs(XmlNodeRef* link, int32_t n) {
    if (!link || !link->node) return;
    GxmlNode* root = link->node;
    GxmlNode* x = root;
    while (x) {
        XmlNodeRef* l = x->scriptLink;
        bool descend = true;
        if (l) {
            l->count -= n;
            descend = l->count >= 0;  // nothing below a link that went negative
        }
        x = nextIn(x, root, descend);
    }
}

void xml_util_decRef(XmlNodeRef* link) {
    if (link) --link->count;
}

void xml_util_release(XmlNodeRef* link, int32_t n) {
    if (!link || !link->node) return;
    if (link->count - n < 0) {
        QV_ASSERT(kModule, kAssertRelease);
        return;
    }
    GxmlNode* root = link->node;
    GxmlNode* x = root;
    while (x) {
        XmlNodeRef* l = x->scriptLink;
        bool descend = true;
        if (l) {
            if (l->count - n < 0) {
                QV_ASSERT(kModule, kAssertRelease);
                descend = false;
            } else {
                l->count -= n;
            }
        }
        x = nextIn(x, root, descend);
    }
    if (link->count == 0 && link->objects == 0) {
        xml_util_freeLinkAndNode(link);
    } else {
        sweepZeroCounts(link->engine, root);
    }
}

void xml_util_releaseOne(XmlNodeRef* link) {
    if (!link) return;
    if (link->count - 1 < 0) {
        QV_ASSERT(kModule, kAssertReleaseOne);
        return;
    }
    if (--link->count == 0 && link->node && link->objects == 0) xml_util_freeLinkAndNode(link);
}

// An object whose "isParsed" is false or undefined would have its node freed at once even
// while other objects still wrap it; the count decides here in every case, so no object is
// left holding a freed node. An object that lost its last reference lets go of its link
// first, so that the release frees a node that nothing else holds.
void xml_util_releaseXmlObject(ScriptEngineContext* engine, ScriptObject* object) {
    if (!object || !object->native) return;
    XmlNodeRef* link = static_cast<XmlNodeRef*>(object->native);
    (void)engine;
    bool unbound = object->refCount <= 0;
    if (unbound) {
        object->native = nullptr;
        --link->objects;
    }
    bool freedByRelease = link->count - 1 == 0 && link->objects == 0;
    xml_util_release(link, 1);
    if (!freedByRelease && unbound && unheldRoot(link)) xml_util_freeLinkAndNode(link);
}

void xml_util_dropObject(ScriptEngineContext* engine, ScriptObject* object) {
    (void)engine;
    XmlNodeRef* link = static_cast<XmlNodeRef*>(object->native);
    if (!link) return;
    // Unbound first: the release below may then free the node with the last reference.
    object->native = nullptr;
    --link->objects;
    if (object->classId == CLASS_XML_ATTRIBUTES) {
        if (object->refCount >= 1) {
            xml_util_releaseOne(link);
            return;  // freed there when nothing else holds the node
        }
    } else if (object->refCount > 0) {
        xml_util_release(link, object->refCount);
        return;
    }
    if (unheldRoot(link)) xml_util_freeLinkAndNode(link);
}

char* xml_util_toString(ScriptEngineContext* engine, XmlNodeRef* link) {
    if (!engine || !link || !link->node) return nullptr;
    uint32_t length = 0;
    return qv_gxmlToString(engine->allocCtx, link->node, &length, 1);
}
