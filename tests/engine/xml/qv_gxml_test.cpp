// XML document model, parser and serializer: statuses of malformed texts, the trees of
// well-formed ones (through the serializer), entity decoding and escaping, editing and
// copying, namespaces, sibling links, allocation failures and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qv_gxml.h"
#include "qv_knl_memory.h"
#include "test_host.h"

namespace {

// Fixture giving each test a fresh test host and engine, created with 16u << 20 (16,777,216).
// Every document and string is built on the engine's handle. TearDown then asserts that nothing
// allocated there is still live.
class GxmlTest : public ::testing::Test {
protected:
    // The ASSERT_NE ends SetUp early when no engine is created, so heap is only read from a valid
    // engine.
    void SetUp() override {
        host = testhost_create();
        te = testhost_engineCreate(host, 16u << 20);
        ASSERT_NE(nullptr, te);
        heap = te->handle;
    }
    // The parse buffers come from new[] rather than the engine, so freeing them does not change
    // the leak count. The leak check has to run before testhost_engineDestroy, while the engine
    // still exists to be asked.
    void TearDown() override {
        for (char* b : buffers) delete[] b;
        EXPECT_EQ(0u, testhost_engineLeaked(te));
        testhost_engineDestroy(te);
        testhost_destroy(host);
    }

    // A parse buffer that outlives the document (the parser writes into it).
    char* buffer(const std::string& s) {
        // One extra byte holds a terminating zero, so the text stays a C string even though the
        // parser also gets its length.
        char* b = new char[s.size() + 1];
        std::memcpy(b, s.data(), s.size());
        b[s.size()] = 0;
        buffers.push_back(b);
        return b;
    }

    // Builds a document, sets the whitespace option, and parses the whole text in one call, since
    // the fifth argument 1 is the run-to-end flag. With script false the first argument is null,
    // which HtmlReaderFormComparesClosingTagsWithoutCase shows makes closing tags compare without
    // case. The node is returned reinterpreted as a GxmlDocument, whose node member the tests use
    // as the tree root.
    GxmlDocument* parse(const std::string& s, uint8_t ignoreWhite = 0, bool script = true) {
        GxmlNode* doc = qv_gxmlNewDocument(heap);
        EXPECT_NE(nullptr, doc);
        qv_gxmlSetIgnoreWhite(doc, ignoreWhite);
        int dummyLink = 0;
        qv_gxmlParse(script ? reinterpret_cast<XmlNodeRef*>(&dummyLink) : nullptr, doc, buffer(s),
                     static_cast<int32_t>(s.size()), 1, static_cast<uint32_t>(s.size()));
        return reinterpret_cast<GxmlDocument*>(doc);
    }

    // Serializes in compact form (last argument 1) and returns "<null>" when the serializer gives
    // no text. The length check also proves the output holds no zero byte before its end. The text
    // is released on the same engine handle.
    std::string write(GxmlNode* n) {
        uint32_t len = 0;
        char* t = qv_gxmlToString(heap, n, &len, 1);
        if (!t) return "<null>";
        std::string s(t, len);
        EXPECT_EQ(std::strlen(t), len);
        qv_knlFree(heap, t);
        return s;
    }

    // Collects names in index order. AttributesKeepTheirOrder shows this order is newest-first for
    // attributes added with qv_gxmlSetAttribute.
    std::vector<std::string> attrNames(GxmlNode* n) {
        std::vector<std::string> v;
        for (uint16_t i = 0; i < qv_gxmlAttrCount(n); ++i) v.push_back(qv_gxmlAttrNameAt(n, i));
        return v;
    }

    TestHost* host = nullptr;
    TestEngine* te = nullptr;
    EngineHandle* heap = nullptr;
    std::vector<char*> buffers;
};

// The sibling links by their definitions, checked over every parent of a tree.
void expectLinksByDefinition(GxmlNode* root) {
    // qv_gxmlWalk with 1 steps forward in document order (WalkDepthAndNavigation shows b, then c,
    // then null), so every node becomes p once. Text nodes are skipped as parents because they
    // hold no children.
    for (GxmlNode* p = root; p; p = qv_gxmlWalk(p, 1)) {
        // Expected links, worked for the children a, t, b, a. A text node's runLink is just its
        // next sibling. An element's runLink is the first later sibling that is text or has
        // another name, so the first a gets t. Its sameName is the first later element with the
        // same name, so the first a gets the second a. A nameless element never matches any
        // sibling.
        for (GxmlNode* c = p->kind == GXML_TEXT ? nullptr : p->firstChild; c; c = c->next) {
            GxmlNode* run = nullptr;
            GxmlNode* same = nullptr;
            if (c->kind == GXML_TEXT) {
                run = c->next;
            } else {
                for (GxmlNode* s = c->next; s; s = s->next) {
                    bool sameName = s->kind != GXML_TEXT && s->name && c->name && std::strcmp(s->name, c->name) == 0;
                    if (!run && !sameName) run = s;
                    if (!same && sameName) same = s;
                }
            }
            EXPECT_EQ(run, c->runLink) << (c->name ? c->name : "#text");
            if (c->kind != GXML_TEXT) {
                EXPECT_EQ(same, c->sameName) << c->name;
            }
        }
        // A childless root has nothing left to check, so the loop stops there instead of walking
        // on past it.
        if (p == root && !root->firstChild) break;
    }
}

// Status codes group by construct: -2 CDATA, -3 instruction, -4 DOCTYPE, -5 comment, -8 attribute,
// -9 closing tag, -10 start tag, -11 no element at all. With ignoreWhite 1, "hello" and "<a" give
// status 0 and an empty message, and the state stays at parsing rather than done.
TEST_F(GxmlTest, MalformedTextsGiveTheirStatusAndMessage) {
    struct Case {
        const char* text;
        uint8_t ignoreWhite;
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {"<a><![CDATA[x</a>", 0, -2, "unclosed <![CDATA["},
        {"<a/><![CDATA[x]]>", 0, -2, "unclosed <![CDATA["},
        {"<a><?pi x='1'</a>", 0, -3, "unclosed <?"},
        {"<?pi a='1'b='2'?><r/>", 0, -3, "Invalid XML Document"},
        {"<!DOCTYPE r [ <!ENTITY e 'x'> ", 0, -4, "unclosed <!DOCTYPE"},
        {"<a><!-- x </a>", 0, -5, "unclosed <!--"},
        {"<a><!--></a>", 0, -5, "unclosed <!--"},
        {"<a><!-- x </a>", 255, -5, "unclosed <!--"},
        {"<a b=\"1/></a>", 0, -8, "missing \""},
        {"<a b='1/></a>", 0, -8, "missing '"},
        {"<a b=c/>", 0, -8, "Invalid Attr"},
        {"<a b c='1'/>", 0, -8, "Invalid Attr"},
        {"<a b='1'c='2'/>", 0, -8, "Invalid Attr"},
        {"<a x='1' x='2'/>", 0, -8, "same attrname"},
        {"<a></b>", 0, -9, "missing >"},
        {"</a>", 0, -9, "missing >"},
        {"<a></A>", 0, -9, "missing >"},
        {"<a><b></b", 0, -9, "missing >"},
        {"<abcdef><x y='1'/>", 0, -9, "missed closing tag"},
        {"<-a/>", 0, -10, "unexpected <"},
        {"<a><!x></a>", 0, -10, "unexpected <"},
        {"<a/x>", 0, -10, "missing >"},
        {"<a b='1'", 0, -10, "missing >"},
        {"<a", 0, -10, "missing >"},
        {"hello", 0, -11, "none document"},
        {"hello", 1, 0, ""},
        {"<a", 1, 0, ""},
    };
    for (const Case& c : cases) {
        GxmlDocument* d = parse(c.text, c.ignoreWhite);
        // Each document is freed inside the loop, so the leak check in TearDown covers every
        // failed parse too.
        EXPECT_EQ(c.status, qv_gxmlStatus(&d->node)) << c.text;
        EXPECT_STREQ(c.message, d->message) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(GXML_STATE_PARSING, d->state) << c.text;
        }
        qv_gxmlFreeNode(&d->node);
    }
    // An empty text and a missing one.
    GxmlNode* doc = qv_gxmlNewDocument(heap);
    // An empty but present text (length 0) yields -10 "root tag missing". A null text instead
    // returns the document itself with -11.
    qv_gxmlParse(nullptr, doc, buffer(""), 0, 1, 0);
    EXPECT_EQ(-10, qv_gxmlStatus(doc));
    EXPECT_STREQ("root tag missing", reinterpret_cast<GxmlDocument*>(doc)->message);
    qv_gxmlFreeNode(doc);
    doc = qv_gxmlNewDocument(heap);
    EXPECT_EQ(doc, qv_gxmlParse(nullptr, doc, nullptr, 0, 1, 0));
    EXPECT_EQ(-11, qv_gxmlStatus(doc));
    qv_gxmlFreeNode(doc);
}

// Worked cases: the writer closes an unclosed root, and a value-less attribute is written as an
// empty one. With ignoreWhite 0, whitespace after the root survives but whitespace before it does
// not. CDATA becomes escaped text, and "<!--->" is dropped as a comment. Only "&#" and "&#x"
// references are decoded; "&#X43;", "&#;" and unknown names stay literal with their "&" escaped. A
// space before ">" in a closing tag is accepted.
TEST_F(GxmlTest, WellFormedAndLenientTextsRoundTrip) {
    struct Case {
        const char* text;
        uint8_t ignoreWhite;
        const char* written;
    };
    const Case cases[] = {
        {"<a b='1'><c/>t</a>", 0, "<a b=\"1\"><c/>t</a>"},
        {"<a><b>x</b>", 0, "<a><b>x</b></a>"},  // the unclosed root is accepted
        {"<a b/>", 0, "<a b=\"\"/>"},
        {"<0a/><9a/>", 0, "<0a/><9a/>"},
        {"  \n<a/>  \n", 1, "<a/>"},
        {"  \n<a/>  \n", 0, "<a/>  \n"},
        {"<a>\n <b/>\n</a>", 1, "<a><b/></a>"},
        {"<a>\n <b/>\n</a>", 0, "<a>\n <b/>\n</a>"},
        {"<a><![CDATA[<x>&amp;]]></a>", 0, "<a>&lt;x&gt;&amp;amp;</a>"},
        {"<r><!--->x</r>", 0, "<r>x</r>"},
        {"<r>&#65;&#x42;&#X43;&#;&foo;</r>", 0, "<r>AB&amp;#X43;&amp;#;&amp;foo;</r>"},
        {"<r a='&lt;&quot;&apos;'>x&gt;y</r>", 0, "<r a=\"&lt;&quot;'\">x&gt;y</r>"},
        {"<a></a ><b/>", 0, "<a/><b/>"},
        {"<r><a>1</a><a>2</a></r>", 0, "<r><a>1</a><a>2</a></r>"},
        {"<?xml version='1.0'?><r/>", 0, "<?xml version='1.0'?><r/>"},
        {"<?pi a='1' b='2'?><r/>", 0, "<r/>"},
        {"<!DOCTYPE r [ <!ENTITY e 'x'> ] ><r/>", 0, "<r/>"},
        {"<a b=\"x<y>\"/>", 0, "<a b=\"x&lt;y&gt;\"/>"},
    };
    for (const Case& c : cases) {
        GxmlDocument* d = parse(c.text, c.ignoreWhite);
        // The parser's message is appended so a failing case says why it failed.
        EXPECT_EQ(0, qv_gxmlStatus(&d->node)) << c.text << " " << d->message;
        EXPECT_EQ(GXML_STATE_DONE, d->state) << c.text;
        EXPECT_EQ(c.written, write(&d->node)) << c.text;
        // The sibling links must match their definitions after every successful parse, including
        // the repeated <a> children.
        expectLinksByDefinition(&d->node);
        qv_gxmlFreeNode(&d->node);
    }
}

// declText holds only the text between "<?xml" and "?>". Instruction attributes keep document
// order, and one written without "=" has a null value, serialized as c="". The DOCTYPE is kept
// verbatim as the docTypeDecl attribute rather than as a child.
TEST_F(GxmlTest, DocumentKeepsDeclarationInstructionsAndDoctype) {
    GxmlDocument* d = parse("<?xml version='1.0'?><?pi a='1' b=\"2\" c?><!DOCTYPE r [ <!ENTITY e 'x'> ] ><r/>");
    ASSERT_EQ(0, d->status);
    EXPECT_STREQ("version='1.0'", d->declText);
    ASSERT_EQ(1, d->piCount);
    GxmlPi* pi = qv_gxmlFindPi(d, "pi");
    ASSERT_NE(nullptr, pi);
    ASSERT_EQ(3, pi->attrCount);
    EXPECT_STREQ("a", pi->attrs->name);
    EXPECT_STREQ("2", pi->attrs->next->value);
    EXPECT_EQ(nullptr, pi->attrs->next->next->value);
    EXPECT_STREQ("<!DOCTYPE r [ <!ENTITY e 'x'> ] >", qv_gxmlGetAttribute(&d->node, "docTypeDecl", 8));
    EXPECT_EQ(1, qv_gxmlChildCount(&d->node)) << "the DOCTYPE adds no text node";
    EXPECT_EQ("<?xml version='1.0'?><?pi a=\"1\" b=\"2\" c=\"\"?><r/>", write(&d->node));
    qv_gxmlFreeNode(&d->node);

    // A DOCTYPE that ends the text is closed by its ">": nothing has to follow it.
    for (const char* text : {"<!DOCTYPE x>", "<a/><!DOCTYPE x>", "<!DOCTYPE x [<!ENTITY e 'y'>] >"}) {
        d = parse(text);
        EXPECT_EQ(0, d->status) << text;
        const char* decl = qv_gxmlGetAttribute(&d->node, "docTypeDecl", 8);
        // The expected value is the text from "<!DOCTYPE" to its end. A null result is shown as
        // "(none)" so a failure prints readably.
        EXPECT_STREQ(std::strstr(text, "<!DOCTYPE"), decl != nullptr ? decl : "(none)") << text;
        qv_gxmlFreeNode(&d->node);
    }

    // A missing quote inside an instruction drops that instruction and parsing goes on.
    d = parse("<?pi a='1?><r/>");
    EXPECT_EQ(0, d->status);
    EXPECT_EQ(0, d->piCount);
    EXPECT_EQ(1, qv_gxmlChildCount(&d->node));
    qv_gxmlFreeNode(&d->node);
}

// Decoding works in place on s and returns the new length, which never exceeds the old one. For
// example, "&#233;" (6 bytes) becomes its 2-byte UTF-8 form. References at or above 0x80000000,
// "&#0;" and a reference with no ";" stay as written. "&amp;amp;" becomes "&amp;" because decoding
// is one pass. With decode 0, entities stay but CRLF and lone CR still become LF.
TEST_F(GxmlTest, EntitiesDecodeInPlaceAndNeverGrow) {
    struct Case {
        const char* in;
        int32_t decode;
        const char* out;
    };
    const Case cases[] = {
        {"&#65;&#x42;&#X43;&#;&foo;", 1, "AB&#X43;&#;&foo;"},
        {"&#233;", 1, "\xC3\xA9"},
        {"&#x20AC;", 1, "\xE2\x82\xAC"},
        {"&#x10348;", 1, "\xF0\x90\x8D\x88"},
        {"&#x7FFFFFFF;", 1, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {"&#x80000000;&#0;&#65", 1, "&#x80000000;&#0;&#65"},
        {"&lt;&gt;&quot;&apos;&amp;amp;", 1, "<>\"'&amp;"},
        {"a\r\nb\rc", 1, "a\nb\nc"},
        {"a\r\nb&lt;", 0, "a\nb&lt;"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // The std::string keeps its old size, so the result is read up to the zero that decoding
        // writes; that zero must agree with the returned length.
        int32_t n = qv_gxmlDecodeEntities(nullptr, s.data(), c.decode);
        EXPECT_EQ(std::string(c.out), std::string(s.c_str())) << c.in;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.out)), n);
    }
}

// Attribute values escape <, & and ". In text, CRLF becomes LF and a lone CR is dropped ("y\rz"
// gives "yz"). The byte \x01 becomes a space, while tab, apostrophe and UTF-8 bytes pass through.
TEST_F(GxmlTest, SerializerEscapesAndGrows) {
    GxmlNode* e = qv_gxmlNewNode(heap, "e");
    ASSERT_EQ(1, qv_gxmlSetAttribute(e, "a", "<&\""));
    EXPECT_EQ("<e a=\"&lt;&amp;&quot;\"/>", write(e));
    // qv_gxmlAddChildElement with GXML_TEXT adds a text child whose content is the given string
    // and returns that child.
    GxmlNode* t = qv_gxmlAddChildElement(e, "x\r\ny\rz\t'\x01\xC3\xA9", GXML_TEXT);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ("x\nyz\t' \xC3\xA9", write(t));
    // Not compact: a newline after each item.
    uint32_t len = 0;
    char* loose = qv_gxmlToString(heap, e, &len, 0);
    EXPECT_STREQ("<e a=\"&lt;&amp;&quot;\">\nx\nyz\t' \xC3\xA9\n</e>\n", loose);
    qv_knlFree(heap, loose);
    qv_gxmlFreeNode(e);

    // 4999 plain bytes followed by "&" serialize to 4999 + 5 = 5004 bytes, so the output must grow
    // past the input size.
    std::string big(5000, 'q');
    big[4999] = '&';
    GxmlNode* b = qv_gxmlNewTextNode(heap, big.c_str());
    EXPECT_EQ(big.substr(0, 4999) + "&amp;", write(b));
    qv_gxmlFreeNode(b);
}

// qv_gxmlSetAttribute puts new names at the head, so setting a, b, c lists c, b, a. Setting an
// existing name to null keeps its place and the count, but drops its value.
TEST_F(GxmlTest, AttributesKeepTheirOrder) {
    GxmlNode* e = qv_gxmlNewNode(heap, "e");
    for (const char* n : {"a", "b", "c"}) ASSERT_EQ(1, qv_gxmlSetAttribute(e, n, n));
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), attrNames(e));
    ASSERT_EQ(1, qv_gxmlSetAttribute(e, "b", nullptr));  // replaced in place, value-less
    EXPECT_EQ(nullptr, qv_gxmlGetAttribute(e, "b", 8));
    EXPECT_EQ(3, qv_gxmlAttrCount(e));
    // The last argument selects name matching: 6 folds case, 7 does not.
    EXPECT_STREQ("a", qv_gxmlGetAttribute(e, "A", 6)) << "case folded below version 7";
    EXPECT_EQ(nullptr, qv_gxmlGetAttribute(e, "A", 7));
    EXPECT_EQ(nullptr, qv_gxmlAttrNameAt(e, 3));
    EXPECT_EQ(1, qv_gxmlRemoveAttribute(e, "c"));
    // Going by the result, attribute a is renamed to "z", taken from the first byte of "zz".
    EXPECT_EQ(1, qv_gxmlSetAttrBytes(e, "a", "zz", 1, 1));
    EXPECT_EQ((std::vector<std::string>{"b", "z"}), attrNames(e));
    qv_gxmlFreeNode(e);

    GxmlDocument* d = parse("<r a='1' b='2'><x/><y/></r>");
    GxmlNode* r = d->node.firstChild;
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), attrNames(r));
    // Parsed attributes are in document order (a, b), and a deep clone lists them reversed. The
    // clone has no document, and cloning a child never copies its siblings. A shallow clone (0)
    // keeps the attributes but no children.
    GxmlNode* copy = qv_gxmlClone(r, 1);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), attrNames(copy)) << "copied through the head of the list";
    EXPECT_EQ("<r b=\"2\" a=\"1\"><x/><y/></r>", write(copy));
    EXPECT_EQ(nullptr, copy->document);
    GxmlNode* x = qv_gxmlClone(r->firstChild, 1);
    EXPECT_EQ("<x/>", write(x));
    EXPECT_EQ(nullptr, x->next) << "a clone never brings its siblings";
    GxmlNode* shallow = qv_gxmlClone(r, 0);
    EXPECT_EQ("<r b=\"2\" a=\"1\"/>", write(shallow));
    for (GxmlNode* n : {copy, x, shallow}) qv_gxmlFreeNode(n);
    qv_gxmlFreeNode(&d->node);
}

// The clone takes the version, encoding and instructions from the declaration fields but not
// declText, so its compact output starts at <r>. Its descendants point to the clone as their
// document. Passing qv_gxmlKeepDecl leaves the version, while null clears the encoding.
TEST_F(GxmlTest, CloningADocumentCopiesItsDeclarationsButNotItsText) {
    GxmlDocument* d = parse("<?xml version='1.0'?><?pi a='1'?><r><s>t</s></r>");
    qv_gxmlSetDecl(&d->node, "1.0", "UTF-8", nullptr);
    GxmlNode* c = qv_gxmlClone(&d->node, 1);
    ASSERT_EQ(GXML_DOCUMENT, c->kind);
    GxmlDocument* cd = reinterpret_cast<GxmlDocument*>(c);
    EXPECT_STREQ("UTF-8", qv_gxmlDeclEncoding(c));
    EXPECT_EQ(nullptr, qv_gxmlDeclStandalone(c));
    EXPECT_EQ(nullptr, cd->declText);
    ASSERT_EQ(1, cd->piCount);
    EXPECT_STREQ("1", cd->pis->attrs->value);
    EXPECT_EQ("<r><s>t</s></r>", write(c));
    EXPECT_EQ(reinterpret_cast<GxmlDocument*>(c), c->firstChild->firstChild->document);
    qv_gxmlSetDecl(c, qv_gxmlKeepDecl, nullptr, "yes");
    EXPECT_STREQ("1.0", qv_gxmlDeclVersion(c));
    EXPECT_EQ(nullptr, qv_gxmlDeclEncoding(c));
    EXPECT_STREQ("yes", qv_gxmlDeclStandalone(c));
    qv_gxmlFreeNode(c);
    qv_gxmlFreeNode(&d->node);
}

// qv_gxmlChildAt counts from zero and counts text nodes, so in r's children a, t, b, a, c, index 4
// is c and index 2 is b. Each move is followed by a link check because moving a node changes its
// old and new siblings' runLink and sameName.
TEST_F(GxmlTest, EditingMovesNodesAndKeepsLinks) {
    GxmlDocument* d = parse("<r><a/>t<b/><a/><c><a/></c></r>");
    GxmlNode* r = d->node.firstChild;
    GxmlNode* c = qv_gxmlChildAt(r, 4);
    ASSERT_STREQ("c", qv_gxmlNodeName(c));
    GxmlNode* b = qv_gxmlChildAt(r, 2);
    // Appending a node that has a parent moves it.
    EXPECT_EQ(b, qv_gxmlAppendChild(c, b));
    EXPECT_EQ("<r><a/>t<a/><c><a/><b/></c></r>", write(r));
    EXPECT_EQ(c, b->parent);
    expectLinksByDefinition(&d->node);
    // Inserting before a sibling.
    GxmlNode* first = r->firstChild;
    EXPECT_EQ(b, qv_gxmlInsertBefore(first, b));
    EXPECT_EQ("<r><b/><a/>t<a/><c><a/></c></r>", write(r));
    expectLinksByDefinition(&d->node);
    // Removing keeps the subtree and clears its document.
    EXPECT_EQ(c, qv_gxmlRemoveFromParent(c));
    EXPECT_EQ(nullptr, c->document);
    EXPECT_EQ(nullptr, c->parent);
    EXPECT_EQ("<c><a/></c>", write(c));
    EXPECT_EQ("<r><b/><a/>t<a/></r>", write(r));
    expectLinksByDefinition(&d->node);
    // A node cannot go under its own descendant.
    EXPECT_EQ(nullptr, qv_gxmlAppendChild(c->firstChild, c));
    // Appending a document turns it into a nameless element whose children are written.
    GxmlDocument* other = parse("<p/><q/>");
    // Appending the document itself returns it; its own children then appear in c's output with no
    // tag around them.
    EXPECT_EQ(&other->node, qv_gxmlAppendChild(c, &other->node));
    EXPECT_EQ("<c><a/><p/><q/></c>", write(c));
    // Inserting a document contributes its children.
    GxmlDocument* third = parse("<m/><n/>");
    GxmlNode* m = third->node.firstChild;
    // Inserting a document moves its children before the target and returns the first one moved.
    // The emptied document must still be freed on its own.
    EXPECT_EQ(m, qv_gxmlInsertBefore(c->firstChild, &third->node));
    EXPECT_EQ("<c><m/><n/><a/><p/><q/></c>", write(c));
    EXPECT_EQ(nullptr, third->node.firstChild);
    qv_gxmlFreeNode(&third->node);
    // Freeing without children cuts them loose.
    std::vector<GxmlNode*> kids;
    for (GxmlNode* k = c->firstChild; k; k = k->next) kids.push_back(k);
    // With 0 the children, including the appended document, become separate roots that the loop
    // frees one by one.
    qv_gxmlDetachAndFree(c, 0);
    for (GxmlNode* k : kids) {
        EXPECT_EQ(nullptr, k->parent);
        EXPECT_EQ(nullptr, k->next);
        qv_gxmlFreeNode(k);
    }
    qv_gxmlFreeNode(&d->node);
}

// Depth counts ancestors including the document: b has a, r and the document, giving 3.
// qv_gxmlWalk with 0 steps backward in document order, from b to a.
TEST_F(GxmlTest, WalkDepthAndNavigation) {
    GxmlDocument* d = parse("<r><a><b/></a><c/></r>");
    GxmlNode* r = d->node.firstChild;
    GxmlNode* b = r->firstChild->firstChild;
    EXPECT_EQ(3, qv_gxmlDepth(b)) << "the document counts";
    EXPECT_STREQ("c", qv_gxmlNodeName(qv_gxmlWalk(b, 1)));
    EXPECT_EQ(nullptr, qv_gxmlWalk(r->firstChild->next, 1));
    EXPECT_EQ(r->firstChild, qv_gxmlWalk(b, 0));
    uint8_t kind = 0;
    // At the last sibling the result is null and kind is set to 255.
    EXPECT_EQ(nullptr, qv_gxmlNextSibling(r->firstChild->next, &kind));
    EXPECT_EQ(255, kind);
    EXPECT_EQ(r->firstChild, qv_gxmlPrevSibling(r->firstChild->next, &kind));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(nullptr, qv_gxmlChildAt(r, 2));
    EXPECT_EQ(1, qv_gxmlIsParsed(b));
    qv_gxmlFreeNode(&d->node);
}

// Prefix and local name split at the colon. An unprefixed element takes the nearest xmlns default,
// and a prefixed one finds its binding on an ancestor. The default namespace maps back to the
// prefix "", and an unknown URI or prefix gives null. After renaming e to a:g, its lookup follows
// the new prefix.
TEST_F(GxmlTest, NamespacesResolveThroughAncestors) {
    GxmlDocument* d = parse("<a:r xmlns:a='u'><c xmlns='d'><e/><a:f/></c></a:r>");
    GxmlNode* r = d->node.firstChild;
    EXPECT_STREQ("a", qv_gxmlPrefix(r));
    EXPECT_STREQ("r", qv_gxmlLocalName(r));
    EXPECT_STREQ("u", qv_gxmlNamespaceUri(r));
    EXPECT_STREQ("u", qv_gxmlNamespaceForPrefix(r, "a"));
    GxmlNode* c = r->firstChild;
    EXPECT_STREQ("d", qv_gxmlNamespaceUri(c));
    EXPECT_STREQ("d", qv_gxmlNamespaceUri(c->firstChild)) << "unprefixed children inherit";
    EXPECT_STREQ("u", qv_gxmlNamespaceUri(c->firstChild->next));
    EXPECT_STREQ("", qv_gxmlPrefixForNamespace(c->firstChild, "d"));
    EXPECT_STREQ("a", qv_gxmlPrefixForNamespace(c->firstChild, "u"));
    EXPECT_EQ(nullptr, qv_gxmlPrefixForNamespace(c, "zzz"));
    EXPECT_EQ(nullptr, qv_gxmlNamespaceForPrefix(c, "q"));
    EXPECT_EQ(1, qv_gxmlSetNameBytes(c->firstChild, "a:g", 3));
    EXPECT_STREQ("u", qv_gxmlNamespaceUri(c->firstChild));
    qv_gxmlFreeNode(&d->node);
}

TEST_F(GxmlTest, HtmlReaderFormComparesClosingTagsWithoutCase) {
    // Without the script link, "</p>" closes "<P>", while the same mismatch with it, "<a></A>",
    // gives -9.
    GxmlDocument* d = parse("<P>x</p>", 0, false);
    EXPECT_EQ(0, d->status);
    EXPECT_EQ(GXML_STATE_DONE, d->state);
    qv_gxmlFreeNode(&d->node);
    // One item per call without the run-to-end flag.
    GxmlNode* doc = qv_gxmlNewDocument(heap);
    qv_gxmlSetIgnoreWhite(doc, 0);
    char* t = buffer("<a><b/>x</a>");
    // Run-to-end flag 0 parses one item per call. Later calls pass a null text and continue from
    // the saved position. The limit of 10 calls makes a stalled parser fail the test instead of
    // hanging, and position ends at 12, the full length.
    qv_gxmlParse(nullptr, doc, t, 12, 0, 12);
    EXPECT_EQ(GXML_STATE_PARSING, reinterpret_cast<GxmlDocument*>(doc)->state);
    for (int i = 0; i < 10 && reinterpret_cast<GxmlDocument*>(doc)->state != GXML_STATE_DONE; ++i) {
        qv_gxmlParse(nullptr, doc, nullptr, 0, 0, 12);
    }
    EXPECT_EQ(GXML_STATE_DONE, reinterpret_cast<GxmlDocument*>(doc)->state);
    EXPECT_EQ(12u, reinterpret_cast<GxmlDocument*>(doc)->position);
    EXPECT_EQ("<a><b/>x</a>", write(doc));
    qv_gxmlFreeNode(doc);
}

TEST_F(GxmlTest, AllocationFailuresLeaveNoLeak) {
    const std::string text = "<?xml version='1.0'?><?pi a='1'?><!DOCTYPE r><r a='1' b='&lt;'><x>t&amp;</x><![CDATA[c]]><y/></r>";
    KnlAllocTest& t = te->context->allocTest;
    // Each pass clears the counters and sets failNth to n, then builds, parses, clones, serializes
    // and frees. Every step must tolerate an earlier one having failed. The loop ends at the first
    // pass that records no failure, so each allocation point up to 199 is tried once.
    for (uint32_t n = 1; n < 200; ++n) {
        t.count = 0;
        t.failures = 0;
        t.failNth = n;
        GxmlNode* doc = qv_gxmlNewDocument(heap);
        if (doc) {
            qv_gxmlParse(nullptr, doc, buffer(text), static_cast<int32_t>(text.size()), 1,
                         static_cast<uint32_t>(text.size()));
            GxmlNode* c = qv_gxmlClone(doc, 1);
            uint32_t len = 0;
            char* s = qv_gxmlToString(heap, doc, &len, 1);
            if (s) qv_knlFree(heap, s);
            qv_gxmlFreeNode(c);
            qv_gxmlFreeNode(doc);
        }
        t.failNth = 0;
        if (t.failures == 0) break;
    }
    EXPECT_EQ(0u, testhost_engineLeaked(te));
}

// The fixed seed 7 makes the 1000 three-byte mutations repeat identically on each run. Every
// prefix of the sample is parsed in both whitespace modes, so each kind of unclosed construct is
// reached. Only termination and the leak check in TearDown are judged; the output is discarded.
TEST_F(GxmlTest, HostileTextsEndInBoundedTime) {
    const std::string sample =
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r a='1' b=\"&#233;\"><!-- c --><x y='2'>t&amp;"
        "<![CDATA[<z>]]></x><a:q xmlns:a='u'/><?pi k='v'?>tail</r>";
    auto start = std::chrono::steady_clock::now();
    std::mt19937 rng(7);
    for (size_t n = 0; n <= sample.size(); ++n) {
        for (uint8_t iw : {0, 1}) {
            GxmlDocument* d = parse(sample.substr(0, n), iw);
            std::string s = write(&d->node);
            qv_gxmlFreeNode(&d->node);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        std::string s = sample;
        for (int k = 0; k < 3; ++k) s[rng() % s.size()] = static_cast<char>(rng() % 256);
        GxmlDocument* d = parse(s, static_cast<uint8_t>(i & 1));
        GxmlNode* c = qv_gxmlClone(&d->node, 1);
        write(c);
        qv_gxmlFreeNode(c);
        qv_gxmlFreeNode(&d->node);
    }
    // Deep nesting, a huge attribute count and many differently named siblings.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    std::string attrs = "<r";
    for (int i = 0; i < 20000; ++i) attrs += " a" + std::to_string(i) + "='1'";
    attrs += "/>";
    std::string wide = "<r>";
    for (int i = 0; i < 20000; ++i) wide += "<n" + std::to_string(i) + "/>";
    std::string dup = "<r";
    for (int i = 0; i < 20000; ++i) dup += " a" + std::to_string(i) + "='1'";
    dup += " a7='2'/>";
    for (const std::string* s : {&deep, &attrs, &wide, &dup}) {
        GxmlDocument* d = parse(*s);
        GxmlNode* c = qv_gxmlClone(&d->node, 1);
        EXPECT_NE("<null>", write(c));
        // Namespace resolution runs over these large subtrees too, so its cost is inside the timed
        // bound.
        qv_gxmlResolveSubtreeNamespaces(c->firstChild);
        qv_gxmlFreeNode(c);
        qv_gxmlFreeNode(&d->node);
    }
    GxmlDocument* d = parse(dup);
    EXPECT_EQ(-8, d->status);
    qv_gxmlFreeNode(&d->node);
    d = parse(deep);
    EXPECT_EQ(-9, d->status) << "nesting is bounded";
    // Parsing stops with the deepest open element exactly GXML_MAX_DEPTH ancestors below, the
    // document counted.
    EXPECT_EQ(static_cast<int32_t>(GXML_MAX_DEPTH), qv_gxmlDepth(d->current)) << "the document is the first ancestor";
    qv_gxmlFreeNode(&d->node);
    // Seconds alone; the bound is generous because a loaded test machine runs many programs at
    // once, and a quadratic walk over these texts would still take many minutes.
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(secs, 90.0);
}

}  // namespace
