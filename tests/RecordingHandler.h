#pragma once

#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelSynch.h"

#include <string>
#include <vector>

namespace OlvexTest {

// Records every event as a line: "start a", "attr k=v", "text t",
// "comment c", "end a", "skip e".
class RecordingHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Joining suits comparisons with a written copy: a CDATA section or a
    // reference next to text comes back from the writer as part of one run.
    explicit RecordingHandler(bool joinAdjacentText = false) : joinAdjacentText(joinAdjacentText) { }

    void StartElement(const char* name) override { events.push_back(std::string("start ") + name); }
    void Attribute(const char* name, const char* value) override
    {
        events.push_back(std::string("attr ") + name + "=" + value);
    }
    void Characters(const char* text) override
    {
        if (joinAdjacentText && !events.empty() && events.back().compare(0, 5, "text ") == 0)
            events.back() += text;
        else
            events.push_back(std::string("text ") + text);
    }
    void Comment(const char* text) override { events.push_back(std::string("comment ") + text); }
    void EndElement(const char* name) override { events.push_back(std::string("end ") + name); }
    // As "map prefix=uri" and "unmap prefix", as they come only with
    // namespaces.
    void StartPrefixMapping(const char* prefix, const char* uri) override
    {
        events.push_back(std::string("map ") + prefix + "=" + uri);
    }
    void EndPrefixMapping(const char* prefix) override { events.push_back(std::string("unmap ") + prefix); }
    // As "pi target|data", when asked for: documents of older tests hold
    // instructions that they expect to pass without an event.
    void ProcessingInstruction(const char* target, const char* data) override
    {
        if (recordProcessingInstructions)
            events.push_back(std::string("pi ") + target + "|" + data);
    }

    void SkippedEntity(const char* name) override { events.push_back(std::string("skip ") + name); }

    // As "doctype name|public|system|subset", "-" for a null, when asked for.
    void DocumentType(const char* name, const char* publicId, const char* systemId,
                      const char* internalSubset) override
    {
        if (!recordDocumentType)
            return;
        const auto part = [](const char* text) { return std::string(text ? text : "-"); };
        events.push_back("doctype " + part(name) + "|" + part(publicId) + "|" + part(systemId) + "|"
                         + part(internalSubset));
    }

    std::vector<std::string> events;
    bool recordProcessingInstructions = false;
    bool recordDocumentType = false;

private:
    bool joinAdjacentText;
};

} // namespace OlvexTest
