/*
 * Checks that a reader can switch in mid-parse between a handler of string views and a handler of
 * C strings, and that it holds and releases references to both as it does for one kind. ViewLogger
 * and StringLogger write the same log lines to a shared list, each tagged with its own name, and
 * each can run an onStart hook that switches the reader's handler.
 */
#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Logs what a handler of views receives, each line tagged with its name.
class ViewLogger : public Olvex::UTF8ViewEventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // The log is held by reference, so it must outlive the logger.
    ViewLogger(std::string name, Events& log) : name(std::move(name)), log(log) { }

    // The hook runs after the start is logged, so a switch made there affects only later events.
    void StartElement(std::string_view element) override
    {
        Record("start " + std::string(element));
        if (onStart)
            onStart(std::string(element));
    }
    void Attribute(std::string_view key, std::string_view value) override
    {
        Record("attr " + std::string(key) + "=" + std::string(value));
    }
    void Characters(std::string_view text) override { Record("text " + std::string(text)); }
    void EndElement(std::string_view element) override { Record("end " + std::string(element)); }

    // Empty unless a test sets it; then a start calls nothing more.
    std::function<void(const std::string&)> onStart;

private:
    void Record(const std::string& line) { log.push_back(name + ": " + line); }

    std::string name;
    Events& log;
};

// Logs exactly as ViewLogger does, for the handler that receives C strings.
class StringLogger : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    StringLogger(std::string name, Events& log) : name(std::move(name)), log(log) { }

    void StartElement(const char* element) override
    {
        Record("start " + std::string(element));
        if (onStart)
            onStart(element);
    }
    void Attribute(const char* key, const char* value) override { Record("attr " + std::string(key) + "=" + value); }
    void Characters(const char* text) override { Record("text " + std::string(text)); }
    void EndElement(const char* element) override { Record("end " + std::string(element)); }

    std::function<void(const std::string&)> onStart;

private:
    void Record(const std::string& line) { log.push_back(name + ": " + line); }

    std::string name;
    Events& log;
};

// A handler of either kind may hand an element's content to one of the
// other kind; references are held and let go as for handlers of one kind.
TEST(ViewHandlers, ShareTheHandlerStackWithHandlersOfCStrings)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    Events log;
    QelBase::SmartPtrI<ViewLogger> views(new ViewLogger("V", log));
    QelBase::SmartPtrI<StringLogger> strings(new StringLogger("S", log));
    // At element e the view handler hands over; e's own attribute still goes to V, its content
    // goes to S, and its end returns to V.
    views->onStart = [&](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(strings.Get());
    };
    // At f the string handler hands back, so u goes to V while f's end returns to S.
    strings->onStart = [&](const std::string& element) {
        if (element == "f")
            reader->SetViewEventHandler(views.Get());
    };
    reader->SetViewEventHandler(views.Get());
    reader->Parse("<r><e k='v&amp;w'>t<f g='h'>u</f>x</e><s/></r>");
    EXPECT_EQ(log, (Events{"V: start r", "V: start e", "V: attr k=v&w", "S: text t", "S: start f", "S: attr g=h",
                           "V: text u", "S: end f", "S: text x", "V: end e", "V: start s", "V: end s",
                           "V: end r"}));
    // Once the parse has ended the reader holds no reference to the string handler.
    EXPECT_EQ(strings->GetReferenceCount(), 1u);
    reader->SetEventHandler(strings.Get());
    // Setting the string handler still leaves the reader one reference to the view handler.
    EXPECT_EQ(views->GetReferenceCount(), 2u) << "the attribute handler of the last element";
    // Releasing the reader lets both counts fall back to the test's own reference.
    reader = nullptr;
    EXPECT_EQ(views->GetReferenceCount(), 1u);
    EXPECT_EQ(strings->GetReferenceCount(), 1u);
}

} // namespace
