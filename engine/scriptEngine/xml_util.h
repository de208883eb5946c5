// The script side of XML (module xml_util): links between script objects and the nodes of
// the document model, reference counting along subtrees, the operations behind the XML and
// XMLNode properties and methods, parsing text into an XML object, and load issuing.
//
// An XML or XMLNode object keeps its XmlNodeRef in its native pointer; an attributes object
// (class 19) keeps the link of its element. The count of a node's link is the number of
// references held by script objects to that node or to any of its ancestors; a link whose
// count reaches zero frees its node (children that still have counts of their own are cut
// loose and live on) and itself.
//
// A node also lives while a script object is bound to its link, held or not: an object that
// was only ever on the operand stack (a dropped `new XML(...)`, a value a native call holds
// for a moment) has no count, and its node goes when that object does, unless a parent or a
// count still holds it. So every node is freed exactly when the last object or parent that
// holds it lets go.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"

struct GxmlNode;
struct PropertySlot;

struct XmlNodeRef {
    ScriptEngineContext* engine;  // owner of the heap
    GxmlNode* node;
    int32_t count;                // references that keep the node alive
    int32_t objects;              // script objects whose native pointer is this link
};

// ---- links (the reference operations the core calls are declared in qv_scriptEngine.h) ----
// The node's link, created with count 0 when it has none; null when memory ran out.
XmlNodeRef* xml_util_getNodeRef(ScriptEngineContext* engine, GxmlNode* node);
// Missing links of the node, its following siblings and all their descendants. 1, or 0.
int32_t xml_util_createSubtreeRefs(XmlNodeRef* link, GxmlNode* node);
void xml_util_setSubtreeRefCount(XmlNodeRef* link, int32_t value);
int32_t xml_util_adoptParsedTree(XmlNodeRef* link);
void xml_util_releaseAndDetach(XmlNodeRef* link, int32_t n);
XmlNodeRef* xml_util_newDocument(ScriptEngineContext* engine);
// Frees the link's node and its subtree with their links; descendants whose links still have
// counts or bound objects are cut loose and kept.
void xml_util_freeLinkAndNode(XmlNodeRef* link);
// The same for a node, with or without a link of its own.
void xml_util_freeNodeTree(ScriptEngineContext* engine, GxmlNode* node);
// Binds the object to the link (its native pointer); xml_util_dropObject and
// xml_util_releaseXmlObject unbind it.
void xml_util_bindObject(ScriptObject* object, XmlNodeRef* link);
// xml_util_dropObject (declared with the other operations the core calls) also serves the
// sweep when the engine ends.

// ---- reads and writes behind properties ----
XmlNodeRef* xml_util_firstChildRef(XmlNodeRef* link);
XmlNodeRef* xml_util_lastChildRef(XmlNodeRef* link);
XmlNodeRef* xml_util_nextSiblingRef(XmlNodeRef* link);
XmlNodeRef* xml_util_previousSiblingRef(XmlNodeRef* link);
XmlNodeRef* xml_util_parentNodeRef(XmlNodeRef* link);
const char* xml_util_nodeName(XmlNodeRef* link);
const char* xml_util_prefix(XmlNodeRef* link);
const char* xml_util_localName(XmlNodeRef* link);
const char* xml_util_namespaceUri(XmlNodeRef* link);
int32_t xml_util_nodeType(XmlNodeRef* link);
const char* xml_util_nodeValue(XmlNodeRef* link);
int32_t xml_util_hasChildNodes(XmlNodeRef* link);
// Refreshes the object's cached childNodes Array. 1, or 0 on failure.
int32_t xml_util_getChildNodes(ScriptEngineContext* engine, ScriptObject* object);
// A new childNodes Array of the parent stored in the object that caches it.
int32_t xml_util_newChildNodesArray(ScriptEngineContext* engine, XmlNodeRef* parent);
ScriptObject* xml_util_newAttributesObject(ScriptEngineContext* engine, XmlNodeRef* link);
const char* xml_util_getAttribute(ScriptEngineContext* engine, XmlNodeRef* link, const char* name);
int32_t xml_util_setAttribute(XmlNodeRef* link, const char* name, const char* text);
int32_t xml_util_getStatus(XmlNodeRef* link);
uint8_t xml_util_getIgnoreWhite(XmlNodeRef* link);
void xml_util_setIgnoreWhite(XmlNodeRef* link, uint8_t value);
// A new engine-heap text, or null when no field is set.
char* xml_util_xmlDeclText(ScriptEngineContext* engine, XmlNodeRef* link);
// The text is modified in place.
void xml_util_setXmlDecl(XmlNodeRef* link, char* text);
char* xml_util_getDocTypeDecl(ScriptEngineContext* engine, XmlNodeRef* link);
int32_t xml_util_setNodeName(XmlNodeRef* link, const char* text);
int32_t xml_util_setNodeValue(XmlNodeRef* link, const char* text);
void xml_util_setContentType(XmlNodeRef* link, ScriptValue value);
const char* xml_util_namespaceForPrefix(XmlNodeRef* link, const char* prefix);
const char* xml_util_prefixForNamespace(XmlNodeRef* link, const char* uri);

// ---- tree edits behind the methods ----
// Moves the node of `child` under `parent` (as last child, or before `before`). 1, or 0.
int32_t xml_util_moveNode(XmlNodeRef* parent, XmlNodeRef* child, XmlNodeRef* before);
void xml_util_removeNode(XmlNodeRef* link);
XmlNodeRef* xml_util_renewDocument(XmlNodeRef* link);

// ---- parsing and loads ----
// Parses the text into the XML object (into a fresh document when its own has children) and
// reports it loaded. 1, or 0 without a link or text.
int32_t xml_util_parseXml(ScriptEngineContext* engine, ScriptObject* object, const char* text);
// The load kinds the XML objects queue.
constexpr uint32_t XML_LOAD_KIND_LOAD = 14;
constexpr uint32_t XML_LOAD_KIND_SEND_AND_LOAD = 15;
// Queues a load (listener: the XML object) or a sendAndLoad (listener: the target, sender: the
// XML object) for the next frame; both objects gain a reference. The url is copied. 1, or 0
// when memory ran out (nothing is left behind).
int32_t xml_util_queueLoad(ScriptEngineContext* engine, uint32_t kind, ScriptObject* listener, ScriptObject* sender,
                           const char* url);
int32_t xml_util_load(ScriptEngineContext* engine, ScriptObject* object, const char* url);
int32_t xml_util_sendAndLoad(ScriptEngineContext* engine, ScriptObject* target, const char* url,
                             ScriptObject* source);

// ---- the native property catalogue of classes 18, 19 and 20 ----
ScriptValue xml_util_getNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                       uint8_t* handled);
int xml_util_setNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                               ScriptValue value);
// The XML constructor's initial state: 1, or 0 when memory ran out.
int xml_util_construct(ScriptEngineContext* engine, ScriptObject* object, uint32_t argc, ScriptValue* args);
// Pushes the attribute names of an attributes object, in attribute order. 1, or 0.
int xml_util_listAttributeNames(ScriptEngineContext* engine, ScriptObject* object);

// ---- player services this module calls ----
int32_t qv_vgiXmlLoad(VgI* vgi, ScriptObject* xml, const char* url);
int32_t qv_vgiXmlSendAndLoad(VgI* vgi, ScriptObject* target, const char* url, ScriptObject* source);
int32_t qv_vgiAddRequestHeader(VgI* vgi, ScriptObject* owner, const char* name, const char* value);
int32_t qv_vgiLoadVarsBytesLoaded(VgI* vgi, ScriptObject* owner);
int32_t qv_vgiLoadVarsBytesTotal(VgI* vgi, ScriptObject* owner);
// flag: kept in the socket record. 1 when the connection is under way.
int32_t qv_vgiXmlSocketConnect(VgI* vgi, ScriptObject* owner, int32_t flag, const char* host, int32_t port);
int32_t qv_vgiXmlSocketSend(VgI* vgi, ScriptObject* owner, const char* text);
int32_t qv_vgiXmlSocketClose(VgI* vgi, ScriptObject* owner);
