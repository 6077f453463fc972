// The sink of a parser made for a single handler of C strings (the tests'
// parsers): each string is terminated where it lies for the length of its
// call.
#include "Olvex/PrivateSource/EventSink.h"

namespace Olvex {

void TerminatingSink::StartElement(TextSpan name) { handler->StartElement(Terminated(name).Get()); }

void TerminatingSink::Attribute(TextSpan name, TextSpan value)
{
    const Terminated terminatedName(name);
    handler->Attribute(terminatedName.Get(), Terminated(value).Get());
}

void TerminatingSink::Characters(TextSpan text) { handler->Characters(Terminated(text).Get()); }

void TerminatingSink::Comment(TextSpan text) { handler->Comment(Terminated(text).Get()); }

void TerminatingSink::StartPrefixMapping(TextSpan prefix, TextSpan uri)
{
    const Terminated terminatedPrefix(prefix);
    handler->StartPrefixMapping(terminatedPrefix.Get(), Terminated(uri).Get());
}

void TerminatingSink::EndPrefixMapping(TextSpan prefix) { handler->EndPrefixMapping(Terminated(prefix).Get()); }

void TerminatingSink::EndElement(TextSpan name) { handler->EndElement(Terminated(name).Get()); }

void TerminatingSink::ProcessingInstruction(TextSpan target, TextSpan data)
{
    const Terminated terminatedTarget(target);
    handler->ProcessingInstruction(terminatedTarget.Get(), Terminated(data).Get());
}

void TerminatingSink::SkippedEntity(TextSpan name) { handler->SkippedEntity(Terminated(name).Get()); }

// The parts are the declaration's own strings, terminated already; an absent
// one has null data.
void TerminatingSink::DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset)
{
    handler->DocumentType(name.data, publicId.data, systemId.data, internalSubset.data);
}

} // namespace Olvex
