// Native methods of XML, XMLNode and XMLSocket objects. An XML document answers the node methods first,
// then its own. Wrong argument kinds or counts make a method do nothing.
#include <cstring>

#include "qv_gxml.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "qv_vgInterface.h"
#include "xml_util.h"

namespace {

// The byte-count methods answer this when the object has no load: the call pushes nothing.
constexpr NativeCallResult kNoValue = static_cast<NativeCallResult>(255);

// True only for an object of class XML or XMLNode that has a native node link. linkOf and move
// depend on this check having passed.
bool isNodeObject(ScriptEngineContext* engine, ScriptValue v) {
    if (qv_scriptValueType(engine, v) != VT_OBJECT) return false;
    ScriptObject* o = static_cast<ScriptObject*>(v);
    return (o->classId == CLASS_XML || o->classId == CLASS_XMLNODE) && o->native;
}

// Does no checks. Callers must first establish that the value is a node object.
XmlNodeRef* linkOf(ScriptValue v) { return static_cast<XmlNodeRef*>(static_cast<ScriptObject*>(v)->native); }

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Moves the node of `child` under self (before `before` when given), then refreshes self's
// childNodes.
NativeCallResult move(ScriptEngineContext* engine, ScriptObject* self, ScriptValue child, ScriptValue before) {
    // A child that is not a node object is ignored, and the call succeeds with nothing moved.
    if (!isNodeObject(engine, child)) return NATIVE_DONE;
    XmlNodeRef* b = before ? linkOf(before) : nullptr;
    // childNodes is rebuilt only when the move reports success. A failed move returns done with
    // the array untouched. A failed rebuild after a successful move is reported as a failure.
    if (xml_util_moveNode(linkOf(self), linkOf(child), b) && !xml_util_getChildNodes(engine, self)) {
        return NATIVE_FAILED;
    }
    return NATIVE_DONE;
}

// A text of a name or URI argument; null for a value that is not a text.
const char* textArg(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args) {
    // Only the first argument is examined, and it must already be a text. Other kinds are not
    // converted.
    return argc > 0 && qv_scriptValueType(engine, args[0]) == VT_TEXT ? static_cast<const char*>(args[0]) : nullptr;
}

// A missing or non-text argument pushes nothing. A failed lookup pushes null. A found value is
// copied into the engine heap before it is returned.
NativeCallResult namespaceLookup(ScriptEngineContext* engine, XmlNodeRef* link, bool forPrefix, uint32_t argc,
                                 ScriptValue* args, ScriptValue* out) {
    const char* arg = textArg(engine, argc, args);
    if (!arg) return NATIVE_DONE;
    const char* v = forPrefix ? xml_util_namespaceForPrefix(link, arg) : xml_util_prefixForNamespace(link, arg);
    if (!v) {
        *out = qv_scriptNull();
        return NATIVE_DONE;
    }
    char* t = qv_scriptStrDup(engine->allocCtx, v);
    if (!t) return NATIVE_FAILED;
    *out = t;
    return NATIVE_DONE;
}

NativeCallResult createNode(ScriptEngineContext* engine, bool element, uint32_t argc, ScriptValue* args,
                            ScriptValue* out) {
    // With no argument, nothing is created and nothing is pushed.
    if (argc == 0) return NATIVE_DONE;
    char* text = qv_scriptToString(engine, args[0]);
    if (!text) return NATIVE_FAILED;
    // The converted text is freed right after the node is built from it, whether or not the build
    // succeeded.
    GxmlNode* node = element ? qv_gxmlNewNode(engine->allocCtx, text) : qv_gxmlNewTextNode(engine->allocCtx, text);
    qv_knlFree(engine->allocCtx, text);
    if (!node) return NATIVE_DONE;
    XmlNodeRef* link = xml_util_getNodeRef(engine, node);
    ScriptObject* o = link ? qv_scriptNewObject(engine, CLASS_XMLNODE) : nullptr;
    // On failure, whatever exists is freed: the link together with its node if the link was made,
    // otherwise the bare node.
    if (!o) {
        if (link) xml_util_freeLinkAndNode(link);
        else qv_gxmlFreeNode(node);
        return NATIVE_FAILED;
    }
    xml_util_bindObject(o, link);
    *out = o;
    return NATIVE_DONE;
}

// Queues an XML load or sendAndLoad for the next frame.
NativeCallResult queue(ScriptEngineContext* engine, uint32_t kind, ScriptObject* listener, ScriptObject* sender,
                       ScriptValue urlValue) {
    // The URL text is freed after queueing whatever the queue reports. A queue failure becomes a
    // failed call.
    char* url = qv_scriptToString(engine, urlValue);
    if (!url) return NATIVE_FAILED;
    int32_t ok = xml_util_queueLoad(engine, kind, listener, sender, url);
    qv_knlFree(engine->allocCtx, url);
    return ok ? NATIVE_DONE : NATIVE_FAILED;
}

NativeCallResult byteCount(ScriptEngineContext* engine, ScriptObject* self, bool loaded, ScriptValue* out) {
    // An object with no pending request in the actor pool gives kNoValue. This also covers a
    // missing interface or pool.
    if (!engine->vgi || !engine->vgi->pool || !qva_actorsPoolFindRequestByObject(engine->vgi->pool, self)) {
        return kNoValue;
    }
    int32_t n = loaded ? qv_vgiLoadVarsBytesLoaded(engine->vgi, self) : qv_vgiLoadVarsBytesTotal(engine->vgi, self);
    ScriptValue v = qv_scriptNewNumber(engine, n);
    if (!v) return NATIVE_FAILED;
    *out = v;
    return NATIVE_DONE;
}

NativeCallResult addRequestHeader(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args) {
    // In the two-argument form both values must be texts, or the call is ignored. Extra arguments
    // are never examined.
    if (argc >= 2) {
        if (qv_scriptValueType(engine, args[0]) == VT_TEXT && qv_scriptValueType(engine, args[1]) == VT_TEXT) {
            qv_vgiAddRequestHeader(engine->vgi, self, static_cast<const char*>(args[0]),
                                   static_cast<const char*>(args[1]));
        }
        return NATIVE_DONE;
    }
    if (argc != 1 || qv_scriptValueType(engine, args[0]) != VT_OBJECT) return NATIVE_DONE;
    ScriptObject* array = static_cast<ScriptObject*>(args[0]);
    if (array->classId != CLASS_ARRAY) return NATIVE_DONE;
    // The array's value, read as an int32, is halved into a pair count. For example, 5 gives 2
    // pairs (indexes 0..3), so index 4 is ignored.
    int32_t pairs = qv_scriptDoubleToInt32(array->value) / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        // Element names are the decimal indexes: pair k reads "2k" as the header name and "2k+1"
        // as its value.
        char* names[2] = {qv_scriptIntToString(engine, 2 * k), qv_scriptIntToString(engine, 2 * k + 1)};
        char* texts[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            if (names[i]) texts[i] = qv_scriptToString(engine, qv_scriptGetOwnProperty(engine, array, names[i]));
        }
        bool ok = texts[0] && texts[1];
        if (ok) qv_vgiAddRequestHeader(engine->vgi, self, texts[0], texts[1]);
        for (int i = 0; i < 2; ++i) {
            if (names[i]) qv_knlFree(engine->allocCtx, names[i]);
            if (texts[i]) qv_knlFree(engine->allocCtx, texts[i]);
        }
        // A failed conversion stops the loop with failure. Headers already added by earlier pairs
        // stay added.
        if (!ok) return NATIVE_FAILED;
    }
    return NATIVE_DONE;
}

}  // namespace

NativeCallResult qv_scriptCallXmlNodeMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                            uint32_t argc, ScriptValue* args, ScriptValue* out) {
    static constexpr const char* kNames[] = {"appendChild",  "cloneNode",  "hasChildNodes",         "insertBefore",
                                             "removeNode",   "getNamespaceForPrefix", "getPrefixForNamespace"};
    bool known = false;
    // An unknown name returns NATIVE_NOT_METHOD, so an XML object then falls through to its own
    // methods.
    for (const char* n : kNames) known = known || is(name, n);
    if (!known) return NATIVE_NOT_METHOD;
    XmlNodeRef* link = static_cast<XmlNodeRef*>(self->native);
    // A node object whose link or node is gone answers every known method with done and pushes
    // nothing.
    if (!link || !link->node) return NATIVE_DONE;

    if (is(name, "appendChild")) return argc >= 1 ? move(engine, self, args[0], nullptr) : NATIVE_DONE;
    if (is(name, "insertBefore")) {
        // insertBefore with a single XML-document argument appends it, as appendChild would.
        if (argc == 1 && isNodeObject(engine, args[0]) && static_cast<ScriptObject*>(args[0])->classId == CLASS_XML) {
            return move(engine, self, args[0], nullptr);
        }
        if (argc < 2 || !isNodeObject(engine, args[0]) || !isNodeObject(engine, args[1])) return NATIVE_DONE;
        GxmlNode* before = linkOf(args[1])->node;
        // The reference node must be a direct child of self, meaning its parent's script link is
        // self's link. Otherwise nothing moves.
        if (!before || !before->parent || before->parent->scriptLink != link) return NATIVE_DONE;
        return move(engine, self, args[0], args[1]);
    }
    if (is(name, "hasChildNodes")) {
        *out = qv_scriptBool(xml_util_hasChildNodes(link) != 0);
        return NATIVE_DONE;
    }
    if (is(name, "cloneNode")) {
        if (argc == 0) return NATIVE_DONE;
        // Deep copying follows the truthiness of the first argument under the running script
        // version.
        int deep = qv_scriptIsTrue(engine, args[0], qv_scriptRunningVersion(engine));
        GxmlNode* copy = qv_gxmlClone(link->node, deep);
        if (!copy) return NATIVE_DONE;
        XmlNodeRef* copyLink = xml_util_getNodeRef(engine, copy);
        // The copy needs a link and references for its whole subtree before an object is made. The
        // object is an XML document only when self is one, otherwise an XMLNode.
        ScriptObject* o = copyLink && xml_util_createSubtreeRefs(copyLink, copy)
                              ? qv_scriptNewObject(engine, self->classId == CLASS_XML ? CLASS_XML : CLASS_XMLNODE)
                              : nullptr;
        if (!o) {
            if (copyLink) {
                xml_util_freeLinkAndNode(copyLink);
            } else {
                qv_gxmlFreeNode(copy);
            }
            return NATIVE_FAILED;
        }
        xml_util_bindObject(o, copyLink);
        *out = o;
        return NATIVE_DONE;
    }
    if (is(name, "removeNode")) {
        // The parent and its link are read before the node is detached, because removal breaks the
        // parent link.
        GxmlNode* parent = link->node->parent;
        XmlNodeRef* parentLink = parent ? parent->scriptLink : nullptr;
        xml_util_removeNode(link);
        // The parent's childNodes array is rebuilt only when the parent had one.
        if (parentLink && parent->childNodesSlot && !xml_util_newChildNodesArray(engine, parentLink)) {
            return NATIVE_FAILED;
        }
        return NATIVE_DONE;
    }
    // Only the two namespace lookups remain here, and the name chooses the direction.
    return namespaceLookup(engine, link, is(name, "getNamespaceForPrefix"), argc, args, out);
}

NativeCallResult qv_scriptCallXmlMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                        uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (is(name, "createElement")) return createNode(engine, true, argc, args, out);
    if (is(name, "createTextNode")) return createNode(engine, false, argc, args, out);
    if (is(name, "addRequestHeader")) return addRequestHeader(engine, self, argc, args);
    if (is(name, "getBytesLoaded")) return byteCount(engine, self, true, out);
    if (is(name, "getBytesTotal")) return byteCount(engine, self, false, out);
    // load answers true even with no URL. Only a failure to queue changes the result.
    if (is(name, "load")) {
        if (argc > 0) {
            NativeCallResult r = queue(engine, XML_LOAD_KIND_LOAD, self, nullptr, args[0]);
            if (r != NATIVE_DONE) return r;
        }
        *out = qv_scriptTrue();
        return NATIVE_DONE;
    }
    if (is(name, "parseXML")) {
        // Text is parsed only into a document that already has a native link.
        if (argc == 0 || !self->native) return NATIVE_DONE;
        char* text = qv_scriptToString(engine, args[0]);
        if (!text) return NATIVE_FAILED;
        xml_util_parseXml(engine, self, text);
        qv_knlFree(engine->allocCtx, text);
        return NATIVE_DONE;
    }
    if (is(name, "send")) return NATIVE_DONE;
    if (is(name, "sendAndLoad")) {
        // The second argument is the object that receives the reply, and self is the one sent.
        if (argc < 2 || qv_scriptValueType(engine, args[1]) != VT_OBJECT) return NATIVE_DONE;
        return queue(engine, XML_LOAD_KIND_SEND_AND_LOAD, static_cast<ScriptObject*>(args[1]), self, args[0]);
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallXmlSocketMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (is(name, "close")) {
        qv_vgiXmlSocketClose(engine->vgi, self);
        return NATIVE_DONE;
    }
    if (is(name, "connect")) {
        *out = qv_scriptFalse();
        if (argc < 2 || qv_scriptValueType(engine, args[0]) != VT_TEXT) return NATIVE_DONE;
        int32_t port = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, args[1]));
        int32_t r = qv_vgiXmlSocketConnect(engine->vgi, self, 0, static_cast<const char*>(args[0]), port);
        *out = qv_scriptBool(r == 1);
        return NATIVE_DONE;
    }
    if (is(name, "send")) {
        if (argc == 0) return NATIVE_DONE;
        // The sent value is converted to a text and freed once the socket has taken the call.
        char* text = qv_scriptToString(engine, args[0]);
        if (!text) return NATIVE_FAILED;
        qv_vgiXmlSocketSend(engine->vgi, self, text);
        qv_knlFree(engine->allocCtx, text);
        return NATIVE_DONE;
    }
    return NATIVE_NOT_METHOD;
}
