/*
 * Checks the library's object model from outside: Initializer objects share one module instance
 * counted in gModuleMainPtr, the encoding name constants are exact, caller-written handlers are
 * counted through the ReferenceCountedImpl mix-in, the library exception can be caught as a
 * Message, and factories hand out objects with one reference. The start-up test reads the global
 * module state directly, so it needs no Initializer alive when it begins. The factory test makes
 * its own Initializer.
 */
#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ModuleStartUp, InitializersShareOneModuleAndTheLastOneStopsIt)
{
    // This holds only if no earlier test left an Initializer alive, because the module pointer is
    // global.
    ASSERT_EQ(Olvex::gModuleMainPtr.instance, nullptr);
    auto* first = new Olvex::Initializer;
    auto* module = Olvex::gModuleMainPtr.instance;
    ASSERT_NE(module, nullptr);
    {
        Olvex::Initializer second;
        EXPECT_EQ(Olvex::gModuleMainPtr.instance, module);
        // With two live initializers the count tracks both, while the instance stays the one the
        // first made.
        EXPECT_EQ(Olvex::gModuleMainPtr.initCount, 2u);
    }
    EXPECT_EQ(Olvex::gModuleMainPtr.instance, module);
    delete first;
    // Deleting the last initializer clears the instance, the count and the lock together.
    EXPECT_EQ(Olvex::gModuleMainPtr.instance, nullptr);
    EXPECT_EQ(Olvex::gModuleMainPtr.initCount, 0u);
    EXPECT_EQ(Olvex::gModuleMainPtr.lock, 0);
    Olvex::Initializer third;
    // A new Initializer after the full stop starts the module again.
    EXPECT_NE(Olvex::gModuleMainPtr.instance, nullptr);
}

TEST(EncodingNames, AreTheExactStrings)
{
    EXPECT_STREQ(Olvex::ENCODING_UTF8, "UTF-8");
    EXPECT_STREQ(Olvex::ENCODING_UTF16, "UTF-16");
    EXPECT_STREQ(Olvex::ENCODING_UTF16BE, "UTF-16BE");
    EXPECT_STREQ(Olvex::ENCODING_UTF16LE, "UTF-16LE");
    EXPECT_STREQ(Olvex::ENCODING_UTF32, "UTF-32");
    EXPECT_STREQ(Olvex::ENCODING_UTF32BE, "UTF-32BE");
    EXPECT_STREQ(Olvex::ENCODING_UTF32LE, "UTF-32LE");
}

// A caller's handler: an interface plus the library's counting mix-in.
class RecordingHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit RecordingHandler(bool& deleted) : deleted(deleted) { }
    ~RecordingHandler() override { deleted = true; }
    void StartElement(const char* name) override { events.push_back(std::string("start ") + name); }
    std::vector<std::string> events;

private:
    bool& deleted;
};

class SilentHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> { };

TEST(EventHandlers, CallerHandlerCountsThroughTheInterfaceAndDeletesItself)
{
    bool deleted = false;
    {
        QelBase::SmartPtrI<RecordingHandler> owner(new RecordingHandler(deleted));
        QelBase::SmartPtrI<Olvex::UTF8EventHandler> asInterface = owner;
        QelBase::SmartPtrI<QelBase::ReferenceCounted> asRoot = asInterface;
        // All three smart pointers bump the one count kept by the mix-in, whatever their static
        // type.
        EXPECT_EQ(owner->GetReferenceCount(), 3u);
        asInterface->StartElement("a");
        // Characters is not overridden, so the default callback records nothing and only "start a"
        // appears.
        asInterface->Characters("ignored by default");
        EXPECT_EQ(owner->events, std::vector<std::string>{"start a"});
    }
    // The object deleted itself when the last of the three pointers left the block.
    EXPECT_TRUE(deleted);
}

TEST(EventHandlers, UnoverriddenCallbacksDoNothing)
{
    QelBase::SmartPtrI<Olvex::UTF8EventHandler> handler(new SilentHandler);
    handler->StartElement("a");
    handler->Attribute("k", "v");
    handler->Characters("t");
    handler->Comment("c");
    handler->EndElement("a");
}

TEST(Exceptions, LibraryExceptionIsAMessageWithUnknownDomain)
{
    try {
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Malformed XML.");
    } catch (const QelBase::Message& error) {
        EXPECT_STREQ(error.GetMessage(), L"Malformed XML.");
        EXPECT_EQ(error.GetDomain(), QelBase::MESSAGE_DOMAIN_UNKNOWN);
        EXPECT_EQ(error.GetID(), -1);
    }
}

template <class Interface> unsigned int CountOf(const QelBase::SmartPtrI<Interface>& object)
{
    // The cast to a reference throws std::bad_cast for an object without this mix-in, which would
    // fail the test rather than report a count.
    return dynamic_cast<const QelSynch::ReferenceCountedImpl<unsigned int>&>(*object).GetReferenceCount();
}

TEST(Factories, HandOutObjectsWithTheOnlyReference)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> memory = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> wideMemory
        = Olvex::CreateWideCharMemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    EXPECT_EQ(CountOf(memory), 1u);
    EXPECT_EQ(CountOf(wideMemory), 1u);
    EXPECT_EQ(CountOf(reader), 1u);
    {
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(memory.Get());
        QelBase::SmartPtrI<Olvex::WideCharWriter> wideWriter = Olvex::CreateWideCharWriter(wideMemory.Get());
        EXPECT_EQ(CountOf(writer), 1u);
        EXPECT_EQ(CountOf(wideWriter), 1u);
        EXPECT_EQ(CountOf(memory), 2u) << "a writer holds its destination";
    }
    // Releasing the writers at the end of the block gives the destination's reference back.
    EXPECT_EQ(CountOf(memory), 1u);
}

} // namespace
