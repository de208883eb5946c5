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

int32_t countOf(GxmlNode* n) { return n->scriptLink ? n->scriptLink->count : 0; }

// Frees every node of the subtree below root (root excluded) whose count is not above zero,
// each with the part of its subtree that no one holds.
void sweepZeroCounts(GxmlNode* root) {
    GxmlNode* n = root->kind != GXML_TEXT ? root->firstChild : nullptr;
    while (n) {
        if (countOf(n) <= 0) {
            GxmlNode* next = nextIn(n, root, false);
            XmlNodeRef* link = n->scriptLink;
            if (link) {
                xml_util_freeLinkAndNode(link);
            } else {
                GxmlNode* lone = n;
                qv_gxmlDetachAndFree(lone, 1);
            }
            n = next;
        } else {
            n = nextIn(n, root, true);
        }
    }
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
    if (link->count == 0) {
        xml_util_freeLinkAndNode(link);
    } else {
        sweepZeroCounts(root);
    }
}

void xml_util_releaseOne(XmlNodeRef* link) {
    if (!link) return;
    if (link->count - 1 < 0) {
        QV_ASSERT(kModule, kAssertReleaseOne);
        return;
    }
    if (--link->count == 0 && link->node) xml_util_freeLinkAndNode(link);
}

// An object whose "isParsed" is false or undefined would have its node freed at once even
// while other objects still wrap it; the count decides here in every case, so no object is
// left holding a freed node.
void xml_util_releaseXmlObject(ScriptEngineContext* engine, ScriptObject* object) {
    if (!object || !object->native) return;
    XmlNodeRef* link = static_cast<XmlNodeRef*>(object->native);
    (void)engine;
    xml_util_release(link, 1);
}

char* xml_util_toString(ScriptEngineContext* engine, XmlNodeRef* link) {
    if (!engine || !link || !link->node) return nullptr;
    uint32_t length = 0;
    return qv_gxmlToString(engine->allocCtx, link->node, &length, 1);
}
