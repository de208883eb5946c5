// The script side of XML: links, the operations behind XML and XMLNode properties, tree
// edits behind the methods, parsing text into an XML object, and load issuing. The
// reference-count operations that the script core calls are in xml_utilRefs.cpp.
#include "xml_util.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_gxml.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"

namespace {

// Module name reported together with an assertion number when QV_ASSERT fires in this file.
constexpr const char* kModule = "scriptEngine/xml_util";
constexpr int kAssertReleaseAndDetach = 2141;
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";
// fillChildren stops after this many children, so a childNodes Array holds at most 65535 elements
// and every index fits an int32.
constexpr uint32_t kMaxChildNodes = 65535;
// nodeType reports 1 for every node that is not text (documents included) and 3 for text nodes.
constexpr int32_t kNodeTypeElement = 1;
constexpr int32_t kNodeTypeText = 3;

// Pre-order successor of n inside the subtree rooted at root. It enters n's first child when
// descend is set and n is a non-text node with children; otherwise it climbs from n towards root
// and takes the first next sibling it finds. Root's own siblings are never visited. Example: root
// R with children A (child B) and C gives R, A, B, C, then null. With descend false, n's subtree
// is skipped.
GxmlNode* nextIn(GxmlNode* n, GxmlNode* root, bool descend) {
    if (descend && n->kind != GXML_TEXT && n->firstChild) return n->firstChild;
    for (; n && n != root; n = n->parent) {
        if (n->next) return n->next;
    }
    return nullptr;
}

// A node without a link counts as held zero times.
int32_t countOf(GxmlNode* n) { return n->scriptLink ? n->scriptLink->count : 0; }

// Held by a count or by a bound object.
bool held(GxmlNode* n) { return n->scriptLink && (n->scriptLink->count > 0 || n->scriptLink->objects > 0); }

// Accepts a null link, so every read below also accepts one.
GxmlNode* nodeOf(XmlNodeRef* link) { return link ? link->node : nullptr; }

// Takes the object's native pointer as a link without checking the object's class.
XmlNodeRef* linkOf(ScriptObject* o) { return static_cast<XmlNodeRef*>(o->native); }

// A null source becomes an empty text. The result is null only when the copy cannot be allocated.
ScriptValue newText(ScriptEngineContext* engine, const char* s) {
    char* t = qv_scriptStrDup(engine->allocCtx, s ? s : "");
    return t ? static_cast<ScriptValue>(t) : nullptr;
}

// A new XMLNode object wrapping the link, or null.
ScriptObject* wrap(ScriptEngineContext* engine, int32_t classId, XmlNodeRef* link) {
    ScriptObject* o = qv_scriptNewObject(engine, classId);
    if (o) xml_util_bindObject(o, link);
    return o;
}

// A missing link (no such neighbour) becomes script null. A failed allocation becomes nullptr, so
// callers can tell the two apart.
ScriptValue wrapOrNull(ScriptEngineContext* engine, XmlNodeRef* link) {
    if (!link) return qv_scriptNull();
    ScriptObject* o = wrap(engine, CLASS_XMLNODE, link);
    return o ? static_cast<ScriptValue>(o) : nullptr;
}

// ORing 0x20 folds ASCII capitals to lower case, so "XMLNS:a" matches "xmlns". It returns true
// once the prefix is used up and false if s ends first.
bool startsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        if (!*s || (*s | 0x20) != (*prefix | 0x20)) return false;
    }
    return true;
}

// The object that caches a node's childNodes Array, when it still does: a live XML or XMLNode
// object of this engine bound to the node's link (the node keeps the object, not the slot, so
// a deleted property or a destroyed object is never written through).
ScriptObject* childNodesOwner(ScriptEngineContext* engine, GxmlNode* node) {
    auto* o = static_cast<ScriptObject*>(node->childNodesSlot);
    // The remembered value may no longer be an object.
    if (!o || qv_scriptValueType(engine, o) != VT_OBJECT) return nullptr;
    // The object must still be an XML or XMLNode object bound to this node's link. An object that
    // was rebound, as parseXml does with a fresh document, no longer qualifies.
    if ((o->classId != CLASS_XML && o->classId != CLASS_XMLNODE) || o->native != node->scriptLink) return nullptr;
    return o;
}

// Fills array elements 0..n-1 with new XMLNode objects of the node's children; n, or -1.
int32_t fillChildren(ScriptEngineContext* engine, ScriptObject* array, GxmlNode* node) {
    // Text nodes are treated as childless. Elements are named by decimal index, so 3 children give
    // "0", "1" and "2" and a result of 3.
    uint32_t i = 0;
    for (GxmlNode* c = node->kind != GXML_TEXT ? node->firstChild : nullptr; c && i < kMaxChildNodes;
         c = c->next, ++i) {
        XmlNodeRef* l = xml_util_getNodeRef(engine, c);
        ScriptObject* e = l ? wrap(engine, CLASS_XMLNODE, l) : nullptr;
        char* index = qv_scriptIntToString(engine, static_cast<int32_t>(i));
        // On success the array keeps the element. On failure the element is released here, and
        // elements already set stay in the array.
        bool ok = e && index && qv_scriptSetProperty(engine, array, index, e);
        if (index) qv_knlFree(engine->allocCtx, index);
        if (!ok) {
            if (e) qv_scriptReleaseValue(engine, e);
            return -1;
        }
    }
    return static_cast<int32_t>(i);
}

// Puts v on o. A null v (a failed allocation) gives 0, and a failed set releases v so it is not
// leaked.
int32_t setOwn(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue v) {
    if (!v) return 0;
    if (!qv_scriptSetProperty(engine, o, name, v)) {
        qv_scriptReleaseValue(engine, v);
        return 0;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

XmlNodeRef* xml_util_getNodeRef(ScriptEngineContext* engine, GxmlNode* node) {
    // Each node has at most one link, cached in node->scriptLink, so repeated calls for one node
    // return the same link. A new link starts with no bound objects.
    if (!engine || !node) return nullptr;
    if (node->scriptLink) return node->scriptLink;
    auto* link = static_cast<XmlNodeRef*>(qv_knlMalloc(engine->allocCtx, sizeof(XmlNodeRef)));
    if (!link) return nullptr;
    link->engine = engine;
    link->node = node;
    link->objects = 0;
    // A node first seen below a held ancestor is held as much as that ancestor.
    link->count = node->parent && node->parent->scriptLink ? node->parent->scriptLink->count : 0;
    node->scriptLink = link;
    return link;
}

// Makes links for node, for every later sibling of node and for all their descendants. It returns
// 0 at the first allocation failure, keeping the links made so far, and 0 for a null link.
int32_t xml_util_createSubtreeRefs(XmlNodeRef* link, GxmlNode* node) {
    if (!link) return 0;
    for (GxmlNode* s = node; s; s = s->next) {
        for (GxmlNode* x = s; x; x = nextIn(x, s, true)) {
            if (!xml_util_getNodeRef(link->engine, x)) return 0;
        }
    }
    return 1;
}

// Sets the count of every existing link in the link's node, its later siblings and all their
// descendants to value. Nodes without a link are skipped.
void xml_util_setSubtreeRefCount(XmlNodeRef* link, int32_t value) {
    if (!link) return;
    for (GxmlNode* s = link->node; s; s = s->next) {
        for (GxmlNode* x = s; x; x = nextIn(x, s, true)) {
            if (x->scriptLink) x->scriptLink->count = value;
        }
    }
}

// After a parse, every new node gets a link and the whole tree takes the document's count, so
// parsed nodes are held as much as the document. The count is set even when link creation stopped
// partway; the result says whether all links were made.
int32_t xml_util_adoptParsedTree(XmlNodeRef* link) {
    if (!link || !link->node) return 0;
    int32_t ok = xml_util_createSubtreeRefs(link, link->node);
    xml_util_setSubtreeRefCount(link, link->count);
    return ok;
}

// Walks node's descendants. A held node is cut loose with its subtree skipped, so it outlives this
// call. An unheld node loses its link and the walk continues into its children. Finally node's own
// link goes and the node is detached and freed with whatever is still below it.
void xml_util_freeNodeTree(ScriptEngineContext* engine, GxmlNode* node) {
    if (!engine || !node) return;
    GxmlNode* n = node->kind != GXML_TEXT ? node->firstChild : nullptr;
    while (n) {
        if (held(n)) {
            // The successor skips n's subtree and is taken before the cut moves n out of this
            // tree.
            GxmlNode* next = nextIn(n, node, false);
            qv_gxmlCutLoose(n);
            n = next;
        } else {
            if (n->scriptLink) {
                qv_knlFree(engine->allocCtx, n->scriptLink);
                n->scriptLink = nullptr;
            }
            n = nextIn(n, node, true);
        }
    }
    // The node's own link is freed whatever its count; callers reach here once nothing holds it.
    if (node->scriptLink) {
        qv_knlFree(engine->allocCtx, node->scriptLink);
        node->scriptLink = nullptr;
    }
    qv_gxmlDetachAndFree(node, 1);
}

void xml_util_freeLinkAndNode(XmlNodeRef* link) {
    if (!link) return;
    // A link on a node is node->scriptLink, so freeing the tree frees it. A link without a node is
    // freed directly.
    if (link->node) {
        xml_util_freeNodeTree(link->engine, link->node);  // frees the link too
    } else {
        qv_knlFree(link->engine->allocCtx, link);
    }
}

// Each binding adds one to objects, which keeps an otherwise unheld node alive in held() and
// releaseAndDetach. Rebinding does not decrement the old link; parseXml does that itself.
void xml_util_bindObject(ScriptObject* object, XmlNodeRef* link) {
    object->native = link;
    if (link) ++link->objects;
}

// Takes n holds off every link in the link's subtree. With nothing left on the root (count 0 and
// no bound object) the whole tree is freed. Otherwise children that are no longer held are freed
// and the root leaves its parent. Example: count 2 and n 2 with no object frees everything.
void xml_util_releaseAndDetach(XmlNodeRef* link, int32_t n) {
    if (!link || !link->node) return;
    // A release that would take the root below zero asserts and changes nothing.
    if (link->count - n < 0) {
        QV_ASSERT(kModule, kAssertReleaseAndDetach);
        return;
    }
    GxmlNode* root = link->node;
    for (GxmlNode* x = root; x;) {
        bool descend = true;
        if (x->scriptLink) {
            x->scriptLink->count -= n;
            // The walk enters a node's children only while that node's count stays at zero or
            // above.
            descend = x->scriptLink->count >= 0;
        }
        x = nextIn(x, root, descend);
    }
    if (link->count == 0 && link->objects == 0) {
        xml_util_freeLinkAndNode(link);
        return;
    }
    // Children nobody holds any more go now; the node itself leaves its parent.
    for (GxmlNode* x = root->kind != GXML_TEXT ? root->firstChild : nullptr; x;) {
        if (!held(x)) {
            GxmlNode* next = nextIn(x, root, false);
            xml_util_freeNodeTree(link->engine, x);
            x = next;
        } else {
            x = nextIn(x, root, true);
        }
    }
    qv_gxmlRemoveFromParent(root);
}

// A new empty document with its link: count 0 and no objects. If the link cannot be allocated, the
// document is freed and null is returned.
XmlNodeRef* xml_util_newDocument(ScriptEngineContext* engine) {
    GxmlNode* doc = qv_gxmlNewDocument(engine->allocCtx);
    if (!doc) return nullptr;
    XmlNodeRef* link = xml_util_getNodeRef(engine, doc);
    if (!link) qv_gxmlFreeNode(doc);
    return link;
}

// ---------------------------------------------------------------------------
// Reads and writes behind properties
// ---------------------------------------------------------------------------

XmlNodeRef* xml_util_firstChildRef(XmlNodeRef* link) {
    // Navigation creates links lazily for the nodes it reaches. The result is null for a text
    // node, a missing child or a failed link allocation.
    GxmlNode* n = nodeOf(link);
    return n && n->kind != GXML_TEXT && n->firstChild ? xml_util_getNodeRef(link->engine, n->firstChild) : nullptr;
}

XmlNodeRef* xml_util_lastChildRef(XmlNodeRef* link) {
    // firstChild serves as the emptiness test here too.
    GxmlNode* n = nodeOf(link);
    return n && n->kind != GXML_TEXT && n->firstChild ? xml_util_getNodeRef(link->engine, n->lastChild) : nullptr;
}

XmlNodeRef* xml_util_nextSiblingRef(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    return n && n->next ? xml_util_getNodeRef(link->engine, n->next) : nullptr;
}

XmlNodeRef* xml_util_previousSiblingRef(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    return n && n->prev ? xml_util_getNodeRef(link->engine, n->prev) : nullptr;
}

XmlNodeRef* xml_util_parentNodeRef(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    return n && n->parent ? xml_util_getNodeRef(link->engine, n->parent) : nullptr;
}

const char* xml_util_nodeName(XmlNodeRef* link) { return qv_gxmlNodeName(nodeOf(link)); }
const char* xml_util_prefix(XmlNodeRef* link) { return qv_gxmlPrefix(nodeOf(link)); }
const char* xml_util_localName(XmlNodeRef* link) { return qv_gxmlLocalName(nodeOf(link)); }
const char* xml_util_namespaceUri(XmlNodeRef* link) { return qv_gxmlNamespaceUri(nodeOf(link)); }

int32_t xml_util_nodeType(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    // A null link gives 0.
    if (!n) return 0;
    return n->kind == GXML_TEXT ? kNodeTypeText : kNodeTypeElement;
}

const char* xml_util_nodeValue(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    // Only text nodes have a value. Elements give null, which getNativeProperty turns into script
    // null.
    return n && n->kind == GXML_TEXT ? n->text : nullptr;
}

int32_t xml_util_hasChildNodes(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    return n && n->kind != GXML_TEXT && n->firstChild ? 1 : 0;
}

// Reuses the object's own childNodes Array or creates and stores a new one, then refills elements
// 0..n-1 from the current children and stores n in the array's value field. It returns 0 when the
// object has no node or a step fails.
int32_t xml_util_getChildNodes(ScriptEngineContext* engine, ScriptObject* object) {
    if (!object || !object->native) return 0;
    XmlNodeRef* link = linkOf(object);
    GxmlNode* node = link->node;
    if (!node) return 0;
    ScriptValue held = qv_scriptGetOwnProperty(engine, object, "childNodes");
    ScriptObject* array;
    if (qv_scriptValueType(engine, held) == VT_OBJECT) {
        array = static_cast<ScriptObject*>(held);
    } else {
        array = qv_scriptNewObject(engine, CLASS_ARRAY);
        if (!array || !setOwn(engine, object, "childNodes", array)) return 0;
    }
    // The object, not the Array, is remembered, so childNodesOwner can check later that it is
    // still bound to this node.
    node->childNodesSlot = object;
    int32_t n = fillChildren(engine, array, node);
    if (n < 0) return 0;
    array->value = n;
    return 1;
}

// After a tree edit, gives the object that caches the node's childNodes Array a freshly filled
// Array. When no object caches one there is nothing to do and the result is 1. Example: 2 children
// set "0" and "1", set "2" to undefined and store 2 in value.
int32_t xml_util_newChildNodesArray(ScriptEngineContext* engine, XmlNodeRef* parent) {
    GxmlNode* node = nodeOf(parent);
    if (!node) return 0;
    ScriptObject* owner = childNodesOwner(engine, node);
    if (!owner) return 1;
    ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (!array || !setOwn(engine, owner, "childNodes", array)) return 0;
    int32_t n = fillChildren(engine, array, node);
    if (n < 0) return 0;
    char* index = qv_scriptIntToString(engine, n);
    if (!index) return 0;
    int ok = qv_scriptSetProperty(engine, array, index, qv_scriptUndefined());
    qv_knlFree(engine->allocCtx, index);
    array->value = n;
    return ok;
}

// The attributes object is bound to the same link, which adds one bound object to it.
ScriptObject* xml_util_newAttributesObject(ScriptEngineContext* engine, XmlNodeRef* link) {
    return link ? wrap(engine, CLASS_XML_ATTRIBUTES, link) : nullptr;
}

// The running SWF version is passed through to gxml along with the name.
const char* xml_util_getAttribute(ScriptEngineContext* engine, XmlNodeRef* link, const char* name) {
    return qv_gxmlGetAttribute(nodeOf(link), name, qv_scriptRunningVersion(engine));
}

int32_t xml_util_setAttribute(XmlNodeRef* link, const char* name, const char* text) {
    GxmlNode* node = nodeOf(link);
    if (!qv_gxmlSetAttribute(node, name, text)) return 0;
    // A name beginning with xmlns, in any case, changes which prefixes are in scope, so the node
    // and every element below it resolve their namespaces again.
    if (startsWithNoCase(name, "xmlns")) {
        for (GxmlNode* x = node; x; x = nextIn(x, node, true)) {
            if (x->kind == GXML_ELEMENT) qv_gxmlResolveNamespace(x);
        }
    }
    // Returns 0 only when gxml refuses the attribute.
    return 1;
}

int32_t xml_util_getStatus(XmlNodeRef* link) { return qv_gxmlStatus(nodeOf(link)); }

uint8_t xml_util_getIgnoreWhite(XmlNodeRef* link) { return qv_gxmlDocIgnoreWhite(nodeOf(link)); }

void xml_util_setIgnoreWhite(XmlNodeRef* link, uint8_t value) { qv_gxmlSetIgnoreWhite(nodeOf(link), value); }

char* xml_util_xmlDeclText(ScriptEngineContext* engine, XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    const char* fields[3] = {qv_gxmlDeclVersion(n), qv_gxmlDeclEncoding(n), qv_gxmlDeclStandalone(n)};
    static constexpr const char* kLabels[3] = {" version=\"", " encoding=\"", " standalone=\""};
    // Gives null when no declaration field is set. Otherwise only the set fields are written, e.g.
    // version 1.0 alone gives <?xml version="1.0" ?>.
    if (!fields[0] && !fields[1] && !fields[2]) return nullptr;
    TextBuffer b;
    qv_scriptTextBufInit(&b);
    bool ok = qv_scriptTextBufAppendText(engine, &b, "<?xml");
    for (int i = 0; ok && i < 3; ++i) {
        if (!fields[i]) continue;
        ok = qv_scriptTextBufAppendText(engine, &b, kLabels[i]) && qv_scriptTextBufAppendText(engine, &b, fields[i]) &&
             qv_scriptTextBufAppendText(engine, &b, "\"");
    }
    ok = ok && qv_scriptTextBufAppendText(engine, &b, " ?>");
    if (!ok) {
        qv_scriptTextBufFree(engine, &b);
        return nullptr;
    }
    // The buffer is freed on both paths; the caller gets a separate copy.
    char* out = qv_scriptStrDup(engine->allocCtx, b.chars);
    qv_scriptTextBufFree(engine, &b);
    return out;
}

void xml_util_setXmlDecl(XmlNodeRef* link, char* text) {
    // Parses the declaration in place, ending each value with a NUL written into text. Fields the
    // text does not name stay qv_gxmlKeepDecl.
    if (!link || !text) return;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    char* p = text;
    while (space(*p)) ++p;
    // After leading whitespace the text must start with "<?xml " exactly, lower case with one
    // space.
    if (std::strncmp(p, "<?xml ", 6) != 0) return;
    p += 6;
    const char* found[3] = {qv_gxmlKeepDecl, qv_gxmlKeepDecl, qv_gxmlKeepDecl};
    static constexpr const char* kWords[3] = {"version", "encoding", "standalone"};
    for (;;) {
        while (space(*p)) ++p;
        int which = -1;
        for (int i = 0; i < 3; ++i) {
            if (std::strncmp(p, kWords[i], std::strlen(kWords[i])) == 0) {
                which = i;
                break;
            }
        }
        // The first word that is not one of the three keywords ends the scan, as "?>" does.
        if (which < 0) break;
        p += std::strlen(kWords[which]);
        while (space(*p)) ++p;
        if (*p != '=') break;
        ++p;
        while (space(*p)) ++p;
        if (!*p) break;
        // Any character can serve as the quote. The value ends at whitespace, at that same
        // character or at the end of the text. Example: "a b" yields a, and the scan then stops at
        // b".
        char quote = *p++;
        char* value = p;
        while (*p && !space(*p) && *p != quote) ++p;
        // more is true when the scan stopped on a space or quote, which is overwritten and
        // skipped; false at the end of the text.
        bool more = *p != 0;
        if (more) *p++ = 0;
        found[which] = value;
        if (!more) break;
    }
    qv_gxmlSetDecl(link->node, found[0], found[1], found[2]);
}

char* xml_util_getDocTypeDecl(ScriptEngineContext* engine, XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    // Only a node that belongs to a document has a docTypeDecl. The value is read from the
    // document node's attribute of that name and copied.
    if (!n || !n->document) return nullptr;
    const char* v = qv_gxmlGetAttribute(&n->document->node, "docTypeDecl", 8);
    return v ? qv_scriptStrDup(engine->allocCtx, v) : nullptr;
}

int32_t xml_util_setNodeName(XmlNodeRef* link, const char* text) {
    GxmlNode* n = nodeOf(link);
    // Only elements are renamed. Any other node, a null link or null text reports success without
    // a change.
    if (!n || n->kind != GXML_ELEMENT || !text) return 1;
    return qv_gxmlRename(n, text);
}

int32_t xml_util_setNodeValue(XmlNodeRef* link, const char* text) {
    GxmlNode* n = nodeOf(link);
    // Only text nodes take a value; other cases report success unchanged.
    if (!n || n->kind != GXML_TEXT || !text) return 1;
    return qv_gxmlSetTextBytes(n, text, static_cast<uint32_t>(std::strlen(text)));
}

void xml_util_setContentType(XmlNodeRef* link, ScriptValue value) {
    (void)link;
    (void)value;
}

const char* xml_util_namespaceForPrefix(XmlNodeRef* link, const char* prefix) {
    return qv_gxmlNamespaceForPrefix(nodeOf(link), prefix);
}

const char* xml_util_prefixForNamespace(XmlNodeRef* link, const char* uri) {
    return qv_gxmlPrefixForNamespace(nodeOf(link), uri);
}

// ---------------------------------------------------------------------------
// Tree edits
// ---------------------------------------------------------------------------

int32_t xml_util_moveNode(XmlNodeRef* parent, XmlNodeRef* child, XmlNodeRef* before) {
    GxmlNode* p = nodeOf(parent);
    GxmlNode* c = nodeOf(child);
    // The parent must be a non-text node other than the child. The ancestor walk then rejects
    // moving a node below itself.
    if (!p || !c || p->kind == GXML_TEXT || p == c) return 0;
    for (GxmlNode* a = p->parent; a; a = a->parent) {
        if (a == c) return 0;  // a node cannot go below itself
    }
    // before, when given, must be a current child of the parent and not the moved node.
    if (before && (!before->node || before->node->parent != p || before->node == c)) return 0;
    // Counts in a subtree include holds inherited from ancestors, so the node gains or loses the
    // difference between its new and old parents' counts. Example: old parent 1 and new parent 4
    // give d = 3. A detached node has an old parent count of 0.
    int32_t oldParentCount = c->parent ? countOf(c->parent) : 0;
    int32_t d = parent->count - oldParentCount;
    if (c->parent) qv_gxmlRemoveFromParent(c);
    if (d > 0) {
        xml_util_addRefs(child, d);
    } else if (d < 0) {
        // Below zero the release refuses; at zero it frees the node unless an object is
        // bound to it (the one the script passed, for one): nobody holds it any more.
        bool gone = child->count + d < 0 || (child->count + d == 0 && child->objects == 0);
        xml_util_release(child, -d);
        // The node was freed by the release, so the move reports failure.
        if (gone) return 0;
    }
    GxmlNode* placed = before ? qv_gxmlInsertBefore(before->node, c) : qv_gxmlAppendChild(p, c);
    // The new position changes which prefixes are in scope, so every element of the moved subtree
    // resolves its namespace again.
    if (placed && c->kind == GXML_ELEMENT) {
        for (GxmlNode* x = c; x; x = nextIn(x, c, true)) {
            if (x->kind == GXML_ELEMENT) qv_gxmlResolveNamespace(x);
        }
    }
    return placed ? 1 : 0;
}

void xml_util_removeNode(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    // Documents and nodes without a parent are left untouched.
    if (!n || n->kind == GXML_DOCUMENT || !n->parent) return;
    int32_t p = countOf(n->parent);
    // Example: parent count 1 and node count 2 survive with 1 and leave the parent. Node count 1
    // with no bound object is freed by the release.
    int32_t c = link->count;
    // A node that someone still holds (a count of its own or a bound object) survives the
    // release and leaves its parent; one held only through its ancestors is freed by the
    // release; below zero the release refuses and nothing moves.
    bool survives = c - p > 0 || (c - p == 0 && link->objects > 0);
    xml_util_release(link, p);
    if (survives) qv_gxmlRemoveFromParent(n);
}

XmlNodeRef* xml_util_renewDocument(XmlNodeRef* link) {
    GxmlNode* n = nodeOf(link);
    // An empty document is returned as it is. Otherwise a new document takes the old count and the
    // old link is left unchanged; null means allocation failed.
    if (!n || !n->firstChild) return link;
    XmlNodeRef* fresh = xml_util_newDocument(link->engine);
    if (!fresh) return nullptr;
    fresh->count = link->count;
    return fresh;
}

// ---------------------------------------------------------------------------
// Parsing and loads
// ---------------------------------------------------------------------------

int32_t xml_util_parseXml(ScriptEngineContext* engine, ScriptObject* object, const char* text) {
    if (!engine || !object || !object->native || !text) return 0;
    XmlNodeRef* link = linkOf(object);
    GxmlNode* doc = link->node;
    if (!doc) return 0;
    if (doc->firstChild) {
        // A document that already holds a tree is left to whoever still wraps its nodes.
        XmlNodeRef* fresh = xml_util_newDocument(engine);
        if (!fresh) return 0;
        // The fresh document is held as often as the object is referenced; a negative count gives
        // 0.
        fresh->count = object->refCount > 0 ? object->refCount : 0;
        qv_gxmlSetIgnoreWhite(fresh->node, qv_gxmlDocIgnoreWhite(doc));
        xml_util_bindObject(object, fresh);
        // bindObject counted the object on the fresh link only, so the old link gives it up here.
        // Releasing the old link's whole count then frees the old tree or leaves it to the objects
        // still wrapping its nodes.
        --link->objects;
        xml_util_releaseAndDetach(link, link->count);
        link = fresh;
        doc = fresh->node;
    }
    // The parser writes into its text and keeps pointing at it until done: it gets a copy.
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    char* copy = static_cast<char*>(qv_knlMalloc(engine->allocCtx, length + 1));
    if (!copy) return 0;
    std::memcpy(copy, text, length + 1);
    // Empty text skips the parser and records a tag status with its message instead.
    if (length > 0 && doc->document) {
        qv_gxmlParse(link, doc, copy, static_cast<int32_t>(length), 1, length);
    } else if (doc->document) {
        doc->document->status = XML_STATUS_TAG;
        doc->document->message = "root tag missing";
    }
    // The parser's pointers into the copy are cleared before the copy is freed.
    if (doc->document) {
        doc->document->text = nullptr;
        doc->document->textLength = 0;
    }
    qv_knlFree(engine->allocCtx, copy);
    // length is the byte count of the source text.
    if (!setOwn(engine, object, "length", qv_scriptNewNumber(engine, length))) return 0;
    // Runs after the parse so that the new nodes are held as much as the document.
    xml_util_adoptParsedTree(link);
    ScriptValue loaded = qv_scriptGetOwnProperty(engine, object, "loaded");
    // onLoad(true) runs only when loaded was false, as load and sendAndLoad leave it. Any other
    // value, such as undefined after construction, is set to undefined again without calling
    // onLoad.
    if (qv_scriptValueType(engine, loaded) == VT_FALSE) {
        if (!qv_scriptSetProperty(engine, object, "loaded", qv_scriptTrue())) return 0;
        ScriptValue onLoad = qv_scriptGetMember(engine, object, "onLoad");
        if (qv_scriptValueType(engine, onLoad) == VT_FUNCTION) {
            ScriptValue args[1] = {qv_scriptTrue()};
            ActionContext* ctx = qv_scriptInvokeFunction(engine, 1, 3, static_cast<ScriptFunction*>(onLoad), object,
                                                         nullptr, 1, args, 0);
            // A failed call to onLoad makes the parse report failure.
            if (!ctx) return 0;
        } else {
            qv_scriptReleaseValue(engine, onLoad);
        }
    } else if (!qv_scriptSetProperty(engine, object, "loaded", qv_scriptUndefined())) {
        return 0;
    }
    // The document node keeps the object it was parsed for.
    if (doc->document) doc->document->node.scriptObject = object;
    if (!qv_scriptSetProperty(engine, object, "isParsed", qv_scriptTrue())) return 0;
    // A childNodes Array the object already caches shows the new tree.
    if (qv_scriptValueType(engine, qv_scriptGetOwnProperty(engine, object, "childNodes")) == VT_OBJECT &&
        !xml_util_getChildNodes(engine, object)) {
        return 0;
    }
    return 1;
}

int32_t xml_util_load(ScriptEngineContext* engine, ScriptObject* object, const char* url) {
    if (!engine || !object || !url) return 0;
    // loaded becomes false before the load is issued, which is the state in which parseXml calls
    // onLoad.
    if (!qv_scriptSetMember(engine, object, "loaded", qv_scriptFalse())) return 0;
    return qv_vgiXmlLoad(engine->vgi, object, url);
}

int32_t xml_util_sendAndLoad(ScriptEngineContext* engine, ScriptObject* target, const char* url,
                             ScriptObject* source) {
    if (!engine || !target || !url || !source) return 0;
    // Same as load, with loaded marked false on the target and the source passed on to the
    // request.
    if (!qv_scriptSetMember(engine, target, "loaded", qv_scriptFalse())) return 0;
    return qv_vgiXmlSendAndLoad(engine->vgi, target, url, source);
}

// ---------------------------------------------------------------------------
// Native properties, construction, enumeration
// ---------------------------------------------------------------------------

ScriptValue xml_util_getNativeProperty(ScriptEngineContext* engine, ScriptObject* o, const char* name,
                                       uint8_t* handled) {
    // Clears *handled for names it does not answer, so the caller falls back to an ordinary
    // lookup. Attribute objects answer every name as an attribute, with undefined for a missing
    // one. XML-only names come next, then the names every node shares.
    XmlNodeRef* link = linkOf(o);
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (!link) {
        *handled = 0;
        return nullptr;
    }
    if (o->classId == CLASS_XML_ATTRIBUTES) {
        const char* v = xml_util_getAttribute(engine, link, name);
        return v ? newText(engine, v) : qv_scriptUndefined();
    }
    if (o->classId == CLASS_XML) {
        if (is("ignoreWhite")) return qv_scriptBool(xml_util_getIgnoreWhite(link) != 0);
        if (is("status")) return qv_scriptNewNumber(engine, xml_util_getStatus(link));
        if (is("xmlDecl")) {
            char* t = xml_util_xmlDeclText(engine, link);
            return t ? static_cast<ScriptValue>(t) : qv_scriptUndefined();
        }
        if (is("docTypeDecl")) {
            char* t = xml_util_getDocTypeDecl(engine, link);
            return t ? static_cast<ScriptValue>(t) : qv_scriptUndefined();
        }
    }
    if (is("attributes")) {
        ScriptObject* a = xml_util_newAttributesObject(engine, link);
        return a ? static_cast<ScriptValue>(a) : nullptr;
    }
    if (is("childNodes")) {
        // childNodes is refilled from the tree on every read.
        if (!xml_util_getChildNodes(engine, o)) return qv_scriptUndefined();
        ScriptValue v = qv_scriptGetOwnProperty(engine, o, "childNodes");
        if (qv_scriptValueType(engine, v) != VT_OBJECT) {
            *handled = 0;
            return nullptr;
        }
        return v;
    }
    if (is("firstChild")) return wrapOrNull(engine, xml_util_firstChildRef(link));
    if (is("lastChild")) return wrapOrNull(engine, xml_util_lastChildRef(link));
    if (is("nextSibling")) return wrapOrNull(engine, xml_util_nextSiblingRef(link));
    if (is("previousSibling")) return wrapOrNull(engine, xml_util_previousSiblingRef(link));
    if (is("parentNode")) return wrapOrNull(engine, xml_util_parentNodeRef(link));
    if (is("nodeName") || is("nodeValue")) {
        const char* v = is("nodeName") ? xml_util_nodeName(link) : xml_util_nodeValue(link);
        // A missing name or value becomes script null, while the namespace names below become an
        // empty text.
        return v ? newText(engine, v) : qv_scriptNull();
    }
    if (is("nodeType")) return qv_scriptNewNumber(engine, static_cast<uint32_t>(xml_util_nodeType(link)));
    if (is("hasChildNodes")) return qv_scriptBool(xml_util_hasChildNodes(link) != 0);
    if (is("localName") || is("namespaceURI") || is("prefix")) {
        const char* v = is("localName") ? xml_util_localName(link)
                                        : is("prefix") ? xml_util_prefix(link) : xml_util_namespaceUri(link);
        return newText(engine, v ? v : "");
    }
    *handled = 0;
    return nullptr;
}

// Returns 1 when the name was handled natively and 0 when there is no link or the name is not
// native, so the caller can store it as usual. On an attribute object every assignment sets an
// attribute from the value's text, failing only when that conversion fails.
int xml_util_setNativeProperty(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue value) {
    XmlNodeRef* link = linkOf(o);
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (!link) return 0;
    if (o->classId == CLASS_XML_ATTRIBUTES) {
        char* text = qv_scriptToString(engine, value);
        if (!text) return 0;
        xml_util_setAttribute(link, name, text);
        qv_knlFree(engine->allocCtx, text);
        return 1;
    }
    if (o->classId == CLASS_XML) {
        if (is("ignoreWhite")) {
            // Truth follows the running SWF version's rules.
            xml_util_setIgnoreWhite(link, qv_scriptIsTrue(engine, value, qv_scriptRunningVersion(engine)) ? 1 : 0);
            return 1;
        }
        if (is("contentType")) {
            // The value is not stored on the document here.
            xml_util_setContentType(link, value);
            return 1;
        }
        if (is("xmlDecl")) {
            char* text = qv_scriptToString(engine, value);
            if (text) {
                xml_util_setXmlDecl(link, text);
                qv_knlFree(engine->allocCtx, text);
            }
            return 1;
        }
    }
    if (is("nodeName") || is("nodeValue")) {
        char* text = qv_scriptToString(engine, value);
        if (text) {
            if (is("nodeName")) {
                xml_util_setNodeName(link, text);
            } else {
                xml_util_setNodeValue(link, text);
            }
            qv_knlFree(engine->allocCtx, text);
        }
        return 1;
    }
    return 0;
}

// Makes a document only for an object that has none yet. The document's count follows the object's
// refCount, with 0 for a pinned or non-positive count. It then sets loaded and a default
// contentType and parses the first argument, if any.
int xml_util_construct(ScriptEngineContext* engine, ScriptObject* object, uint32_t argc, ScriptValue* args) {
    bool made = false;
    // A failed construction takes back the document it made: the object is then dropped
    // without a reference, which would leave the document to nobody.
    auto undo = [&]() {
        if (made && object->native) {
            auto* link = static_cast<XmlNodeRef*>(object->native);
            object->native = nullptr;
            xml_util_freeLinkAndNode(link);
        }
        return 0;
    };
    if (!object->native) {
        XmlNodeRef* link = xml_util_newDocument(engine);
        if (!link) return 0;
        made = true;
        // A pinned or non-positive refCount gives the document a count of 0.
        link->count = object->refCount > 0 && object->refCount != kScriptPinnedCount ? object->refCount : 0;
        xml_util_bindObject(object, link);
        if (!qv_scriptSetProperty(engine, object, "loaded", qv_scriptUndefined()) ||
            !setOwn(engine, object, "contentType", newText(engine, kDefaultContentType))) {
            return undo();
        }
        // A new XML object drops whitespace-only text only when its prototype's ignoreWhite is
        // exactly true; any other value (the text "true" included) leaves it off.
        uint8_t ignoreWhite = 0;
        ScriptValue proto = qv_scriptGetOwnProperty(engine, object, "__proto__");
        if (qv_scriptValueType(engine, proto) == VT_OBJECT) {
            ScriptValue iw = qv_scriptGetMember(engine, static_cast<ScriptObject*>(proto), "ignoreWhite");
            if (iw == qv_scriptTrue()) ignoreWhite = 1;
            qv_scriptReleaseValue(engine, iw);
        }
        xml_util_setIgnoreWhite(link, ignoreWhite);
    }
    if (argc > 0) {
        char* text = qv_scriptToString(engine, args[0]);
        // A failed conversion or parse undoes only a document this call made.
        if (!text) return undo();
        int32_t ok = xml_util_parseXml(engine, object, text);
        qv_knlFree(engine->allocCtx, text);
        if (!ok) return undo();
    }
    return 1;
}

// Pushes each attribute name onto the script stack in gxml's index order, skipping null names. It
// stops with 0 when a push fails.
int xml_util_listAttributeNames(ScriptEngineContext* engine, ScriptObject* object) {
    GxmlNode* n = nodeOf(linkOf(object));
    int32_t count = qv_gxmlAttrCount(n);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = qv_gxmlAttrNameAt(n, static_cast<uint16_t>(i));
        if (name && !Stack_PushString(engine, name)) return 0;
    }
    return 1;
}
