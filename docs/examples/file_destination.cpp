// Replaces notes.xml in one step: until Commit, the file keeps its old
// content, whatever has been written so far.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

// Reads the whole file as text; a file that does not exist gives an empty string.
std::string Contents(const char* path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteNotes(const char* note)
{
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> file = Olvex::CreateUTF8FileDestination(L"notes.xml", false);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(file.Get());
    writer->StartElement("notes");
    writer->StartElement("note");
    writer->Characters(note);
    writer->EndElement("note");
    writer->EndElement("notes");
    // Even once the bytes are flushed, the line printed before Commit shows the old content: empty
    // on the first call, the notes holding first on the second.
    file->Flush();
    std::printf("before Commit: %s\n", Contents("notes.xml").c_str());
    file->Commit();
    std::printf("after Commit:  %s\n", Contents("notes.xml").c_str());
}

int main()
{
    Olvex::Initializer initializer;
    // Removed first, so that the first call starts with no file at all, and again at the end, so
    // that none is left.
    std::remove("notes.xml");
    try {
        WriteNotes("first");
        // Replaces the first call's notes with a document holding second.
        WriteNotes("second");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::remove("notes.xml");
    return 0;
}
