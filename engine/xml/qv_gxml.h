// XML document model, parser and serializer (module qv_gxml).
//
// A tree of GxmlNode records rooted in a GxmlDocument. Every string a node holds is its own
// NUL-terminated copy on the engine heap of the node's `heap` context, except the document's
// message (a constant) and the text being parsed (owned by the caller of the parser, which
// writes NUL bytes into it). No globals, no locks: engine thread only.
//
// Tree walks (free, clone, serialize, namespace resolution) are iterative over the parent
// links, so a hostile document nested a hundred thousand levels deep costs time, never stack.
#pragma once

#include <cstdint>

struct EngineHandle;
struct XmlNodeRef;
struct GxmlDocument;

constexpr uint32_t GXML_ELEMENT = 0;
constexpr uint32_t GXML_TEXT = 1;
constexpr uint32_t GXML_DOCUMENT = 8;

struct GxmlAttr {
    char* name;   // owned
    char* value;  // owned, or null for a value-less attribute
    GxmlAttr* next;
};

// A processing instruction other than the declaration.
struct GxmlPi {
    char* target;  // owned
    int32_t attrCount;
    GxmlAttr* attrs;
    GxmlPi* next;
};

struct GxmlNode {
    uint32_t kind;            // GXML_ELEMENT, GXML_TEXT or GXML_DOCUMENT
    char* name;               // element name with its prefix; null for text nodes and documents
    GxmlDocument* document;   // owning document (a document points to itself); null when detached
    XmlNodeRef* scriptLink;   // the script world's link, made on demand by xml_util
    EngineHandle* heap;
    GxmlNode* prev;
    GxmlNode* next;
    GxmlNode* parent;
    // Elements: the first following sibling that is a text node or an element of another
    // name. Text nodes: the next sibling.
    GxmlNode* runLink;
    GxmlNode* firstChild;
    GxmlNode* sameName;       // elements: the next following sibling element of the same name
    char* text;               // text nodes: the character data (owned)
    GxmlAttr* attrs;
    int32_t attrCount;        // bounds every walk of `attrs`
    void* scriptObject;       // documents: the XML object that last parsed into it
    void* childNodesSlot;     // the property slot holding the childNodes Array of its wrapper
    char* prefix;             // text before the first ':' of the name
    char* localName;          // text after the first ':' (or the whole name)
    char* namespaceUri;
    // 1 for a GxmlDocument record, also after appending turned it into a nameless element
    // (its document fields are still freed with it).
    uint8_t docRecord;
    GxmlNode* lastChild;      // the end of the child list, so appending costs no walk
};

struct GxmlDocument {
    GxmlNode node;            // kind GXML_DOCUMENT, no name
    GxmlNode* current;        // the element the parser appends to
    GxmlPi* pis;
    int32_t piCount;
    int32_t textLength;       // -1 once freed
    uint32_t position;        // offset of the next "<" to read
    char* version;
    char* encoding;
    char* standalone;
    char* declText;           // what stood between "<?xml " and "?>"
    const char* message;      // last parse message (constant)
    char* text;               // the buffer being parsed (not owned)
    uint8_t state;            // GXML_STATE_*
    uint8_t ignoreWhite;      // 255 at creation; nonzero drops whitespace-only data
    int8_t status;            // 0 or a negative XmlStatus
    uint8_t itemKind;         // kind of the last markup item (GXML_ITEM_*)
    uint32_t openDepth;       // elements the parser has open below the document
};

// Deepest element nesting the parser accepts; a deeper element ends the parse with
// XML_STATUS_CLOSING, so every later walk up a parsed tree stays short.
constexpr uint32_t GXML_MAX_DEPTH = 1024;

constexpr uint8_t GXML_STATE_NEW = 0;
constexpr uint8_t GXML_STATE_DONE = 1;
constexpr uint8_t GXML_STATE_PARSING = 2;

// Markup item kinds the parser remembers; they decide what happens to the data after an item.
constexpr uint8_t GXML_ITEM_MARKUP = 1;      // comment, CDATA section, DOCTYPE, processing instruction
constexpr uint8_t GXML_ITEM_CDATA_TEXT = 2;  // CDATA contents appended as text (no entity decoding)
constexpr uint8_t GXML_ITEM_CLOSED = 5;      // closing tag, or start tag closed by "/>"
constexpr uint8_t GXML_ITEM_OPEN = 9;        // start tag closed by ">"

// XmlStatus: the parse status stored in the document.
enum XmlStatus : int8_t {
    XML_STATUS_OK = 0,
    XML_STATUS_CDATA = -2,
    XML_STATUS_PI = -3,
    XML_STATUS_DOCTYPE = -4,
    XML_STATUS_COMMENT = -5,
    XML_STATUS_ATTRIBUTE = -8,
    XML_STATUS_CLOSING = -9,
    XML_STATUS_TAG = -10,
    XML_STATUS_NO_DOCUMENT = -11,
};

// The single-space constant of qv_gxmlSetDecl that leaves a field unchanged (compared by
// identity).
extern const char qv_gxmlKeepDecl[];

// ---- creation ----
GxmlNode* qv_gxmlNewNode(EngineHandle* heap, const char* name);
GxmlNode* qv_gxmlNewDocument(EngineHandle* heap);
GxmlNode* qv_gxmlNewTextNode(EngineHandle* heap, const char* text);
// A new last child of parent: a text node holding a copy of text (kind 1) or an element named
// text (kind 0). Null when out of memory (assertion line) or no parent.
GxmlNode* qv_gxmlAddChildElement(GxmlNode* parent, const char* text, uint32_t kind);

// ---- navigation and access ----
GxmlNode* qv_gxmlChildAt(GxmlNode* node, uint16_t index);
int32_t qv_gxmlChildCount(GxmlNode* node);
GxmlNode* qv_gxmlNextSibling(GxmlNode* node, uint8_t* kind);
GxmlNode* qv_gxmlPrevSibling(GxmlNode* node, uint8_t* kind);
GxmlNode* qv_gxmlWalk(GxmlNode* node, int32_t forward);
int32_t qv_gxmlDepth(GxmlNode* node);
const char* qv_gxmlNodeName(GxmlNode* node);
const char* qv_gxmlPrefix(GxmlNode* node);
const char* qv_gxmlLocalName(GxmlNode* node);
const char* qv_gxmlNamespaceUri(GxmlNode* node);
int32_t qv_gxmlAttrCount(GxmlNode* node);
const char* qv_gxmlAttrNameAt(GxmlNode* node, uint16_t index);
// Exact names from SWF version 7, case-folded below.
const char* qv_gxmlGetAttribute(GxmlNode* node, const char* name, uint8_t version);
int32_t qv_gxmlStatus(GxmlNode* node);
int32_t qv_gxmlIsParsed(GxmlNode* node);
uint8_t qv_gxmlDocIgnoreWhite(GxmlNode* node);
void qv_gxmlSetIgnoreWhite(GxmlNode* node, uint8_t value);
const char* qv_gxmlDeclVersion(GxmlNode* node);
const char* qv_gxmlDeclEncoding(GxmlNode* node);
const char* qv_gxmlDeclStandalone(GxmlNode* node);
// Each argument: qv_gxmlKeepDecl leaves the field, null clears it, any other text replaces it.
// 1, or 0 when a copy could not be made (fields set before stay).
int32_t qv_gxmlSetDecl(GxmlNode* node, const char* version, const char* encoding, const char* standalone);
void qv_gxmlSetError(GxmlDocument* document, const char* message);

// ---- editing ----
int32_t qv_gxmlSetAttribute(GxmlNode* node, const char* name, const char* value);
GxmlNode* qv_gxmlAppendChild(GxmlNode* parent, GxmlNode* child);
GxmlNode* qv_gxmlInsertBefore(GxmlNode* sibling, GxmlNode* node);
GxmlNode* qv_gxmlRemoveFromParent(GxmlNode* node);
void qv_gxmlDetachAndFree(GxmlNode* node, int32_t withChildren);
// Frees the node, its following siblings and all their descendants.
void qv_gxmlFreeNode(GxmlNode* node);
// The attribute of exactly that name gets a new name (rename 1) or a new value (rename 0)
// copied from bytes/length. 1 done, 0 no such attribute or no memory.
int32_t qv_gxmlSetAttrBytes(GxmlNode* node, const char* name, const char* bytes, uint32_t length, int32_t rename);
// 1 when the attribute of exactly that name was removed.
int32_t qv_gxmlRemoveAttribute(GxmlNode* node, const char* name);
// Elements: new name, prefix re-split, namespace re-resolved. 1, or 0.
int32_t qv_gxmlSetNameBytes(GxmlNode* node, const char* bytes, uint32_t length);
// Text nodes: new text. 1, or 0.
int32_t qv_gxmlSetTextBytes(GxmlNode* node, const char* bytes, uint32_t length);
GxmlPi* qv_gxmlFindPi(GxmlDocument* document, const char* target);
// Elements: the name alone is replaced (prefix, localName and namespaceURI stay). 1, or 0.
int32_t qv_gxmlRename(GxmlNode* node, const char* name);
// Unlinks the node from its parent and siblings and clears its document, without relinking the
// siblings: only for a parent that is about to be freed.
void qv_gxmlCutLoose(GxmlNode* node);

// ---- copying ----
GxmlNode* qv_gxmlClone(GxmlNode* node, int32_t deep);
// mode 0/1: new root (1 with descendants); 2: the copy (with descendants and the source's
// following siblings) appended under parent; 4: the same for a following sibling.
GxmlNode* qv_gxmlCloneInto(GxmlNode* parent, GxmlNode* source, int32_t mode);

// ---- namespaces ----
int32_t qv_gxmlSplitPrefix(GxmlNode* node);
const char* qv_gxmlNamespaceForPrefix(GxmlNode* node, const char* prefix);
const char* qv_gxmlPrefixForNamespace(GxmlNode* node, const char* uri);
int32_t qv_gxmlResolveNamespace(GxmlNode* node);
void qv_gxmlResolveSubtreeNamespaces(GxmlNode* node);

// ---- parser ----
// link non-null: a script XML object parses (closing tags compare exactly); null: the HTML
// text reader (closing tags compare case-insensitively). Returns the node given, or the
// document when a status was set.
GxmlNode* qv_gxmlParse(XmlNodeRef* link, GxmlNode* node, char* text, int32_t length, int32_t runToEnd,
                       uint32_t finalPosition);
// In place; returns the new length. CR and CR LF become LF; entities decoded when decode != 0.
int32_t qv_gxmlDecodeEntities(GxmlDocument* document, char* text, int32_t decode);
// 0 when accepted.
int32_t qv_gxmlParsePi(GxmlDocument* document, char* contents, int32_t length);
void qv_gxmlAppendText(GxmlDocument* document, const char* data, int32_t length, uint8_t itemKind);
void qv_gxmlOpenElement(GxmlDocument* document, const char* name, GxmlAttr* attrs, int32_t count);
int32_t qv_gxmlIsSpace(uint8_t c);
int32_t qv_gxmlIsLetter(uint8_t c);
int32_t qv_gxmlDigitValue(uint8_t c, int32_t base);
// Value of the digits at text (base 10 or 16); *stop receives the first non-digit.
uint32_t qv_gxmlParseNumber(const char* text, int32_t base, const char** stop);
uint32_t qv_gxmlSpanIn(const char* text, const char* set);
uint32_t qv_gxmlSpanNotIn(const char* text, const char* set);

// ---- serializer ----
// New NUL-terminated text of the node alone (not its following siblings), or null.
char* qv_gxmlToString(EngineHandle* heap, GxmlNode* node, uint32_t* length, int32_t compact);
char* qv_gxmlSerialize(GxmlNode* node, char** buffer, uint32_t* length, uint32_t* capacity,
                       int32_t followSiblings, int32_t compact);
char* qv_gxmlEscape(const char* text, uint32_t maxLength, char** buffer, uint32_t* length, uint32_t* capacity,
                    GxmlNode* node);
char* qv_gxmlGrowBuffer(EngineHandle* heap, char* old, uint32_t keep, uint32_t capacity);
