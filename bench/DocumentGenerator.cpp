/*
 * Builds deterministic XML documents of several shapes for benchmarks, along with converters that
 * re-encode the generated UTF-8. Each generator seeds its own Random with the same fixed state, so
 * its output depends only on its arguments. Most generators append whole units (records, chapters,
 * articles, items, chains, paragraphs) until the size reaches the minimum, then close the root, so
 * they overshoot by less than one unit plus the closing tags. DecodeUTF8 turns UTF-8 into code
 * points for the Latin-1, UTF-16LE and wide-string converters, all of which expect valid input.
 * GenerateDocumentFile streams the record sequence of GenerateDocument to a file in pieces instead
 * of building it in memory.
 */
#include "DocumentGenerator.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace OlvexBench {

namespace {

// A small, fixed pseudo-random sequence so every run parses the same bytes.
class Random {
public:
    // Advances a 64-bit linear congruential state and returns its top 31 bits reduced modulo
    // bound, so bound must be nonzero. The high bits are used because the low bits of such a
    // generator repeat with short periods.
    std::uint32_t Next(std::uint32_t bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33) % bound;
    }

private:
    // Fixed seed: a fresh Random always yields the same sequence.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

// Sixteen words, matching the bound of 16 used wherever they are drawn. The non-ASCII words put
// multi-byte UTF-8 characters into text and attribute values.
const char* const sWords[] = {"alpha",  "beta",  "gamma", "delta", "record",  "value", "stream", "parser",
                              "Zürich", "naïve", "data",  "event", "handler", "node",  "€uro",   "text"};

// Appends count words separated by single spaces, with no space before the first or after the
// last. size must not exceed the length of words, and a count of 0 appends nothing.
void AppendWords(std::string& out, Random& random, int count, const char* const* words, std::uint32_t size)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += words[random.Next(size)];
    }
}

// Draws from sWords with its length of 16.
void AppendWords(std::string& out, Random& random, int count) { AppendWords(out, random, count, sWords, 16); }

// One top-level record of roughly a kilobyte.
void AppendRecord(std::string& out, Random& random, std::uint64_t id)
{
    // Each record draws a varying number of words and values, so records differ in size while the
    // sequence stays fixed. The name gets 2 to 4 words, the description 18 to 52 in three runs,
    // and the values block 3 to 7 entries.
    out += "  <record id=\"";
    out += std::to_string(id);
    out += "\" type='entry' status=\"active\">\n";
    out += "    <name lang=\"en\">";
    AppendWords(out, random, 2 + static_cast<int>(random.Next(3)));
    out += "</name>\n    <description>";
    AppendWords(out, random, 8 + static_cast<int>(random.Next(24)));
    // Predefined and numeric references sit in the middle of the description, so they must be
    // expanded within one text run.
    out += " &amp; ";
    AppendWords(out, random, 4);
    out += " &lt;tag&gt; &#x20AC;&#65; ";
    AppendWords(out, random, 6 + static_cast<int>(random.Next(12)));
    out += "</description>\n";
    // A comment appears in about one record in four.
    if (random.Next(4) == 0) {
        out += "    <!-- ";
        AppendWords(out, random, 5);
        out += " -->\n";
    }
    out += "    <values>\n";
    const int values = 3 + static_cast<int>(random.Next(5));
    for (int i = 0; i < values; ++i) {
        out += "      <v k=\"";
        out += sWords[random.Next(16)];
        out += "\" n='";
        out += std::to_string(random.Next(100000));
        out += "'>";
        out += std::to_string(random.Next(1000000));
        out += "</v>\n";
    }
    out += "    </values>\n";
    // About one record in three carries a CDATA section. Its content holds <, > and &&, which
    // would need escaping anywhere else.
    if (random.Next(3) == 0) {
        out += "    <script><![CDATA[if (a < b && c > d) { run(\"";
        AppendWords(out, random, 3);
        out += "\"); }]]></script>\n";
    }
    // Each record ends with an empty attribute value and a self-closing element.
    out += "    <flags empty=\"\"/>\n  </record>\n";
}

// The code points of valid UTF-8 text, in order.
template <class Sink> void DecodeUTF8(const std::string& utf8, Sink sink)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte, and 0x7F >> length masks off its marker bits,
        // leaving 0x1F, 0x0F or 0x07 for two, three or four bytes. For é, C3 A9: 0xC3 & 0x1F is 3,
        // and (3 << 6) | 0x29 gives 0xE9. Continuation bytes are taken as they are, hence the
        // requirement of valid text.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        sink(codePoint);
        i += length;
    }
}

} // namespace

std::string GenerateDocument(std::size_t minimumBytes)
{
    std::string out;
    // The extra 4 KiB covers the last record, about a kilobyte, and the closing tag, so the string
    // normally does not reallocate.
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated benchmark document -->\n<records>\n";
    Random random;
    // The size is checked before each record, so the document ends less than one record past
    // minimumBytes. When minimumBytes does not exceed the header's length, no record is written.
    for (std::uint64_t id = 1; out.size() < minimumBytes; ++id)
        AppendRecord(out, random, id);
    out += "</records>\n";
    return out;
}

namespace {

// Long text runs of words drawn from twelve, after a declaration naming
// encoding.
std::string GenerateWordDocument(std::size_t minimumBytes, const char* const (&words)[12], const char* encoding)
{
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"";
    out += encoding;
    out += "\"?>\n<book>\n";
    Random random;
    // Size is checked only between chapters, and each chapter holds 2000 lines of at least 80
    // bytes. The result can therefore pass minimumBytes by more than 160 KB.
    while (out.size() < minimumBytes) {
        out += "<chapter title=\"";
        out += words[random.Next(12)];
        out += "\">\n";
        for (int line = 0; line < 2000; ++line) {
            const std::size_t start = out.size();
            // Line length counts bytes, not characters, so a line of multi-byte words holds fewer
            // characters. Each line stops at the first word that brings it to 80 bytes or more,
            // and ends with a space before the newline.
            while (out.size() - start < 80) {
                out += words[random.Next(12)];
                out += ' ';
            }
            out += '\n';
        }
        out += "</chapter>\n";
    }
    out += "</book>\n";
    return out;
}

} // namespace

std::string GenerateTextDocument(std::size_t minimumBytes, bool multiByte)
{
    static const char* const asciiWords[] = {"lorem",      "ipsum", "dolor", "sit", "amet",    "consectetur",
                                             "adipiscing", "elit",  "sed",   "do",  "eiusmod", "tempor"};
    static const char* const multiByteWords[]
        = {"λόγος", "ζωή", "данные", "поток", "数据", "解析器", "Straße", "ünïcödé", "مرحبا", "שלום", "テキスト", "値"};
    // Both word sets have exactly twelve entries, as the array-reference parameter requires. The
    // declaration says UTF-8 either way.
    return GenerateWordDocument(minimumBytes, multiByte ? multiByteWords : asciiWords, "UTF-8");
}

std::string GenerateLatin1TextDocument(std::size_t minimumBytes)
{
    static const char* const words[] = {"Straße", "ünïcödé", "café",    "naïve",   "façade", "señor",
                                        "smørrebrød", "élan", "jalapeño", "Øresund", "crème",  "Ægir"};
    // The UTF-8 of these words is about 1.15 times their Latin-1.
    const std::string utf8 = GenerateWordDocument(minimumBytes + minimumBytes / 6, words, "ISO-8859-1");
    std::string latin1;
    latin1.reserve(utf8.size());
    // Each code point becomes one byte. This holds because every letter in these words, and all
    // the markup including the ISO-8859-1 declaration, lies below 0x100. Asking for 600,000 bytes
    // means generating 700,000 bytes of UTF-8, which shrink to about 609,000.
    DecodeUTF8(utf8, [&latin1](std::uint32_t codePoint) { latin1 += static_cast<char>(codePoint); });
    return latin1;
}

namespace {

// Thirty-two words, matching the bound of 32 used with them. Each begins with a lowercase ASCII
// letter, which AppendSentence needs in order to capitalise it.
const char* const sProse[] = {"the",     "reader",  "of",      "a",         "document", "and",     "its",     "text",
                              "runs",    "through", "every",   "line",      "which",    "was",     "written", "by",
                              "people",  "who",     "measure", "carefully", "in",       "each",    "report",  "that",
                              "follows", "from",    "morning", "to",        "evening",  "without", "today's", "isn't"};

// One sentence of six to twenty-one words, now and then with a comma or a
// semicolon, ending with a full stop, a question mark or, seldom, an
// exclamation mark.
void AppendSentence(std::string& out, Random& random)
{
    const int words = 6 + static_cast<int>(random.Next(16));
    for (int i = 0; i < words; ++i) {
        const char* word = sProse[random.Next(32)];
        if (i == 0) {
            // Subtracting 'a' - 'A' capitalises the first letter, which works only for lowercase
            // ASCII letters.
            out += static_cast<char>(*word - 'a' + 'A');
            out += word + 1;
            continue;
        }
        // Draws one value out of 64: 0 to 3 give a comma (one word in sixteen), 4 gives a
        // semicolon (one in 64), and the rest give a plain space.
        const std::uint32_t separator = random.Next(64);
        out += separator < 4 ? ", " : separator == 4 ? "; " : " ";
        out += word;
    }
    // One sentence in twelve ends with ?, one in twelve with !, and the other ten with a full
    // stop.
    const std::uint32_t end = random.Next(12);
    out += end == 0 ? "?" : end == 1 ? "!" : ".";
}

} // namespace

std::string GenerateParagraphDocument(std::size_t minimumBytes)
{
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<articles>\n";
    Random random;
    for (std::uint64_t id = 1; out.size() < minimumBytes; ++id) {
        out += "<article id=\"";
        out += std::to_string(id);
        out += "\">\n<title>";
        // Titles and bylines draw from sProse through the general overload, so their words are
        // ASCII.
        AppendWords(out, random, 3 + static_cast<int>(random.Next(4)), sProse, 32);
        out += "</title>\n<byline>";
        AppendWords(out, random, 2, sProse, 32);
        out += "</byline>\n";
        const int paragraphs = 4 + static_cast<int>(random.Next(9));
        for (int i = 0; i < paragraphs; ++i) {
            // A heading comes only between paragraphs, before about one paragraph in four after
            // the first.
            if (i > 0 && random.Next(4) == 0) {
                out += "<h2>";
                AppendWords(out, random, 2 + static_cast<int>(random.Next(4)), sProse, 32);
                out += "</h2>\n";
            }
            out += "<p>";
            const std::size_t start = out.size();
            // Sentences are added until the run reaches 300 to 1999 bytes. Each paragraph
            // therefore has at least one sentence and overshoots its target by less than one
            // sentence plus a space.
            const std::size_t length = 300 + random.Next(1700);
            AppendSentence(out, random);
            while (out.size() - start < length) {
                out += ' ';
                AppendSentence(out, random);
            }
            out += "</p>\n";
        }
        out += "</article>\n";
    }
    out += "</articles>\n";
    return out;
}

std::string GenerateAttributeDocument(std::size_t minimumBytes)
{
    static const char* const names[] = {"id", "key", "type", "lang", "ref", "x", "y", "w", "h", "unit", "kind", "v"};
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<items>\n";
    Random random;
    for (std::uint64_t id = 1; out.size() < minimumBytes; ++id) {
        out += "  <item";
        const int attributes = 6 + static_cast<int>(random.Next(7));
        for (int i = 0; i < attributes; ++i) {
            out += ' ';
            // Names rotate with id and carry the index, so they never repeat within an item. For
            // id 3, i = 0 gives lang0 and i = 1 gives ref1.
            out += names[(id + static_cast<std::uint64_t>(i)) % 12];
            out += std::to_string(i);
            // Odd indexes use single quotes and even ones double, so both quoting styles appear on
            // every item.
            out += i % 2 ? "='" : "=\"";
            // Of eight equal cases, one gives a&amp;b, one a word from sWords, one &lt;, and the
            // other five a number below 10000.
            switch (random.Next(8)) {
            case 0: out += "a&amp;b"; break;
            case 1: out += sWords[random.Next(16)]; break;
            case 2: out += "&lt;"; break;
            default: out += std::to_string(random.Next(10000)); break;
            }
            out += i % 2 ? '\'' : '"';
        }
        out += "/>\n";
    }
    out += "</items>\n";
    return out;
}

std::string GenerateNamespaceDocument(std::size_t minimumBytes)
{
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\"\n"
           "      xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:geo=\"http://www.w3.org/2003/01/geo/wgs84_pos#\"\n"
           "      xmlns:ext=\"urn:example:feed-extensions\" xml:lang=\"en\">\n"
           "  <title>Generated feed</title>\n";
    Random random;
    for (std::uint64_t id = 1; out.size() < minimumBytes; ++id) {
        // The same id number feeds the id element, the link and the thumbnail path.
        const std::string number = std::to_string(id);
        // Every tenth entry binds a prefix of its own for one element.
        const bool declares = id % 10 == 0;
        // The rev prefix is bound on this entry alone and used only inside it. Every other prefix
        // here comes from the root element.
        out += declares ? "  <entry xmlns:rev=\"urn:example:revision\" ext:rank=\"" : "  <entry ext:rank=\"";
        out += std::to_string(random.Next(100));
        out += "\">\n    <id>urn:uuid:";
        out += number;
        out += "</id>\n    <title type=\"text\">";
        AppendWords(out, random, 3 + static_cast<int>(random.Next(4)));
        out += "</title>\n    <updated>2026-12-13T10:";
        out += std::to_string(10 + random.Next(50));
        out += ":00Z</updated>\n    <dc:creator>";
        AppendWords(out, random, 2);
        out += "</dc:creator>\n    <link rel=\"alternate\" href=\"https://example.org/entries/";
        out += number;
        out += "\"/>\n    <media:thumbnail url=\"https://example.org/t/";
        out += number;
        out += ".jpg\" width=\"120\" height=\"90\" media:medium=\"image\"/>\n    <geo:point geo:precision=\"";
        out += std::to_string(random.Next(10));
        out += "\">45.";
        out += std::to_string(random.Next(10000));
        out += " 7.";
        out += std::to_string(random.Next(10000));
        out += "</geo:point>\n    <ext:score ext:unit=\"pt\" value=\"";
        out += std::to_string(random.Next(1000));
        out += "\"/>\n";
        if (declares) {
            out += "    <rev:revision rev:number=\"";
            out += std::to_string(random.Next(20));
            out += "\"/>\n";
        }
        out += "    <summary>";
        AppendWords(out, random, 10 + static_cast<int>(random.Next(20)));
        out += "</summary>\n  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

std::string GenerateDeepDocument(std::size_t minimumBytes, int depth)
{
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<deep>\n";
    Random random;
    while (out.size() < minimumBytes) {
        // Each pass writes one chain: depth nested level elements, each opened with a few words of
        // text, then all closed on the same line. Nesting under deep thus reaches depth + 1, and a
        // depth of 0 or less writes only newlines.
        for (int level = 0; level < depth; ++level) {
            out += "<level n=\"";
            out += std::to_string(level);
            out += "\">";
            AppendWords(out, random, 1 + static_cast<int>(random.Next(3)));
        }
        for (int level = 0; level < depth; ++level)
            out += "</level>";
        out += '\n';
    }
    out += "</deep>\n";
    return out;
}

std::string GenerateReferenceDocument(std::size_t minimumBytes)
{
    // Ten references, matching the bound of 10: the five predefined entities and five numeric
    // ones, decimal and hexadecimal, one of them above 0xFFFF.
    static const char* const references[]
        = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;", "&#x20AC;", "&#233;", "&#x1F600;", "&#10;"};
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<escaped>\n";
    Random random;
    while (out.size() < minimumBytes) {
        out += "<p>";
        // Each piece is a word from sWords followed by two references, so references often sit
        // next to each other.
        const int pieces = 4 + static_cast<int>(random.Next(8));
        for (int i = 0; i < pieces; ++i) {
            out += sWords[random.Next(16)];
            out += references[random.Next(10)];
            out += references[random.Next(10)];
        }
        // Inside CDATA, the <, &&, <not-a-tag> and &notref; are plain text. A reference outside
        // CDATA sits between the two sections in the same element.
        out += "</p>\n<code><![CDATA[if (a < b && c > d) { ";
        AppendWords(out, random, 4 + static_cast<int>(random.Next(8)));
        out += " } <not-a-tag> &notref;]]>";
        out += references[random.Next(10)];
        out += "<![CDATA[";
        AppendWords(out, random, 3);
        out += "]]></code>\n";
    }
    out += "</escaped>\n";
    return out;
}

std::string GenerateUTF16Text(std::size_t minimumBytes)
{
    // Half the size is requested because mostly-ASCII text takes two bytes per character in
    // UTF-16.
    std::string text = GenerateDocument(minimumBytes / 2);
    const std::string declared = "encoding=\"UTF-8\"";
    // The search always succeeds, since GenerateDocument writes this declaration first. The text
    // stays UTF-8 until it is passed through ToUTF16LE.
    text.replace(text.find(declared), declared.size(), "encoding=\"UTF-16\"");
    return text;
}

std::string Latin1ToUTF8(const std::string& latin1)
{
    std::string out;
    out.reserve(latin1.size() * 2);
    for (const char byte : latin1) {
        const auto value = static_cast<unsigned char>(byte);
        // Bytes below 0x80 stay as they are, and any other byte becomes two, so 0xE9 turns into
        // 0xC3 0xA9. The reserve covers the case where every byte needs two.
        if (value < 0x80) {
            out += byte;
        } else {
            out += static_cast<char>(0xC0 | value >> 6);
            out += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return out;
}

std::string ToUTF16LE(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    // Writes each 16-bit unit low byte first.
    const auto unit = [&out](std::uint32_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    };
    DecodeUTF8(utf8, [&unit](std::uint32_t codePoint) {
        if (codePoint < 0x10000) {
            unit(codePoint);
        } else {
            // Code points above 0xFFFF become a surrogate pair. For example, 0x1F600 less 0x10000
            // is 0xF600, whose top ten bits give 0xD83D and low ten bits 0xDE00.
            unit(0xD800 + ((codePoint - 0x10000) >> 10));
            unit(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    });
    return out;
}

std::wstring ToWide(const std::string& utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    DecodeUTF8(utf8, [&out](std::uint32_t codePoint) {
        // sizeof(wchar_t) is fixed at compile time. A 4-byte wchar_t stores every code point
        // directly, while a 2-byte one needs surrogate pairs above 0xFFFF, computed as in
        // ToUTF16LE.
        if (sizeof(wchar_t) >= 4 || codePoint < 0x10000) {
            out += static_cast<wchar_t>(codePoint);
        } else {
            out += static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    });
    return out;
}

void GenerateDocumentFile(const std::string& path, unsigned long long minimumBytes)
{
    // Binary mode writes the bytes without newline translation.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    // The same seed and ids starting at 1 give the same records as GenerateDocument; only the
    // prologue differs.
    Random random;
    std::string piece = "<?xml version=\"1.0\"?>\n<records>\n";
    unsigned long long written = 0;
    // written counts only flushed bytes, so the loop stops after the first flush that reaches
    // minimumBytes, and the file can exceed it by up to one piece. With minimumBytes 0, only the
    // header and closing tag are written.
    for (std::uint64_t id = 1; written < minimumBytes; ++id) {
        AppendRecord(piece, random, id);
        // Records gather in piece until it reaches 1 MiB, keeping memory near one piece plus one
        // record.
        if (piece.size() >= (1u << 20)) {
            written += std::fwrite(piece.data(), 1, piece.size(), file);
            piece.clear();
        }
    }
    piece += "</records>\n";
    written += std::fwrite(piece.data(), 1, piece.size(), file);
    // A nonzero fclose result, which can also report an earlier buffered write failure, throws
    // after the file is closed.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace OlvexBench
