// XML document model: creating, walking, editing, copying and freeing GxmlNode trees, and
// namespace resolution. The parser and the serializer live beside it (qv_gxmlParse.cpp,
// qv_gxmlWrite.cpp).
#include "qv_gxml.h"

#include <cstring>

#include "basic_types.h"
#include "qv_assert.h"
#include "qv_knl_memory.h"

// qv_gxmlSetDecl compares each argument with this array by address and leaves that declaration
// field as it is on a match. Its contents play no part: an equal text at another address is copied
// like any other value.
const char qv_gxmlKeepDecl[] = " ";

namespace {

constexpr const char* kModule = "xml/qv_gxml";
constexpr int kAssertTextNode = 2625;
constexpr int kAssertElement = 2635;
// The same-name link is found by scanning siblings; the scan is bounded so that a parent with
// a huge number of differently named children stays linear to build.
constexpr uint32_t kSameNameScan = 256;
constexpr uint32_t kXmlnsLength = 5;        // "xmlns"
constexpr uint32_t kXmlnsPrefixLength = 6;  // "xmlns:"

// Copies exactly n bytes and adds the terminator. With n 0, s is never read, so ("", 0) and
// (nullptr, 0) both give a fresh empty string. Returns null only when the heap is exhausted.
char* dupBytes(EngineHandle* heap, const char* s, uint32_t n) {
    char* p = static_cast<char*>(qv_knlMalloc(heap, n + 1));
    if (!p) return nullptr;
    if (n) std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// A null input gives null without allocating. A null result therefore does not always mean the
// heap ran out.
char* dup(EngineHandle* heap, const char* s) {
    return s ? dupBytes(heap, s, static_cast<uint32_t>(std::strlen(s))) : nullptr;
}

// Takes the field by reference and nulls it, so a later freeText of the same field does nothing.
// qv_gxmlSplitPrefix and qv_gxmlResolveNamespace rely on this when they re-run on a node.
void freeText(EngineHandle* heap, char*& s) {
    if (s) qv_knlFree(heap, s);
    s = nullptr;
}

// Everything that is neither text nor document counts as an element, including records made by
// qv_gxmlAddChildElement with no name. Null is neither an element nor text.
bool isElement(const GxmlNode* n) { return n && n->kind != GXML_TEXT && n->kind != GXML_DOCUMENT; }
bool isText(const GxmlNode* n) { return n && n->kind == GXML_TEXT; }

// Two null names are equal. A null and a non-null name are not.
bool sameNames(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// The whole record is zeroed, including the larger GxmlDocument tail when size covers it. Every
// pointer and count starts null or zero. The heap is stored so that later frees use the same heap.
GxmlNode* allocNode(EngineHandle* heap, uint32_t size) {
    GxmlNode* n = static_cast<GxmlNode*>(qv_knlMalloc(heap, size));
    if (!n) return nullptr;
    std::memset(n, 0, size);
    n->heap = heap;
    return n;
}

// Walks at most count entries. The count must agree with the list, because entries past it would
// not be freed.
void freeAttrs(EngineHandle* heap, GxmlAttr* a, int32_t count) {
    for (int32_t i = 0; a && i < count; ++i) {
        GxmlAttr* next = a->next;
        freeText(heap, a->name);
        freeText(heap, a->value);
        qv_knlFree(heap, a);
        a = next;
    }
}

// Frees one record and its own strings (not its children).
void freeOne(GxmlNode* n) {
    // Owned strings are freed through the record's own heap. Null fields are skipped by freeText,
    // so a half-built record from a failed create can come here.
    EngineHandle* heap = n->heap;
    freeText(heap, n->name);
    freeText(heap, n->text);
    freeText(heap, n->prefix);
    freeText(heap, n->localName);
    freeText(heap, n->namespaceUri);
    freeAttrs(heap, n->attrs, n->attrCount);
    // docRecord is set only by qv_gxmlNewDocument, which allocates the larger record, so the cast
    // reaches fields that exist. The message pointer is not freed, because qv_gxmlSetError stores
    // it without a copy.
    if (n->docRecord) {
        GxmlDocument* d = reinterpret_cast<GxmlDocument*>(n);
        freeText(heap, d->version);
        freeText(heap, d->encoding);
        freeText(heap, d->standalone);
        freeText(heap, d->declText);
        GxmlPi* p = d->pis;
        for (int32_t i = 0; p && i < d->piCount; ++i) {
            GxmlPi* next = p->next;
            freeText(heap, p->target);
            freeAttrs(heap, p->attrs, p->attrCount);
            qv_knlFree(heap, p);
            p = next;
        }
        d->textLength = -1;
    }
    qv_knlFree(heap, n);
}

// Treats a parent without a first child as childless, whatever lastChild still holds.
GxmlNode* lastChild(GxmlNode* parent) { return parent->firstChild ? parent->lastChild : nullptr; }

// Next following sibling element of the same name, within the scan bound.
GxmlNode* findSameName(GxmlNode* c) {
    // Looks at no more than kSameNameScan following siblings. A same-named element farther away is
    // not found, and the node's sameName stays null.
    uint32_t steps = 0;
    for (GxmlNode* s = c->next; s && steps < kSameNameScan; s = s->next, ++steps) {
        if (isElement(s) && sameNames(s->name, c->name)) return s;
    }
    return nullptr;
}

// Both sibling links of every child of parent, by their definitions. The run links come from
// one backward pass: an element's run link is its next sibling unless that is an element of
// the same name, whose run link it then shares.
void recomputeLinks(GxmlNode* parent) {
    // Walks backward so that nx->runLink is already final when c reads it. Children a, a, b: b
    // gets null; the second a gets b; the first a is followed by a same-named element, so it
    // shares that element's link, b. Its sameName is the second a, and the second a has none. Text
    // children link to their plain next sibling and never have a sameName.
    GxmlNode* last = lastChild(parent);
    for (GxmlNode* c = last; c; c = c->prev) {
        GxmlNode* nx = c->next;
        if (isText(c)) {
            c->runLink = nx;
            c->sameName = nullptr;
            continue;
        }
        if (!nx) {
            c->runLink = nullptr;
        } else if (isElement(nx) && sameNames(nx->name, c->name)) {
            c->runLink = nx->runLink;
        } else {
            c->runLink = nx;
        }
        c->sameName = findSameName(c);
    }
}

// Links a detached node as the new last child of parent and keeps the sibling links by their
// definitions: the trailing siblings that had no run link get the new node unless they are
// elements of its name; the previous element of the same name links to it.
void linkLast(GxmlNode* parent, GxmlNode* child) {
    // The new child starts with no links of its own, because it is the last child.
    GxmlNode* last = lastChild(parent);
    child->parent = parent;
    child->prev = last;
    child->next = nullptr;
    child->runLink = nullptr;
    child->sameName = nullptr;
    parent->lastChild = child;
    if (!last) {
        parent->firstChild = child;
        return;
    }
    last->next = child;
    // The trailing siblings still without a run link are the end of the old list. Appending b
    // after a, a gives both a's the link b. Appending a third a stops at once, because the run
    // continues and the null links stay correct. An appended text node never stops the walk.
    for (GxmlNode* s = last; s && !s->runLink; s = s->prev) {
        if (isElement(child) && isElement(s) && sameNames(s->name, child->name)) break;
        s->runLink = child;
    }
    if (isElement(child)) {
        uint32_t steps = 0;
        // Only the nearest same-named element within the scan bound is linked, and only if it had
        // no sameName yet.
        for (GxmlNode* s = last; s && steps < kSameNameScan; s = s->prev, ++steps) {
            if (isElement(s) && sameNames(s->name, child->name)) {
                if (!s->sameName) s->sameName = child;
                break;
            }
        }
    }
}

// Pre-order successor of n inside the subtree of root (root's following siblings included
// when withSiblings); descend 0 skips n's children.
GxmlNode* nextInTree(GxmlNode* n, GxmlNode* root, bool withSiblings, bool descend) {
    // Text nodes are never descended into, even if firstChild is set. With siblings, the walk ends
    // on climbing to root's parent. Without siblings, it ends as soon as it reaches root.
    if (descend && n->kind != GXML_TEXT && n->firstChild) return n->firstChild;
    GxmlNode* stop = withSiblings ? root->parent : nullptr;
    while (n) {
        if (n == root && !withSiblings) return nullptr;
        if (n->next) return n->next;
        n = n->parent;
        if (!n || n == stop) return nullptr;
        if (n == root && !withSiblings) return nullptr;
    }
    return nullptr;
}

// Document records in the subtree keep their own document pointer, which points at themselves.
void setSubtreeDocument(GxmlNode* node, GxmlDocument* doc) {
    for (GxmlNode* n = node; n; n = nextInTree(n, node, false, true)) {
        if (n->kind != GXML_DOCUMENT) n->document = doc;
    }
}

// Unlinks node from its parent and siblings; the old parent's links are recomputed.
void unlink(GxmlNode* node) {
    // The parent's first or last pointer changes only when node was at that end. The node keeps
    // its document pointer and its children. The parent's run and same-name links are rebuilt,
    // because removing a node can join two runs: a, b, a becomes a, a.
    GxmlNode* parent = node->parent;
    if (node->prev) {
        node->prev->next = node->next;
    } else if (parent && parent->firstChild == node) {
        parent->firstChild = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else if (parent && parent->lastChild == node) {
        parent->lastChild = node->prev;
    }
    node->prev = node->next = nullptr;
    node->parent = nullptr;
    node->runLink = nullptr;
    node->sameName = nullptr;
    if (parent) recomputeLinks(parent);
}

// Touches neither the parent's child pointers nor the node's children. The caller must already
// have taken the node out of its parent's list. Clearing document leaves the node outside any
// document.
void cutLoose(GxmlNode* n) {
    n->document = nullptr;
    n->prev = n->next = nullptr;
    n->runLink = nullptr;
    n->sameName = nullptr;
    n->parent = nullptr;
}

// Frees node and its descendants (and its following siblings with theirs when withSiblings),
// leaves first, without recursion.
void freeTree(GxmlNode* node, bool withSiblings) {
    // Moves down by clearing each parent's firstChild. A parent is therefore childless when the
    // walk climbs back to it, and it is freed then. depth counts levels below node. next and
    // parent are read before freeOne, because the record is gone afterwards. For node with
    // children x, y: x and y are freed, then node, then node's sibling if withSiblings.
    GxmlNode* n = node;
    int32_t depth = 0;
    while (n) {
        if (n->kind != GXML_TEXT && n->firstChild) {
            GxmlNode* c = n->firstChild;
            n->firstChild = nullptr;
            n = c;
            ++depth;
            continue;
        }
        GxmlNode* next = n->next;
        GxmlNode* parent = n->parent;
        freeOne(n);
        if (depth == 0) {
            n = withSiblings ? next : nullptr;
        } else if (next) {
            n = next;
        } else {
            n = parent;
            --depth;
        }
    }
}

// Each byte of name is mapped through basic_types_caseFold and compared with prefix as given, so
// prefix must already be in mapped form. A name shorter than n fails at its terminator.
bool prefixIs(const char* name, const char* prefix, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!name[i] || basic_types_caseFold[static_cast<uint8_t>(name[i])] != static_cast<uint8_t>(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Exact, case-sensitive names. The first match in list order wins.
GxmlAttr* findAttr(GxmlNode* node, const char* name) {
    GxmlAttr* a = node->attrs;
    for (int32_t i = 0; a && i < node->attrCount; ++i, a = a->next) {
        if (a->name && std::strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

// One copy of source (no children) under parent (modes 2 and 4) or as a new root.
GxmlNode* copyOne(GxmlNode* parent, GxmlNode* source, bool asChild) {
    // Null text is copied as "". A document copied as a root stays a document. As a child it
    // becomes an element carrying the source's name. A nameless non-document root becomes a
    // document.
    GxmlNode* c;
    if (source->kind == GXML_TEXT) {
        c = asChild ? qv_gxmlAddChildElement(parent, source->text ? source->text : "", GXML_TEXT)
                    : qv_gxmlNewTextNode(source->heap, source->text ? source->text : "");
        return c;
    }
    if (source->kind == GXML_DOCUMENT && !asChild) {
        c = qv_gxmlNewDocument(source->heap);
    } else if (asChild) {
        c = qv_gxmlAddChildElement(parent, source->name, GXML_ELEMENT);
    } else {
        c = source->name ? qv_gxmlNewNode(source->heap, source->name) : qv_gxmlNewDocument(source->heap);
    }
    if (!c) return nullptr;
    GxmlAttr* a = source->attrs;
    for (int32_t i = 0; a && i < source->attrCount; ++i, a = a->next) {
        // Attributes are copied in source order, but qv_gxmlSetAttribute puts each one at the head
        // of the list. The copy's list is therefore reversed: a, b becomes b, a. Copying stops at
        // the first failed set.
        if (!qv_gxmlSetAttribute(c, a->name, a->value)) break;
    }
    // Resolved after the attributes, because the node's own xmlns attributes take part in the
    // lookup. As a child it is already linked, so its ancestors' declarations are visible too.
    if (isElement(c)) qv_gxmlResolveNamespace(c);
    if (c->kind == GXML_DOCUMENT && source->kind == GXML_DOCUMENT) {
        GxmlDocument* sd = reinterpret_cast<GxmlDocument*>(source);
        GxmlDocument* cd = reinterpret_cast<GxmlDocument*>(c);
        // The declaration is copied, and then the processing instructions in their order through a
        // tail pointer. A failed allocation ends the copy and keeps the instructions copied so
        // far.
        qv_gxmlSetDecl(c, sd->version, sd->encoding, sd->standalone);
        GxmlPi** tail = &cd->pis;
        GxmlPi* p = sd->pis;
        for (int32_t i = 0; p && i < sd->piCount; ++i, p = p->next) {
            GxmlPi* q = static_cast<GxmlPi*>(qv_knlMalloc(c->heap, sizeof(GxmlPi)));
            if (!q) break;
            std::memset(q, 0, sizeof(GxmlPi));
            q->target = dup(c->heap, p->target);
            GxmlAttr** at = &q->attrs;
            GxmlAttr* pa = p->attrs;
            for (int32_t k = 0; pa && k < p->attrCount; ++k, pa = pa->next) {
                GxmlAttr* na = static_cast<GxmlAttr*>(qv_knlMalloc(c->heap, sizeof(GxmlAttr)));
                if (!na) break;
                na->name = dup(c->heap, pa->name);
                na->value = dup(c->heap, pa->value);
                na->next = nullptr;
                *at = na;
                at = &na->next;
                ++q->attrCount;
            }
            *tail = q;
            tail = &q->next;
            ++cd->piCount;
        }
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

GxmlNode* qv_gxmlNewNode(EngineHandle* heap, const char* name) {
    // A null name makes a document. A failed name copy or prefix split frees the partial record
    // and returns null.
    if (!name) return qv_gxmlNewDocument(heap);
    GxmlNode* n = allocNode(heap, sizeof(GxmlNode));
    if (!n) return nullptr;
    n->kind = GXML_ELEMENT;
    n->name = dup(heap, name);
    if (!n->name || !qv_gxmlSplitPrefix(n)) {
        freeOne(n);
        return nullptr;
    }
    return n;
}

GxmlNode* qv_gxmlNewDocument(EngineHandle* heap) {
    // The GxmlNode sits at the start of GxmlDocument, so the same pointer serves both types. The
    // document points at itself. ignoreWhite gets the same value that qv_gxmlDocIgnoreWhite
    // reports for a node without a document.
    GxmlNode* n = allocNode(heap, sizeof(GxmlDocument));
    if (!n) return nullptr;
    GxmlDocument* d = reinterpret_cast<GxmlDocument*>(n);
    n->kind = GXML_DOCUMENT;
    n->docRecord = 1;
    n->document = d;
    d->current = n;
    d->message = "";
    d->ignoreWhite = 255;
    return n;
}

GxmlNode* qv_gxmlNewTextNode(EngineHandle* heap, const char* text) {
    // Null text gives null without allocating. qv_gxmlAddChildElement passes "" in place of null.
    if (!text) return nullptr;
    GxmlNode* n = allocNode(heap, sizeof(GxmlNode));
    if (!n) return nullptr;
    n->kind = GXML_TEXT;
    n->text = dup(heap, text);
    if (!n->text) {
        freeOne(n);
        return nullptr;
    }
    return n;
}

// Any kind other than GXML_TEXT makes an element. A null name gives a bare element with no name,
// prefix or local name. The child takes the parent's document and becomes the last child.
GxmlNode* qv_gxmlAddChildElement(GxmlNode* parent, const char* text, uint32_t kind) {
    if (!parent) return nullptr;
    GxmlNode* n;
    if (kind == GXML_TEXT) {
        n = qv_gxmlNewTextNode(parent->heap, text ? text : "");
        if (!n) {
            QV_ASSERT(kModule, kAssertTextNode);
            return nullptr;
        }
    } else {
        n = text ? qv_gxmlNewNode(parent->heap, text) : allocNode(parent->heap, sizeof(GxmlNode));
        if (!n) {
            QV_ASSERT(kModule, kAssertElement);
            return nullptr;
        }
        n->kind = GXML_ELEMENT;
    }
    n->document = parent->document;
    linkLast(parent, n);
    return n;
}

// ---------------------------------------------------------------------------
// Navigation and access
// ---------------------------------------------------------------------------

GxmlNode* qv_gxmlChildAt(GxmlNode* node, uint16_t index) {
    // Counts from the first child. An index past the end gives null.
    if (!node || node->kind == GXML_TEXT) return nullptr;
    GxmlNode* c = node->firstChild;
    for (uint32_t i = 0; c && i < index; ++i) c = c->next;
    return c;
}

int32_t qv_gxmlChildCount(GxmlNode* node) {
    if (!node || node->kind == GXML_TEXT) return 0;
    int32_t n = 0;
    for (GxmlNode* c = node->firstChild; c; c = c->next) ++n;
    return n;
}

// kind receives 255 when there is no sibling.
GxmlNode* qv_gxmlNextSibling(GxmlNode* node, uint8_t* kind) {
    GxmlNode* s = node ? node->next : nullptr;
    if (kind) *kind = s ? static_cast<uint8_t>(s->kind) : 255;
    return s;
}

GxmlNode* qv_gxmlPrevSibling(GxmlNode* node, uint8_t* kind) {
    GxmlNode* s = node ? node->prev : nullptr;
    if (kind) *kind = s ? static_cast<uint8_t>(s->kind) : 255;
    return s;
}

// Backward goes to the previous sibling, or else the parent, not the previous sibling's last
// descendant. Forward is a pre-order step over the whole tree with no bounding root, so it can
// leave the start node's subtree.
GxmlNode* qv_gxmlWalk(GxmlNode* node, int32_t forward) {
    if (!node) return nullptr;
    if (!forward) return node->prev ? node->prev : node->parent;
    if (node->kind != GXML_TEXT && node->firstChild) return node->firstChild;
    for (GxmlNode* n = node; n; n = n->parent) {
        if (n->next) return n->next;
    }
    return nullptr;
}

// A root has depth 0, and each ancestor adds 1.
int32_t qv_gxmlDepth(GxmlNode* node) {
    int32_t d = 0;
    for (GxmlNode* p = node ? node->parent : nullptr; p; p = p->parent) ++d;
    return d;
}

// Text nodes answer null. A document created by qv_gxmlNewDocument has no name set.
const char* qv_gxmlNodeName(GxmlNode* node) { return node && node->kind != GXML_TEXT ? node->name : nullptr; }
const char* qv_gxmlPrefix(GxmlNode* node) { return node && node->kind != GXML_TEXT ? node->prefix : nullptr; }
const char* qv_gxmlLocalName(GxmlNode* node) { return node && node->kind != GXML_TEXT ? node->localName : nullptr; }
const char* qv_gxmlNamespaceUri(GxmlNode* node) {
    return node && node->kind != GXML_TEXT ? node->namespaceUri : nullptr;
}

int32_t qv_gxmlAttrCount(GxmlNode* node) { return node && node->kind != GXML_TEXT ? node->attrCount : 0; }

const char* qv_gxmlAttrNameAt(GxmlNode* node, uint16_t index) {
    if (!node || node->kind == GXML_TEXT || index >= node->attrCount) return nullptr;
    GxmlAttr* a = node->attrs;
    for (uint32_t i = 0; a && i < index; ++i) a = a->next;
    return a ? a->name : nullptr;
}

// From version 7 on, names are compared with basic_types_strEqual, and below that with
// basic_types_strEqualNoCase. The first match in list order wins, and new attributes are put at
// the head of the list. After adding "A" and then "a", a version below 7 finds "a" for either
// spelling.
const char* qv_gxmlGetAttribute(GxmlNode* node, const char* name, uint8_t version) {
    if (!node || !name || node->kind == GXML_TEXT) return nullptr;
    GxmlAttr* a = node->attrs;
    for (int32_t i = 0; a && i < node->attrCount; ++i, a = a->next) {
        if (!a->name) continue;
        bool match = version >= 7 ? basic_types_strEqual(a->name, name) != 0
                                  : basic_types_strEqualNoCase(a->name, name) != 0;
        if (match) return a->value;
    }
    return nullptr;
}

// Gives -1 when the node belongs to no document.
int32_t qv_gxmlStatus(GxmlNode* node) {
    return node && node->document ? node->document->status : -1;
}

int32_t qv_gxmlIsParsed(GxmlNode* node) {
    return node && node->document && node->document->state == GXML_STATE_DONE ? 1 : 0;
}

uint8_t qv_gxmlDocIgnoreWhite(GxmlNode* node) {
    return node && node->document ? node->document->ignoreWhite : 255;
}

void qv_gxmlSetIgnoreWhite(GxmlNode* node, uint8_t value) {
    if (node && node->document) node->document->ignoreWhite = value;
}

const char* qv_gxmlDeclVersion(GxmlNode* node) { return node && node->document ? node->document->version : nullptr; }
const char* qv_gxmlDeclEncoding(GxmlNode* node) {
    return node && node->document ? node->document->encoding : nullptr;
}
const char* qv_gxmlDeclStandalone(GxmlNode* node) {
    return node && node->document ? node->document->standalone : nullptr;
}

// Returns 1 when there is no document, so there is nothing to change. For each field, the keep
// array leaves it as it is, null clears it, and other text is copied. A failed copy keeps that
// field, sets the result to 0, and still processes the later fields.
int32_t qv_gxmlSetDecl(GxmlNode* node, const char* version, const char* encoding, const char* standalone) {
    if (!node || !node->document) return 1;
    GxmlDocument* d = node->document;
    EngineHandle* heap = d->node.heap;
    int32_t ok = 1;
    auto set = [&](char*& field, const char* value) {
        if (value == qv_gxmlKeepDecl) return;
        char* copy = nullptr;
        if (value) {
            copy = dup(heap, value);
            if (!copy) {
                ok = 0;
                return;
            }
        }
        freeText(heap, field);
        field = copy;
    };
    set(d->version, version);
    set(d->encoding, encoding);
    set(d->standalone, standalone);
    return ok;
}

// Stores the caller's pointer without a copy. freeOne never frees it, so the text must outlive the
// document.
void qv_gxmlSetError(GxmlDocument* document, const char* message) {
    if (document) document->message = message;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

int32_t qv_gxmlSetAttribute(GxmlNode* node, const char* name, const char* value) {
    // The value is copied before the list is touched, so any failure leaves the node unchanged. An
    // existing exact name gets the new value. A new name is put at the head of the list. A null
    // value is stored as null.
    if (!node || !name || node->kind == GXML_TEXT) return 0;
    GxmlAttr* a = findAttr(node, name);
    char* v = nullptr;
    if (value) {
        v = dup(node->heap, value);
        if (!v) return 0;
    }
    if (a) {
        freeText(node->heap, a->value);
        a->value = v;
        return 1;
    }
    a = static_cast<GxmlAttr*>(qv_knlMalloc(node->heap, sizeof(GxmlAttr)));
    char* n = a ? dup(node->heap, name) : nullptr;
    if (!n) {
        if (a) qv_knlFree(node->heap, a);
        freeText(node->heap, v);
        return 0;
    }
    a->name = n;
    a->value = v;
    a->next = node->attrs;
    node->attrs = a;
    ++node->attrCount;
    return 1;
}

// Refuses a text parent, the node itself, and any ancestor of parent as child, because these would
// create a cycle. A child that already belongs to parent is moved to the end.
GxmlNode* qv_gxmlAppendChild(GxmlNode* parent, GxmlNode* child) {
    if (!parent || !child || parent->kind == GXML_TEXT || parent == child) return nullptr;
    // A node cannot become a child of its own descendant.
    for (GxmlNode* p = parent->parent; p; p = p->parent) {
        if (p == child) return nullptr;
    }
    // A document child is not unlinked, and setSubtreeDocument skips document records. The kind
    // keeps only its low two bits, and the child's own document is then set to the parent's.
    if (child->kind != GXML_DOCUMENT) unlink(child);
    setSubtreeDocument(child, parent->document);
    child->kind &= 3u;
    child->document = parent->document;
    linkLast(parent, child);
    return child;
}

GxmlNode* qv_gxmlInsertBefore(GxmlNode* sibling, GxmlNode* node) {
    // The ancestor walk starts at parent, so node may be neither parent nor any of its ancestors.
    if (!sibling || !node || !sibling->parent || sibling == node) return nullptr;
    GxmlNode* parent = sibling->parent;
    for (GxmlNode* p = parent; p; p = p->parent) {
        if (p == node) return nullptr;
    }
    GxmlNode* first;
    GxmlNode* last;
    // A document donates its children as one run and is left empty. A document without children is
    // refused.
    if (node->kind == GXML_DOCUMENT) {
        first = node->firstChild;
        if (!first) return nullptr;
        last = lastChild(node);
        node->firstChild = nullptr;
        node->lastChild = nullptr;
        for (GxmlNode* c = first; c; c = c->next) c->parent = parent;
    } else {
        // The node is unlinked before sibling->prev is read. If node was the sibling's previous
        // sibling, sibling->prev has already moved past it.
        unlink(node);
        first = last = node;
        node->parent = parent;
    }
    first->prev = sibling->prev;
    if (sibling->prev) {
        sibling->prev->next = first;
    } else {
        parent->firstChild = first;
    }
    last->next = sibling;
    sibling->prev = last;
    for (GxmlNode* c = first;; c = c->next) {
        setSubtreeDocument(c, parent->document);
        if (c == last) break;
    }
    // The whole parent is recomputed, because an insertion can split or join runs of same-named
    // elements.
    recomputeLinks(parent);
    return first;
}

// Any other node is unlinked and also leaves its document. A document only has its sibling and
// parent pointers cleared.
GxmlNode* qv_gxmlRemoveFromParent(GxmlNode* node) {
    if (!node) return nullptr;
    if (node->kind != GXML_DOCUMENT) {
        unlink(node);
        cutLoose(node);
        return node;
    }
    node->prev = node->next = node->runLink = node->sameName = node->parent = nullptr;
    return node;
}

// With withChildren 0, the children are cut loose and kept. They lose their parent and document
// but not their own subtrees, and only node is freed.
void qv_gxmlDetachAndFree(GxmlNode* node, int32_t withChildren) {
    if (!node) return;
    if (node->kind != GXML_DOCUMENT) unlink(node);
    if (!withChildren && node->kind != GXML_TEXT) {
        GxmlNode* c = node->firstChild;
        node->firstChild = nullptr;
        node->lastChild = nullptr;
        while (c) {
            GxmlNode* next = c->next;
            cutLoose(c);
            c = next;
        }
    }
    freeTree(node, false);
}

// Also frees the following siblings of node with their subtrees. The parent's child pointers are
// not changed.
void qv_gxmlFreeNode(GxmlNode* node) {
    if (node) freeTree(node, true);
}

// Changes only an attribute that exists: its name when rename is set, otherwise its value. Null
// bytes give an empty text.
int32_t qv_gxmlSetAttrBytes(GxmlNode* node, const char* name, const char* bytes, uint32_t length, int32_t rename) {
    if (!node || !name || node->kind == GXML_TEXT) return 0;
    GxmlAttr* a = findAttr(node, name);
    if (!a) return 0;
    char* copy = dupBytes(node->heap, bytes ? bytes : "", bytes ? length : 0);
    if (!copy) return 0;
    char*& field = rename ? a->name : a->value;
    freeText(node->heap, field);
    field = copy;
    return 1;
}

// Unlinks through the pointer to the previous next field, so removing the head needs no special
// case. Only the first exact match is removed.
int32_t qv_gxmlRemoveAttribute(GxmlNode* node, const char* name) {
    if (!node || !name || node->kind == GXML_TEXT) return 0;
    GxmlAttr** link = &node->attrs;
    for (int32_t i = 0; *link && i < node->attrCount; ++i, link = &(*link)->next) {
        GxmlAttr* a = *link;
        if (a->name && std::strcmp(a->name, name) == 0) {
            *link = a->next;
            --node->attrCount;
            freeText(node->heap, a->name);
            freeText(node->heap, a->value);
            qv_knlFree(node->heap, a);
            return 1;
        }
    }
    return 0;
}

// Only elements are renamed. The prefix is split again and the parent's same-name links rebuilt,
// because the new name can join or leave a run. The namespace is then resolved again. When the
// split fails, the new name stays and 0 is returned.
int32_t qv_gxmlSetNameBytes(GxmlNode* node, const char* bytes, uint32_t length) {
    if (!isElement(node)) return 0;
    char* copy = dupBytes(node->heap, bytes ? bytes : "", bytes ? length : 0);
    if (!copy) return 0;
    freeText(node->heap, node->name);
    node->name = copy;
    if (!qv_gxmlSplitPrefix(node)) return 0;
    if (node->parent) recomputeLinks(node->parent);
    return qv_gxmlResolveNamespace(node);
}

int32_t qv_gxmlSetTextBytes(GxmlNode* node, const char* bytes, uint32_t length) {
    if (!isText(node)) return 0;
    char* copy = dupBytes(node->heap, bytes ? bytes : "", bytes ? length : 0);
    if (!copy) return 0;
    freeText(node->heap, node->text);
    node->text = copy;
    return 1;
}

// The name alone changes. prefix, localName and namespaceUri keep their previous values.
int32_t qv_gxmlRename(GxmlNode* node, const char* name) {
    if (!isElement(node) || !name) return 0;
    char* copy = dup(node->heap, name);
    if (!copy) return 0;
    freeText(node->heap, node->name);
    node->name = copy;
    if (node->parent) recomputeLinks(node->parent);
    return 1;
}

// Takes the node out of its parent's list without rebuilding the parent's run and same-name links,
// unlike unlink. The node keeps its children.
void qv_gxmlCutLoose(GxmlNode* node) {
    if (!node) return;
    GxmlNode* parent = node->parent;
    if (node->prev) {
        node->prev->next = node->next;
    } else if (parent && parent->firstChild == node) {
        parent->firstChild = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else if (parent && parent->lastChild == node) {
        parent->lastChild = node->prev;
    }
    cutLoose(node);
}

// Exact, case-sensitive target. The first match wins.
GxmlPi* qv_gxmlFindPi(GxmlDocument* document, const char* target) {
    if (!document || !target) return nullptr;
    GxmlPi* p = document->pis;
    for (int32_t i = 0; p && i < document->piCount; ++i, p = p->next) {
        if (p->target && std::strcmp(p->target, target) == 0) return p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

GxmlNode* qv_gxmlClone(GxmlNode* node, int32_t deep) {
    // Text has no children, so a deep copy of text is a plain single copy.
    if (!node) return nullptr;
    return qv_gxmlCloneInto(nullptr, node, deep && node->kind != GXML_TEXT ? 1 : 0);
}

// Modes 2 and 4 copy under parent, together with source's following siblings. Every other mode
// makes a new root, and mode 0 copies the root alone.
GxmlNode* qv_gxmlCloneInto(GxmlNode* parent, GxmlNode* source, int32_t mode) {
    if (!source) return nullptr;
    bool asChild = mode == 2 || mode == 4;
    if (asChild && (!parent || parent->kind == GXML_TEXT)) return nullptr;
    GxmlNode* rootCopy = copyOne(parent, source, asChild);
    if (!rootCopy || mode == 0) return rootCopy;
    // The source's subtree (with its following siblings for modes 2 and 4) in document order,
    // without recursion: `c` is the copy of `s`, depth 0 the source's own level.
    GxmlNode* s = source;
    GxmlNode* c = rootCopy;
    int32_t depth = 0;
    for (;;) {
        // Trace with source A, children B and C, in a root mode: A' is made, then B' under A',
        // then C' under B'->parent, which is A'. The walk climbs to A at depth 0 and returns. A
        // failed copy returns the partial copy made so far.
        if (s->kind != GXML_TEXT && s->firstChild) {
            GxmlNode* nc = copyOne(c, s->firstChild, true);
            if (!nc) return rootCopy;
            s = s->firstChild;
            c = nc;
            ++depth;
            continue;
        }
        for (;;) {
            if (depth == 0 && !asChild) return rootCopy;
            if (s->next) {
                GxmlNode* nc = copyOne(depth == 0 ? parent : c->parent, s->next, true);
                if (!nc) return rootCopy;
                s = s->next;
                c = nc;
                break;
            }
            if (depth == 0) return rootCopy;
            s = s->parent;
            c = c->parent;
            --depth;
            if (!s || !c) return rootCopy;
        }
    }
}

// ---------------------------------------------------------------------------
// Namespaces
// ---------------------------------------------------------------------------

int32_t qv_gxmlSplitPrefix(GxmlNode* node) {
    // The old prefix and localName are freed first. A null or empty name leaves both null and
    // returns 1. The name is split at the first colon: "a:b:c" gives prefix "a" and local "b:c",
    // and ":x" gives prefix "".
    if (!node || node->kind == GXML_TEXT) return 0;
    freeText(node->heap, node->prefix);
    freeText(node->heap, node->localName);
    if (!node->name || !node->name[0]) return 1;
    const char* colon = std::strchr(node->name, ':');
    if (colon) {
        node->prefix = dupBytes(node->heap, node->name, static_cast<uint32_t>(colon - node->name));
        node->localName = dup(node->heap, colon + 1);
        return node->prefix && node->localName ? 1 : 0;
    }
    node->localName = dup(node->heap, node->name);
    return node->localName ? 1 : 0;
}

// Climbs from node through its ancestors and skips documents and text. For a prefix, an element's
// own matching prefix with a resolved URI answers first, and then an xmlns: attribute whose
// remainder equals the prefix. With no prefix, the first element with any resolved namespaceUri
// answers before its xmlns attribute is looked at.
const char* qv_gxmlNamespaceForPrefix(GxmlNode* node, const char* prefix) {
    for (GxmlNode* n = node; n; n = n->parent) {
        if (!isElement(n)) continue;
        if (prefix && prefix[0]) {
            if (n->prefix && std::strcmp(n->prefix, prefix) == 0 && n->namespaceUri) return n->namespaceUri;
            GxmlAttr* a = n->attrs;
            for (int32_t i = 0; a && i < n->attrCount; ++i, a = a->next) {
                if (a->name && prefixIs(a->name, "xmlns:", kXmlnsPrefixLength) &&
                    std::strcmp(a->name + kXmlnsPrefixLength, prefix) == 0) {
                    return a->value;
                }
            }
        } else {
            if (n->namespaceUri) return n->namespaceUri;
            GxmlAttr* a = n->attrs;
            for (int32_t i = 0; a && i < n->attrCount; ++i, a = a->next) {
                if (a->name && std::strcmp(a->name, "xmlns") == 0) return a->value;
            }
        }
    }
    return nullptr;
}

// A null or empty URI gives null. An element's own URI answers with its prefix, or "" without one.
// Otherwise an attribute with that value answers: xmlns gives "", and xmlns:p gives a pointer into
// the attribute's name that lives as long as the attribute.
const char* qv_gxmlPrefixForNamespace(GxmlNode* node, const char* uri) {
    if (!uri || !uri[0]) return nullptr;
    for (GxmlNode* n = node; n; n = n->parent) {
        if (!isElement(n)) continue;
        if (n->namespaceUri && std::strcmp(n->namespaceUri, uri) == 0) return n->prefix ? n->prefix : "";
        GxmlAttr* a = n->attrs;
        for (int32_t i = 0; a && i < n->attrCount; ++i, a = a->next) {
            if (!a->name || !a->value || std::strcmp(a->value, uri) != 0) continue;
            if (std::strcmp(a->name, "xmlns") == 0) return "";
            if (prefixIs(a->name, "xmlns:", kXmlnsPrefixLength)) return a->name + kXmlnsPrefixLength;
        }
    }
    (void)kXmlnsLength;
    return nullptr;
}

// The node's own URI is freed before the lookup, so a stale value cannot answer for itself. When
// nothing is declared, the URI stays null and 1 is returned. Only a failed copy gives 0.
int32_t qv_gxmlResolveNamespace(GxmlNode* node) {
    if (!isElement(node)) return 0;
    freeText(node->heap, node->namespaceUri);
    const char* uri = qv_gxmlNamespaceForPrefix(node, node->prefix);
    if (!uri) return 1;
    node->namespaceUri = dup(node->heap, uri);
    return node->namespaceUri ? 1 : 0;
}

void qv_gxmlResolveSubtreeNamespaces(GxmlNode* node) {
    if (!node) return;
    // The node's own following siblings are resolved up to the first text node.
    for (GxmlNode* s = node; s && s->kind != GXML_TEXT; s = s->next) {
        // In pre-order each ancestor is resolved before its descendants. The lookup reads
        // ancestors' namespaceUri, so each descendant sees a freshly resolved value.
        for (GxmlNode* n = s; n; n = nextInTree(n, s, false, true)) {
            if (isElement(n)) qv_gxmlResolveNamespace(n);
        }
    }
}
