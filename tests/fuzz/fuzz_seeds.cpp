// Writes the fuzz targets' seed corpora and the SWF dictionary, all made by the project's own
// writers (SWF writer, bytecode assembler, PNG/JPEG/GIF/sfnt writers):
//
//   fuzz_seeds OUTDIR      -> OUTDIR/<target>/<seed>, OUTDIR/swf.dict
//
// The committed tests/fuzz/seeds folder is this program's output; run it again after changing it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../engine/images/gif_test_util.h"
#include "../fontengine/sfnt_writer.h"
#include "as_assembler.h"
#include "image_compare.h"
#include "jpeg_writer.h"
#include "swf_writer.h"

namespace fs = std::filesystem;
using swftest::Action;
using swftest::Assembler;
using swftest::Bytes;

namespace {

fs::path gOut;

void put(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(gOut / target);
    if (!swftest::writeFile((gOut / target / name).string(), bytes)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

void putText(const std::string& target, const std::string& name, const std::string& text, int prefix = -1)
{
    Bytes b;
    if (prefix >= 0) {
        b.push_back(static_cast<uint8_t>(prefix));
    }
    b.insert(b.end(), text.begin(), text.end());
    put(target, name, b);
}

swftest::Image picture(uint32_t w, uint32_t h, bool alpha)
{
    swftest::Image img(w, h, alpha);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), static_cast<uint8_t>((x ^ y) * 16),
                    static_cast<uint8_t>(alpha ? x * y : 255));
        }
    }
    return img;
}

// ---- scripts ----

Bytes scriptArithmetic()
{
    Assembler a;
    a.push("x").push(3).push(4.5).op(Action::Add2).op(Action::SetVariable);
    a.push("x").op(Action::GetVariable).push(2).op(Action::Multiply).op(Action::Trace);
    a.push("s").push("abc").push("def").op(Action::StringAdd).op(Action::SetVariable);
    a.push("s").op(Action::GetVariable).op(Action::StringLength).op(Action::Trace);
    a.push(7).push(3).op(Action::Modulo).push(1).op(Action::BitLShift).op(Action::Trace);
    return a.finish();
}

Bytes scriptFunctions()
{
    Assembler a;
    Assembler::Label end = a.newLabel();
    a.defineFunction("f", {"a", "b"}, end);
    a.push("a").op(Action::GetVariable).push("b").op(Action::GetVariable).op(Action::Add2).op(Action::Return);
    a.bind(end);
    a.push(2).push(1).push(2).push("f").op(Action::CallFunction).op(Action::Trace);
    Assembler::Label end2 = a.newLabel();
    a.defineFunction2("g", 3, swftest::fn2::PreloadThis | swftest::fn2::PreloadArguments, {{1, "p"}}, end2);
    a.pushRegister(1).push(1).op(Action::Add2).op(Action::Return);
    a.bind(end2);
    a.push(5).push(1).push("g").op(Action::CallFunction).op(Action::Trace);
    return a.finish();
}

Bytes scriptObjects()
{
    Assembler a;
    a.constantPool({"o", "k", "arr", "sort", "length"});
    a.pushConstant(0).push("k").push(1).push("m").push("two").push(2).op(Action::InitObject).op(Action::SetVariable);
    a.pushConstant(2).push(3).push(1).push(2).push(3).op(Action::InitArray).op(Action::SetVariable);
    // arr.sort(); arr.length
    a.push(0).pushConstant(2).op(Action::GetVariable).pushConstant(3).op(Action::CallMethod).op(Action::Trace);
    a.pushConstant(2).op(Action::GetVariable).pushConstant(4).op(Action::GetMember).op(Action::Trace);
    a.pushConstant(0).op(Action::GetVariable).op(Action::Enumerate2);
    Assembler::Label loop = a.newLabel();
    Assembler::Label done = a.newLabel();
    a.bind(loop).storeRegister(0).pushNull().op(Action::Equals2).ifTrue(done);
    a.pushRegister(0).op(Action::Trace).jump(loop);
    a.bind(done);
    return a.finish();
}

Bytes scriptControl()
{
    Assembler a;
    Assembler::Label catchStart = a.newLabel();
    Assembler::Label finallyStart = a.newLabel();
    Assembler::Label end = a.newLabel();
    Assembler::TrySpec t;
    t.catchStart = catchStart;
    t.finallyStart = finallyStart;
    t.end = end;
    a.tryBlock(t);
    a.push("thrown").op(Action::Throw);
    a.bind(catchStart);
    a.push("e").op(Action::GetVariable).op(Action::Trace);
    a.bind(finallyStart);
    a.push("finally").op(Action::Trace);
    a.bind(end);
    a.push("clip").op(Action::GetVariable);
    Assembler::Label withEnd = a.newLabel();
    a.with(withEnd);
    a.push("_x").op(Action::GetVariable).op(Action::Trace);
    a.bind(withEnd);
    a.setTarget("clip").gotoFrame(1).op(Action::Play).setTarget("");
    a.push("clip").push(0).op(Action::GetProperty).op(Action::Trace);
    a.push("field").op(Action::GetVariable).push("text").op(Action::GetMember).op(Action::Trace);
    a.push("i").push(0).op(Action::SetVariable);
    Assembler::Label top = a.newLabel();
    Assembler::Label out = a.newLabel();
    a.bind(top).push("i").op(Action::GetVariable).push(10).op(Action::Less2).op(Action::Not).ifTrue(out);
    a.push("i").push("i").op(Action::GetVariable).op(Action::Increment).op(Action::SetVariable).jump(top);
    a.bind(out);
    return a.finish();
}

Bytes scriptClasses()
{
    // function A() { this.v = 1; } A.prototype.get = function () { return this.v; };
    // function B() { super(); } B extends A; new B().get()
    Assembler a;
    Assembler::Label endA = a.newLabel();
    a.defineFunction2("A", 2, swftest::fn2::PreloadThis, {}, endA);
    a.pushRegister(1).push("v").push(1).op(Action::SetMember);
    a.bind(endA);
    a.push("A").op(Action::GetVariable).push("prototype").op(Action::GetMember).push("get");
    Assembler::Label endGet = a.newLabel();
    a.defineFunction2("", 2, swftest::fn2::PreloadThis, {}, endGet);
    a.pushRegister(1).push("v").op(Action::GetMember).op(Action::Return);
    a.bind(endGet);
    a.op(Action::SetMember);
    Assembler::Label endB = a.newLabel();
    a.defineFunction2("B", 3, swftest::fn2::PreloadThis | swftest::fn2::PreloadSuper, {}, endB);
    a.push(0).pushRegister(2).pushUndefined().op(Action::CallMethod).op(Action::Pop);
    a.bind(endB);
    a.push("B").op(Action::GetVariable).push("A").op(Action::GetVariable).op(Action::Extends);
    a.push(0).push("B").op(Action::NewObject).push("get").op(Action::CallMethod).op(Action::Trace);
    return a.finish();
}

Bytes scriptApi()
{
    Assembler a;
    a.push("d").push(0).push("Date").op(Action::NewObject).op(Action::SetVariable);
    a.push(0).push("d").op(Action::GetVariable).push("getFullYear").op(Action::CallMethod).op(Action::Trace);
    a.push(2).push(1).push(2).push("Math").op(Action::GetVariable).push("max").op(Action::CallMethod).op(Action::Trace);
    a.push("x").push(0).push("XML").op(Action::NewObject).op(Action::SetVariable);
    a.push("<a b='1'>t</a>").push(1).push("x").op(Action::GetVariable).push("parseXML").op(Action::CallMethod).op(Action::Pop);
    a.push("x").op(Action::GetVariable).op(Action::ToString).op(Action::Trace);
    a.push("abc,def").push(",").push(1).push("abc,def").push("split").op(Action::CallMethod).op(Action::Trace);
    a.push("n").push(0).push(1).push("clip").op(Action::GetVariable).push("createEmptyMovieClip").op(Action::CallMethod).op(Action::Pop);
    a.push(10).push(10).push(2).push("clip").op(Action::GetVariable).push("n").op(Action::GetMember).push("lineTo");
    a.op(Action::CallMethod).op(Action::Pop);
    return a.finish();
}

// ---- movies ----

swftest::Movie richMovie()
{
    using namespace swftest;
    Movie m;
    m.version = 8;
    m.add(setBackgroundColor({200, 200, 255, 255}));
    Shape s;
    s.fills = {FillStyle::solid({255, 0, 0, 255}),
               FillStyle::linear(Matrix::scale(0.05, 0.05), Gradient{0, 0, {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}}})};
    s.lines = {LineStyle::of(40, {0, 0, 255, 255})};
    s.rectangle(0, 0, 800, 600, 1, 1);
    s.moveTo(200, 200).setFill1(2).curveTo(400, 0, 600, 200).lineTo(200, 200);
    m.add(defineShape(1, pixelRect(0, 0, 40, 30), s, 3));
    m.add(defineSprite(2, {placeObject2(Place::character(1, 1)), showFrame(),
                           placeObject2(Place::moveTo(1, Matrix::translate(100, 100))), showFrame()}));
    Place p = Place::character(2, 1, Matrix::scale(1.5, 1.5, 200, 200));
    p.name = "clip";
    p.cxform = Cxform::multiply(256, 128, 128, 200);
    m.add(placeObject2(p, m.version));
    EditText e;
    e.id = 3;
    e.bounds = pixelRect(0, 0, 120, 40);
    e.flags = edit::Multiline | edit::WordWrap | edit::Border | edit::Html;
    e.variableName = "msg";
    e.initialText = "<b>bold</b> text";
    m.add(defineEditText(e));
    Place q = Place::character(3, 2);
    q.name = "field";
    m.add(placeObject2(q, m.version));
    m.add(doAction(scriptControl())).add(showFrame());
    m.add(removeObject2(2)).add(showFrame());
    return m;
}

swftest::Movie fontMovie()
{
    using namespace swftest;
    Movie m;
    m.version = 7;
    Font f;
    f.id = 1;
    f.name = "Sq";
    Shape g;
    g.moveTo(0, 0).setFill1(1).lineTo(800, 0).lineTo(800, -800).lineTo(0, -800).lineTo(0, 0);
    f.glyphs = {g, g};
    f.codes = {'A', 'B'};
    FontLayout layout;
    layout.ascent = 800;
    layout.descent = 200;
    layout.advances = {900, 900};
    layout.kerning = {{'A', 'B', -50}};
    f.layout = layout;
    m.add(defineFont2(f));
    TextRecord r;
    r.fontId = 1;
    r.color = Rgba{0, 0, 0, 255};
    r.glyphs = {{0, 900}, {1, 900}};
    m.add(defineText(2, pixelRect(0, 0, 60, 20), Matrix::identity(), {r}, 2));
    m.add(placeObject2(Place::character(2, 1, Matrix::translate(200, 400))));
    EditText e;
    e.id = 3;
    e.bounds = pixelRect(0, 0, 100, 30);
    e.fontId = 1;
    e.flags = edit::UseOutlines;
    e.initialText = "ABBA";
    m.add(defineEditText(e));
    m.add(placeObject2(Place::character(3, 2, Matrix::translate(200, 1400))));
    ButtonRecord up;
    up.characterId = 2;
    up.states = button::Up | button::Over | button::Down | button::HitTest;
    ButtonCondAction act;
    Assembler a;
    a.push("pressed").op(Action::Trace);
    act.actions = a.finish();
    m.add(defineButton2(4, false, {up}, {act}));
    m.add(placeObject2(Place::character(4, 3, Matrix::translate(2000, 2000))));
    Morph mo;
    mo.id = 5;
    mo.startBounds = pixelRect(0, 0, 20, 20);
    mo.endBounds = pixelRect(0, 0, 40, 40);
    mo.fills = {MorphFillStyle::solid({255, 0, 0, 255}, {0, 255, 0, 128})};
    mo.startEdges.moveTo(0, 0).setFill0(1).lineTo(400, 0).lineTo(400, 400).lineTo(0, 0);
    mo.endEdges.moveTo(0, 0).lineTo(800, 0).lineTo(800, 800).lineTo(0, 0);
    m.add(defineMorphShape(mo));
    Place mp = Place::character(5, 4);
    mp.ratio = 30000;
    m.add(placeObject2(mp, m.version));
    m.add(showFrame()).add(showFrame());
    return m;
}

swftest::Movie bitmapMovie()
{
    using namespace swftest;
    Movie m;
    m.version = 8;
    swftest::Image img = picture(8, 8, false);
    m.add(defineBitsJpeg2(1, encodeJpeg(img, 60)));
    Bytes alpha(64, 128);
    m.add(defineBitsJpeg3(2, encodeJpeg(img, 60), alpha));
    m.add(defineBitsLosslessRgba(3, 8, 8, Bytes(8 * 8 * 4, 200), 2));
    Bytes indexed = {255, 0, 0, 0, 255, 0};
    for (int i = 0; i < 8 * 8; ++i) {
        indexed.push_back(static_cast<uint8_t>(i & 1));
    }
    m.add(defineBitsLossless(4, 3, 8, 8, indexed, 2));
    uint16_t depth = 1;
    for (uint16_t id = 1; id <= 4; ++id) {
        Shape s;
        s.fills = {FillStyle::bitmap(id, Matrix::scale(20, 20), id % 2 ? fill::ClippedBitmap : fill::RepeatingBitmap)};
        s.rectangle(0, 0, 400, 400, 1);
        m.add(defineShape(static_cast<uint16_t>(10 + id), pixelRect(0, 0, 20, 20), s, 3));
        m.add(placeObject2(Place::character(static_cast<uint16_t>(10 + id), depth, Matrix::translate(depth * 500, 0))));
        ++depth;
    }
    m.add(defineSound(20, SoundFormat{}, 16, Bytes(64, 0)));
    m.add(startSound(20, SoundInfo{}));
    m.add(showFrame());
    return m;
}

swftest::Movie scriptMovie(const Bytes& code, int version)
{
    using namespace swftest;
    Movie m;
    m.version = static_cast<uint8_t>(version);
    m.add(defineSprite(1, {showFrame(), showFrame()}));
    Place p = Place::character(1, 1);
    p.name = "clip";
    swftest::ClipAction ca;
    ca.events = clipevent::EnterFrame | clipevent::Load;
    Assembler a;
    a.push("entered").op(Action::Trace);
    ca.actions = a.finish();
    p.clipActions = {ca};
    m.add(placeObject2(p, version));
    m.add(doInitAction(1, scriptArithmetic()));
    m.add(doAction(code)).add(showFrame()).add(showFrame());
    return m;
}

void movies()
{
    using swftest::buildMovie;
    swftest::MovieOptions cws;
    cws.compressed = true;
    put("movie", "rich.swf", buildMovie(richMovie()));
    put("movie", "rich-cws.swf", buildMovie(richMovie(), cws));
    put("movie", "font.swf", buildMovie(fontMovie()));
    put("movie", "font-cws.swf", buildMovie(fontMovie(), cws));
    put("movie", "bitmap.swf", buildMovie(bitmapMovie()));
    put("movie", "script-classes.swf", buildMovie(scriptMovie(scriptClasses(), 7)));
    put("movie", "script-api-cws.swf", buildMovie(scriptMovie(scriptApi(), 8), cws));
    put("movie", "script-v5.swf", buildMovie(scriptMovie(scriptObjects(), 5)));
    put("action", "arithmetic", scriptArithmetic());
    put("action", "functions", scriptFunctions());
    put("action", "objects", scriptObjects());
    put("action", "control", scriptControl());
    put("action", "classes", scriptClasses());
    put("action", "api", scriptApi());
}

// ---- pictures ----

void pictures()
{
    put("png", "rgb.png", swftest::encodePng(picture(7, 5, false)));
    put("png", "rgba.png", swftest::encodePng(picture(6, 6, true)));
    swftest::PngRaw raw;
    raw.width = 9;
    raw.height = 5;
    raw.colorType = 3;
    raw.bitDepth = 4;
    raw.interlace = 1;
    raw.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    raw.transparency = {0, 128};
    raw.pixels.resize(raw.rowBytes() * 5);
    for (size_t i = 0; i < raw.pixels.size(); ++i) {
        raw.pixels[i] = static_cast<uint8_t>(i * 37);
    }
    raw.idatChunkSize = 20;
    put("png", "palette-interlaced.png", swftest::encodePngRaw(raw));
    swftest::PngRaw grey;
    grey.width = 4;
    grey.height = 3;
    grey.colorType = 4;
    grey.bitDepth = 16;
    grey.pixels.resize(grey.rowBytes() * 3, 0x5A);
    grey.filters = {1, 2, 4};
    put("png", "grey-alpha16.png", swftest::encodePngRaw(grey));

    imgtest::GifFrame f;
    f.width = 6;
    f.height = 5;
    f.left = 1;
    f.top = 1;
    f.minCodeSize = 2;
    f.interlace = true;
    f.control = true;
    f.transparentFlag = true;
    for (uint32_t i = 0; i < 30; ++i) {
        f.indices.push_back(static_cast<uint8_t>((i * 7 / 3) % 4));
    }
    imgtest::GifFrame g = f;
    g.interlace = false;
    g.control = false;
    g.localPalette = {9, 9, 9, 200, 200, 200};
    g.minCodeSize = 2;
    for (uint8_t& v : g.indices) {
        v &= 1;
    }
    put("gif", "two-frames.gif", imgtest::gifFile(8, 7, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {f, g}));
    put("gif", "one-frame.gif", imgtest::gifFile(6, 5, {0, 0, 0, 255, 255, 255}, {g}));

    put("jpeg", "plain.jpg", swftest::encodeJpeg(picture(16, 16, false), 75));
    put("jpeg", "odd-size.jpg", swftest::encodeJpeg(picture(13, 7, false), 30));
    swftest::JpegParts parts = swftest::encodeJpegAbbreviated(picture(16, 8, false), 50);
    Bytes joined = parts.tables;
    joined.insert(joined.end(), parts.image.begin(), parts.image.end());
    put("jpeg", "tables-then-image.jpg", joined);
    // SWF's erroneous header: an EOI and SOI pair before the image.
    Bytes erroneous = {0xFF, 0xD9, 0xFF, 0xD8};
    Bytes plain = swftest::encodeJpeg(picture(8, 8, false), 50);
    erroneous.insert(erroneous.end(), plain.begin(), plain.end());
    put("jpeg", "erroneous-header.jpg", erroneous);
    Bytes mls = {0xFF, 0xE1, 0x00, 0x10, 'M', 'L', 'S', 75, 0, 16, 0, 16, 0x22, 0x00, 0x11, 0x15, 0x11, 0x15};
    for (uint32_t i = 0; i < 96; ++i) {
        mls.push_back(static_cast<uint8_t>(i * 73 + 5));
    }
    put("jpeg", "mls", mls);
}

// ---- fonts ----

void fonts()
{
    put("truetype", "small.ttf", sfnt::SmallFont().Build());
    sfnt::Writer w = sfnt::SmallFont(2048);
    sfnt::Component c1{1, 0, 0};
    sfnt::Component c2{2, 300, 0};
    c2.extraFlags = 0x08;
    c2.xform = {0x2000};
    sfnt::GlyfLoca(w, {sfnt::Bytes{}, sfnt::SimpleGlyph({{{100, 0, true}, {100, 500, false}, {500, 500, true}}}),
                       sfnt::SimpleGlyph({{{50, 0, true}, {300, 600, true}, {550, 0, true}}}),
                       sfnt::CompositeGlyph({c1, c2}, 0, 0, 900, 600)},
                   true);
    w.Set("head", sfnt::Head(2048, 0));
    w.Set("maxp", sfnt::Maxp(4));
    w.Set("hhea", sfnt::Hhea(1800, -400, 100, 4));
    w.Set("hmtx", sfnt::Hmtx({{500, 0}, {600, 100}, {700, 50}, {900, 0}}));
    w.Set("cmap", sfnt::Cmap4({{0x41, 0x43, static_cast<std::int16_t>(1 - 0x41), 0}, {0xAC00, 0xAC00, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}},
                              {3}));
    put("truetype", "composite-shortloca.ttf", w.Build());
}

// ---- texts: XML, HTTP, shared objects, PEM, INI ----

Bytes sol(const Bytes& members)
{
    // 00 BF, length, "TCSO", 00 04 00 00 00 00, name, 4 bytes of padding, members.
    Bytes body = {'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'f', 0x00, 0x00, 0x00, 0x00};
    body.insert(body.end(), members.begin(), members.end());
    Bytes file = {0x00, 0xBF};
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<uint8_t>(n >> shift));
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void texts()
{
    putText("xml", "script.xml", "<?xml version=\"1.0\"?><!DOCTYPE a><a x=\"1\" y='&amp;'><b>t&lt;</b><![CDATA[c]]><!-- n --><c/></a>", 1);
    putText("xml", "html.xml", "<p align=\"left\"><font face='x' size=\"12\">Hi<br>there</font></P><i>&#65;&#x42;</i>", 0);
    putText("xml", "namespaces.xml", "<r xmlns=\"u\" xmlns:p=\"v\"><p:e p:a=\"1\">  <e/>  </p:e></r>", 3);

    putText("http", "fixed", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\na=1&b=two\r\n", 0);
    putText("http", "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\na=1&b\r\na\r\n=<r>t</r>&\r\n0\r\n\r\n", 7);
    putText("http", "unframed", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n<doc a=\"1\"><e/></doc>", 3);
    putText("http", "not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 1);

    Bytes number = {0x00, 0x01, 'x', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00};
    Bytes mixed = {0x00, 0x01, 's', 0x02, 0x00, 0x03, 'a', 'b', 'c', 0x00,
                   0x00, 0x01, 'b', 0x01, 0x01, 0x00,
                   0x00, 0x01, 'n', 0x05, 0x00,
                   0x00, 0x01, 'o', 0x03, 0x00, 0x01, 'k', 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09, 0x00,
                   0x00, 0x01, 'a', 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, '0', 0x06, 0x00, 0x00, 0x09, 0x00,
                   0x00, 0x01, 'd', 0x0B, 0x42, 0x70, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00};
    put("sol", "number.sol", sol(number));
    put("sol", "mixed.sol", sol(mixed));

    const std::string b64 = "MIIBCgKCAQEAq6ZyS0uJ4gT6e3w=";
    putText("csp", "base64", b64, 0);
    putText("csp", "pem-lines", "-----BEGIN CERTIFICATE-----\n" + b64 + "\nQUJD\n-----END CERTIFICATE-----\n", 1);
    putText("csp", "pem-bars", "-----BEGIN RSA PRIVATE KEY-----|" + b64 + "|-----END RSA PRIVATE KEY-----", 1);
    putText("csp", "pem-one-line", "-----BEGIN CERTIFICATE-----" + b64 + "-----END CERTIFICATE-----", 1);
    putText("csp", "pipes", "a|b||c", 2);
    putText("csp", "container-nid", "Encryption-Algorithm-NID: 419\nEncrypted-KeyIV: QUJDREVGR0g=\n\x01\x02\x03", 3);
    putText("csp", "container-keyiv", "Encryption-Algorithm-NID: 419\nEncrypted-KeyIV: QUJDREVGR0g=\n\x01\x02\x03", 4);

    putText("ini", "settings.ini", "; comment\nglobal=1\n[Main]\nvolume = 7\nname=player\n\n[net]\nproxy=\nflag=yes\n");
    putText("ini", "crlf.ini", "[a]\r\nk=v\r\n[b]\r\nk = -12 \r\nbad line\r\n");
}

// ---- dictionary ----

void dictionary()
{
    std::string d = "# SWF tag headers (short and long form) and action codes, for the movie and action targets.\n";
    char line[96];
    const uint16_t tags[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22,
                             23, 24, 26, 28, 32, 33, 34, 35, 36, 37, 39, 43, 45, 46, 48, 56, 57, 58, 59, 62, 64,
                             65, 66, 69, 70, 71, 73, 74, 75, 77, 78, 83, 84, 86, 88, 90, 91};
    for (uint16_t t : tags) {
        uint16_t shortHeader = static_cast<uint16_t>(t << 6);
        uint16_t longHeader = static_cast<uint16_t>((t << 6) | 0x3F);
        std::snprintf(line, sizeof line, "tag_%u=\"\\x%02X\\x%02X\"\n", t, shortHeader & 0xFF, shortHeader >> 8);
        d += line;
        std::snprintf(line, sizeof line, "tag_%u_long=\"\\x%02X\\x%02X\"\n", t, longHeader & 0xFF, longHeader >> 8);
        d += line;
    }
    for (unsigned code = 0; code < 0x70; ++code) {
        std::snprintf(line, sizeof line, "action_%02X=\"\\x%02X\"\n", code, code);
        d += line;
    }
    const unsigned longCodes[] = {0x81, 0x83, 0x87, 0x88, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
                                  0x94, 0x96, 0x99, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F};
    for (unsigned code : longCodes) {
        std::snprintf(line, sizeof line, "action_%02X=\"\\x%02X\\x02\\x00\"\n", code, code);
        d += line;
    }
    d += "fws=\"FWS\"\ncws=\"CWS\"\n";
    Bytes b(d.begin(), d.end());
    if (!swftest::writeFile((gOut / "swf.dict").string(), b)) {
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 1;
    }
    gOut = argv[1];
    movies();
    pictures();
    fonts();
    texts();
    dictionary();
    std::printf("fuzz_seeds: written to %s\n", argv[1]);
    return 0;
}
