// Small bytecode phrases shared by the clip-method, clip-event and listener tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "as_assembler.h"
#include "swf_writer.h"

namespace mcscript {

using swftest::Action;
using swftest::Assembler;
using Body = std::function<void(Assembler&)>;

inline Assembler& trace(Assembler& a, const std::string& text)
{
    return a.push(text).op(Action::Trace);
}

// Pushes the value of a variable or dotted path ("s", "_root.s").
inline Assembler& get(Assembler& a, const std::string& path)
{
    return a.push(path).op(Action::GetVariable);
}

// trace(prefix + <value the pusher left on the stack>)
inline Assembler& traceValue(Assembler& a, const std::string& prefix, const Body& value)
{
    a.push(prefix);
    value(a);
    return a.op(Action::Add2).op(Action::Trace);
}

// Pushes a new anonymous function with the given body.
inline Assembler& function(Assembler& a, const Body& body, const std::vector<std::string>& params = {})
{
    auto end = a.newLabel();
    a.defineFunction("", params, end);
    body(a);
    return a.bind(end);
}

// target[name] = function () { body }
inline Assembler& setHandler(Assembler& a, const std::string& target, const std::string& name, const Body& body,
                             const std::vector<std::string>& params = {})
{
    get(a, target).push(name);
    function(a, body, params);
    return a.op(Action::SetMember);
}

// Pushes object.method(args...); each pusher pushes one argument, in source order.
inline Assembler& call(Assembler& a, const std::string& object, const std::string& method,
                       const std::vector<Body>& args = {})
{
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        (*it)(a);
    }
    a.push(static_cast<int32_t>(args.size()));
    get(a, object).push(method);
    return a.op(Action::CallMethod);
}

inline Body text(const std::string& s)
{
    return [s](Assembler& a) { a.push(s); };
}

inline Body number(int32_t n)
{
    return [n](Assembler& a) { a.push(n); };
}

inline Body var(const std::string& path)
{
    return [path](Assembler& a) { get(a, path); };
}

// var name = {};
inline Assembler& newObject(Assembler& a, const std::string& name)
{
    a.push(name).push(0).op(Action::InitObject);
    return a.op(Action::SetVariable);
}

// Pushes "begin,end" of the focused field's selection.
inline Assembler& selectionIndices(Assembler& a)
{
    call(a, "Selection", "getBeginIndex");
    a.push(",").op(Action::Add2);
    call(a, "Selection", "getEndIndex");
    return a.op(Action::Add2);
}

inline swftest::Bytes traceBlock(const std::string& text)
{
    Assembler a;
    trace(a, text);
    return a.finish();
}

}  // namespace mcscript
