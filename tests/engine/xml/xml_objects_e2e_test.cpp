// XML and XMLNode objects in movies: construction from text, navigation, attributes, tree
// edits, copies, statuses, declarations and the lifetime of nodes held by variables. Each case
// is a small program whose trace lines are compared. Played by the headless runner.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"
#include "swfrun_trace.h"

using swftest::Action;
using swftest::Assembler;
using swftest::PushValue;

namespace {

using Push = std::function<void(Assembler&)>;

// A dotted path: the first name is a variable, the rest are members.
Push V(const std::string& path) {
    // Each returned lambda emits code that leaves the value of the path on the stack. The first
    // part is read with GetVariable and each later part with GetMember on the value before it. For
    // example, "x.firstChild.nodeName" becomes push "x", GetVariable, push "firstChild",
    // GetMember, push "nodeName", GetMember. A numeric part such as the "1" in "childNodes.1" is
    // pushed as the text "1".
    return [path](Assembler& a) {
        size_t start = 0;
        bool first = true;
        for (;;) {
            size_t dot = path.find('.', start);
            // For the last part there is no dot left, so npos takes the rest of the string.
            std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            a.push(part).op(first ? Action::GetVariable : Action::GetMember);
            first = false;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    };
}
Push S(const std::string& s) {
    return [s](Assembler& a) { a.push(s); };
}
Push N(int32_t n) {
    return [n](Assembler& a) { a.push(n); };
}
Push B(bool b) {
    return [b](Assembler& a) { a.push(b); };
}
Push Null() {
    return [](Assembler& a) { a.pushNull(); };
}
// new XML(args...)
Push NewXml(const std::vector<Push>& args = {}) {
    // Arguments are pushed last first, then their count, then the class name, which is the order
    // NewObject pops them in. For example, NewXml({S(kDoc)}) emits push kDoc, push 1, push "XML",
    // NewObject.
    return [args](Assembler& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
        a.push(static_cast<int32_t>(args.size())).push("XML").op(Action::NewObject);
    };
}
// object.method(args...), its value left on the stack
Push Call(const std::string& object, const std::string& method, const std::vector<Push>& args = {}) {
    // Uses the same order as NewXml: reversed arguments, then the count, then the object (found
    // through V), then the method name. An argument may itself be a Call, as in the lifetime test
    // below, because its code runs first and leaves its result in place as an argument.
    return [=](Assembler& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
        a.push(static_cast<int32_t>(args.size()));
        V(object)(a);
        a.push(method).op(Action::CallMethod);
    };
}

// A chainable builder: each method appends code to one assembler, and every step leaves the stack
// as it found it.
struct Program {
    Assembler a;
    // SetVariable pops the value and then the name, so the name is pushed first.
    Program& let(const std::string& name, const Push& value) {
        a.push(name);
        value(a);
        a.op(Action::SetVariable);
        return *this;
    }
    // SetMember pops the value, the member name and then the object, so they are pushed in
    // reverse.
    Program& set(const std::string& object, const std::string& member, const Push& value) {
        V(object)(a);
        a.push(member);
        value(a);
        a.op(Action::SetMember);
        return *this;
    }
    Program& trace(const Push& value) {
        value(a);
        a.op(Action::Trace);
        return *this;
    }
    // Evaluates the value for its effects and pops it. In the lifetime test, this pop is where a
    // new document is dropped.
    Program& run(const Push& value) {
        value(a);
        a.op(Action::Pop);
        return *this;
    }
    // body, `times` times over, counting in the variable i.
    Program& repeat(int32_t times, const std::function<void(Program&)>& body) {
        // The body is placed before the test, so it runs at least once even when times is 0 or
        // less. With times = 3 it runs for i = 0, 1 and 2, and i is left at 3. A body that writes
        // i changes the count.
        Assembler::Label top = a.newLabel();
        a.push("i").push(0).op(Action::SetVariable);
        a.bind(top);
        body(*this);
        // Stores i + 1 in i: the name is pushed twice, once as the target of SetVariable and once
        // to read the current value.
        a.push("i").push("i").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable);
        a.push("i").op(Action::GetVariable).push(times).op(Action::Less2);
        a.ifTrue(top);
        return *this;
    }
};

// name doubles as the gtest parameter name, so it must be unique and usable as an identifier.
// version is the SWF version written into the movie.
struct Case {
    const char* name;
    std::function<void(Program&)> build;
    std::vector<std::string> expected;
    uint8_t version = 8;
};

// Builds a one-frame movie: the program's actions, then ShowFrame. The traced lines come back as
// strings.
std::vector<std::string> play(const Program& p, uint8_t version) {
    swftest::Movie m;
    m.version = version;
    // Finishes a copy, so the const program passed in is left as it was.
    Assembler code = p.a;
    m.add(swftest::doAction(code.finish())).add(swftest::showFrame());
    return scripttest::swfrunTrace(m, 1);
}

// Root element a with attribute b, holding an empty element c and then the text t. That gives two
// children, with c first and the text node last.
const char* kDoc = "<a b='1'><c/>t</a>";

const std::vector<Case>& cases() {
    // Built once; ValuesIn below takes its cases from this table.
    static const std::vector<Case> table = {
        {"NavigationAndNodeValues",
         [](Program& p) {
             // The expected traces show that an element's nodeValue is null, a text node's
             // nodeType is 3, the first child has no previousSibling, and a missing attribute is
             // undefined. Tracing the document prints it again with double quotes.
             p.let("x", NewXml({S(kDoc)}))
                 .trace(V("x.firstChild.nodeName"))
                 .trace(V("x.firstChild.attributes.b"))
                 .trace(V("x.firstChild.firstChild.nodeName"))
                 .trace(V("x.firstChild.firstChild.nextSibling.nodeValue"))
                 .trace(V("x.firstChild.lastChild.nodeType"))
                 .trace(V("x.firstChild.firstChild.nodeValue"))
                 .trace(V("x.firstChild.childNodes.length"))
                 .trace(V("x.firstChild.childNodes.1.nodeValue"))
                 .trace(V("x.firstChild.firstChild.previousSibling"))
                 .trace(V("x.firstChild.firstChild.parentNode.nodeName"))
                 .trace(V("x.firstChild.attributes.missing"))
                 .trace(V("x.status"))
                 .trace(V("x"));
         },
         {"a", "1", "c", "t", "3", "null", "2", "t", "null", "a", "undefined", "0", "<a b=\"1\"><c/>t</a>"}},
        {"TwoRootsAndTheirOrder",
         [](Program& p) {
             // Two top-level elements are both kept as children of the document, in source order.
             p.let("x", NewXml({S("<p/><q>1</q>")}))
                 .trace(V("x.firstChild.nodeName"))
                 .trace(V("x.firstChild.nextSibling.nodeName"))
                 .trace(V("x.childNodes.length"));
         },
         {"p", "q", "2"}},
        {"CreateAppendAndWrite",
         [](Program& p) {
             // The expected text shows &, < and > escaped in text content, and a double quote
             // escaped as &quot; in an attribute value. After the append, the root holds c, t and
             // e, so its length is 3.
             p.let("x", NewXml({S(kDoc)}))
                 .let("e", Call("x", "createElement", {S("e")}))
                 .let("t", Call("x", "createTextNode", {S("hi & <bye>")}))
                 .run(Call("e", "appendChild", {V("t")}))
                 .run(Call("x.firstChild", "appendChild", {V("e")}))
                 .trace(V("x"))
                 .trace(V("x.firstChild.childNodes.length"))
                 .trace(V("e.parentNode.nodeName"))
                 .trace(Call("e", "hasChildNodes"))
                 .trace(Call("x.firstChild.firstChild", "hasChildNodes"))
                 .set("e.attributes", "k", S("v\"w"))
                 .trace(V("e"));
         },
         {"<a b=\"1\"><c/>t<e>hi &amp; &lt;bye&gt;</e></a>", "3", "a", "true", "false",
          "<e k=\"v&quot;w\">hi &amp; &lt;bye&gt;</e>"}},
        {"MovingANodeTakesItFromItsOldParent",
         [](Program& p) {
             // m first moves from a to b, leaving a empty. It is then inserted before a under r.
             // The third call names m itself (now r's first child) as the reference, which is not
             // a child of b, and the expected text shows the tree unchanged.
             p.let("x", NewXml({S("<r><a><m/></a><b/></r>")}))
                 .let("m", V("x.firstChild.firstChild.firstChild"))
                 .run(Call("x.firstChild.lastChild", "appendChild", {V("m")}))
                 .trace(V("x"))
                 .run(Call("x.firstChild", "insertBefore", {V("m"), V("x.firstChild.firstChild")}))
                 .trace(V("x"))
                 .run(Call("x.firstChild.lastChild", "insertBefore", {V("m"), V("x.firstChild.firstChild")}))
                 .trace(V("x"));
         },
         {"<r><a/><b><m/></b></r>", "<r><m/><a/><b/></r>", "<r><m/><a/><b/></r>"}},
        {"RemoveNodeKeepsAHeldNode",
         [](Program& p) {
             // kids holds the childNodes Array from before the removal. The removed c still prints
             // on its own with no parent. The text node, which nothing holds, is then removed,
             // leaving the root empty.
             p.let("x", NewXml({S(kDoc)}))
                 .let("kids", V("x.firstChild.childNodes"))
                 .let("c", V("x.firstChild.firstChild"))
                 .run(Call("c", "removeNode"))
                 .trace(V("x"))
                 .trace(V("c"))
                 .trace(V("c.parentNode"))
                 .trace(V("x.firstChild.childNodes.length"))
                 .run(Call("x.firstChild.firstChild", "removeNode"))
                 .trace(V("x"));
         },
         {"<a b=\"1\">t</a>", "<c/>", "null", "1", "<a b=\"1\"/>"}},
        {"ClonesDeepAndShallow",
         [](Program& p) {
             // The expected text lists the attributes in the reverse of their source order.
             // cloneNode without an argument traces undefined. In the deep copy of the whole
             // document, the copied root's parentNode leads back to the copy.
             p.let("x", NewXml({S("<r p='1' q='2'><s/>u</r>")}))
                 .trace(Call("x.firstChild", "cloneNode", {B(true)}))
                 .trace(Call("x.firstChild", "cloneNode", {B(false)}))
                 .trace(Call("x.firstChild", "cloneNode"))
                 .let("d", Call("x", "cloneNode", {B(true)}))
                 .trace(V("d.firstChild.nodeName"))
                 .trace(V("d.firstChild.parentNode.firstChild.nodeName"));
         },
         {"<r q=\"2\" p=\"1\"><s/>u</r>", "<r q=\"2\" p=\"1\"/>", "undefined", "r", "r"}},
        {"StatusesOfMalformedTexts",
         [](Program& p) {
             // x is not yet set in this program, so its status reads undefined.
             p.trace(V("x.status"));
             // Each text replaces y. The expected statuses pair with these texts in order: -8, -9,
             // -8, -5, -10, and 0 for the well-formed one.
             for (const char* t : {"<a b=c/>", "<a></b>", "<a x='1' x='2'/>", "<a><!-- x </a>", "<-a/>", "<a/>"}) {
                 p.let("y", NewXml({S(t)})).trace(V("y.status"));
             }
         },
         {"undefined", "-8", "-9", "-8", "-5", "-10", "0"}},
        {"WhitespaceAndIgnoreWhite",
         [](Program& p) {
             // Without ignoreWhite, the two space-only text nodes are kept, giving 3 children.
             // With ignoreWhite set before parseXML, only b stays. The text "true" on the
             // prototype still yields 3, while the boolean true yields 1 and is read back through
             // z.
             p.let("x", NewXml({S("<a> <b/> </a>")}))
                 .trace(V("x.firstChild.childNodes.length"))
                 .trace(V("x.ignoreWhite"))
                 .let("y", NewXml())
                 .set("y", "ignoreWhite", B(true))
                 .trace(V("y.ignoreWhite"))
                 .trace(V("y.childNodes.length"))
                 .run(Call("y", "parseXML", {S("<a> <b/> </a>")}))
                 .trace(V("y.firstChild.childNodes.length"))
                 .trace(V("y.childNodes.length"))
                 .trace(V("y.length"))
                 .set("XML.prototype", "ignoreWhite", S("true"))
                 .let("z", NewXml({S("<a> <b/> </a>")}))
                 .trace(V("z.firstChild.childNodes.length"))
                 .set("XML.prototype", "ignoreWhite", B(true))
                 .let("z", NewXml({S("<a> <b/> </a>")}))
                 .trace(V("z.firstChild.childNodes.length"))
                 .trace(V("z.ignoreWhite"));
         },
         {"3", "false", "true", "0", "1", "1", "13", "3", "1", "true"}},
        {"DeclarationAndDoctype",
         [](Program& p) {
             // A DOCTYPE is kept as text, and xmlDecl is undefined when the source has none. An
             // assigned xmlDecl reads back with double quotes and a space before ?>. A document
             // made only of a DOCTYPE has status 0 and no children.
             p.let("x", NewXml({S("<!DOCTYPE r><r/>")}))
                 .trace(V("x.docTypeDecl"))
                 .trace(V("x.xmlDecl"))
                 .set("x", "xmlDecl", S("<?xml version='1.0' encoding='UTF-8'?>"))
                 .trace(V("x.xmlDecl"))
                 .let("y", NewXml({S("<r/>")}))
                 .trace(V("y.docTypeDecl"))
                 .let("w", NewXml({S("<!DOCTYPE x>")}))
                 .trace(V("w.docTypeDecl"))
                 .trace(V("w.status"))
                 .trace(V("w.childNodes.length"));
         },
         {"<!DOCTYPE r>", "undefined", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", "undefined", "<!DOCTYPE x>", "0",
          "0"}},
        {"ParsingAgainLeavesOldNodesToTheirHolders",
         [](Program& p) {
             // o keeps the old element after the reparse. loaded reads undefined after the first
             // parseXML, but once the script has set it to false, the next parseXML leaves it
             // true.
             p.let("x", NewXml({S("<a/>")}))
                 .let("o", V("x.firstChild"))
                 .run(Call("x", "parseXML", {S("<b/>")}))
                 .trace(V("o.nodeName"))
                 .trace(V("x.firstChild.nodeName"))
                 .trace(V("x.loaded"))
                 .set("x", "loaded", B(false))
                 .run(Call("x", "parseXML", {S("<c/>")}))
                 .trace(V("x.loaded"))
                 .trace(V("x"));
         },
         {"a", "b", "undefined", "true", "<c/>"}},
        {"NodesLiveWhileAnyVariableHoldsThem",
         [](Program& p) {
             // The root element stays readable through n and then through m alone, after x and n
             // are cleared. Its child c is still reachable through m.
             p.let("x", NewXml({S(kDoc)}))
                 .let("n", V("x.firstChild"))
                 .let("m", V("n"))
                 .let("x", Null())
                 .trace(V("n.nodeName"))
                 .let("n", Null())
                 .trace(V("m.nodeName"))
                 .trace(V("m.firstChild.nodeName"))
                 .let("m", Null())
                 .trace(S("done"));
         },
         {"a", "a", "c", "done"}},
        {"NamesAndNamespaces",
         [](Program& p) {
             // s has a default namespace, so its namespaceURI is d and its prefix is the empty
             // string. Prefix p is found from s through its parent's declaration. An unknown
             // prefix gives null, and a number gives undefined. Setting nodeName renames s to t,
             // while the nodeValue set on an element does not appear in the output.
             p.let("x", NewXml({S("<p:r xmlns:p='u'><s xmlns='d'/></p:r>")}))
                 .trace(V("x.firstChild.prefix"))
                 .trace(V("x.firstChild.localName"))
                 .trace(V("x.firstChild.namespaceURI"))
                 .trace(V("x.firstChild.firstChild.namespaceURI"))
                 .trace(V("x.firstChild.firstChild.prefix"))
                 .trace(Call("x.firstChild.firstChild", "getNamespaceForPrefix", {S("p")}))
                 .trace(Call("x.firstChild.firstChild", "getPrefixForNamespace", {S("u")}))
                 .trace(Call("x.firstChild", "getNamespaceForPrefix", {S("q")}))
                 .trace(Call("x.firstChild", "getNamespaceForPrefix", {N(1)}))
                 .set("x.firstChild.firstChild", "nodeName", S("t"))
                 .set("x.firstChild.firstChild", "nodeValue", S("ignored"))
                 .trace(V("x"));
         },
         {"p", "r", "u", "d", "", "u", "p", "null", "undefined", "<p:r xmlns:p=\"u\"><t xmlns=\"d\"/></p:r>"}},
        {"AttributeNamesFoldCaseBelowVersion7",
         [](Program& p) {
             // Version 6 movie: a lowercase read finds the attribute written as Key.
             p.let("x", NewXml({S("<a Key='1'/>")}))
                 .trace(V("x.firstChild.attributes.key"))
                 .trace(V("x.firstChild.attributes.Key"));
         },
         {"1", "1"},
         6},
        {"AttributeNamesAreExactFromVersion7",
         [](Program& p) {
             // Version 7 movie: only the exact spelling finds the attribute.
             p.let("x", NewXml({S("<a Key='1'/>")}))
                 .trace(V("x.firstChild.attributes.key"))
                 .trace(V("x.firstChild.attributes.Key"));
         },
         {"undefined", "1"},
         7},
        {"LoadWithoutUrlAnswersTrue",
         [](Program& p) {
             // load with no URL returns true, send returns undefined, and contentType has its
             // default value.
             p.let("x", NewXml()).trace(Call("x", "load")).trace(Call("x", "send")).trace(V("x.contentType"));
         },
         {"true", "undefined", "application/x-www-form-urlencoded"}},
    };
    return table;
}

class XmlObjectsTest : public ::testing::TestWithParam<Case> {};

TEST_P(XmlObjectsTest, TracesWhatTheTreeHolds) {
    const Case& c = GetParam();
    Program p;
    // The case adds its code to a fresh program, which is played at the case's SWF version.
    c.build(p);
    EXPECT_EQ(c.expected, play(p, c.version));
}

// Each test is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Xml, XmlObjectsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// load and sendAndLoad are queued: the request is issued at the next frame, which marks the
// object as not loaded yet.
TEST(XmlLoadsTest, LoadsAreIssuedAtTheNextFrame) {
    Program first;
    // z's sendAndLoad names y as the object that receives the reply, so y is the one marked.
    first.let("x", NewXml())
        .let("y", NewXml())
        .let("z", NewXml({S("<q/>")}))
        .trace(Call("x", "load", {S("missing_file.xml")}))
        .run(Call("z", "sendAndLoad", {S("missing_reply.xml"), V("y")}))
        .trace(V("x.loaded"))
        .trace(V("y.loaded"));
    Program second;
    second.trace(V("x.loaded")).trace(V("y.loaded")).trace(V("z.loaded"));
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(first.a.finish())).add(swftest::showFrame());
    m.add(swftest::doAction(second.a.finish())).add(swftest::showFrame());
    std::vector<std::string> lines = scripttest::swfrunTrace(m, 2);
    // Makes sure the slice below stays within the lines that were traced.
    ASSERT_GE(lines.size(), 3u);
    // First frame: load returns true, and nothing is marked yet.
    EXPECT_EQ((std::vector<std::string>{"true", "undefined", "undefined"}),
              std::vector<std::string>(lines.begin(), lines.begin() + 3));
    // Second frame: the queued requests for x and y have been issued, so their loaded values read
    // false; z, which only sent, stays undefined.
    EXPECT_EQ((std::vector<std::string>{"true", "undefined", "undefined", "false", "false", "undefined"}), lines)
        << "the loading objects are marked, the sending object is not";
}

// Documents and nodes that scripts drop are freed as they are dropped, whatever held them: the
// sanitizer build's runner reports no leak when the engine ends.
TEST(XmlLifetimeTest, DroppedDocumentsAndNodesLeaveNothingBehind) {
    Program p;
    // Each round drops a parsed document, reparses x while n and kids still hold its old nodes,
    // and builds, moves, copies and removes nodes. It then clears x and e, so what remains held is
    // only n, kids and a. Each round's new values replace the last round's.
    p.repeat(3, [](Program& q) {
        q.run(NewXml({S(kDoc)}))
            .let("x", NewXml({S(kDoc)}))
            .let("n", V("x.firstChild.firstChild"))
            .let("kids", V("x.firstChild.childNodes"))
            .run(Call("x", "parseXML", {S("<p><q/></p>")}))
            .run(Call("x", "parseXML", {S(kDoc)}))
            .let("e", Call("x", "createElement", {S("e")}))
            .run(Call("e", "appendChild", {Call("x", "createTextNode", {S("t")})}))
            .run(Call("x.firstChild", "appendChild", {V("e")}))
            .run(Call("x", "createElement", {S("lone")}))
            .run(Call("x.firstChild", "cloneNode", {B(true)}))
            .run(Call("x.firstChild.firstChild", "removeNode"))
            .let("a", V("x.firstChild.attributes"))
            .let("x", Null())
            .let("e", Null());
    });
    // n still holds c from the last round's first parse of kDoc, which was replaced by the later
    // parseXML calls.
    p.let("kept", NewXml({S(kDoc)})).trace(V("n.nodeName")).trace(V("kept.firstChild.nodeName"));
    swftest::Movie m;
    m.version = 8;
    m.add(swftest::doAction(p.a.finish())).add(swftest::showFrame());
    swftest::SwfrunRun run = swftest::swfrunPlay(m, 2, "", true);
    EXPECT_EQ((std::vector<std::string>{"c", "a"}), run.lines);
    // A status of 0 means the run, including the end-of-run leak report described above, finished
    // cleanly.
    EXPECT_EQ(0, run.status);
}

}  // namespace
