#include "DocumentGenerator.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace OlvexBench {

namespace {

// A small, fixed pseudo-random sequence so every run parses the same bytes.
class Random {
public:
    std::uint32_t Next(std::uint32_t bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33) % bound;
    }

private:
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
};

const char* const sWords[] = {"alpha",  "beta",  "gamma", "delta", "record",  "value", "stream", "parser",
                              "Zürich", "naïve", "data",  "event", "handler", "node",  "€uro",   "text"};

void AppendWords(std::string& out, Random& random, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += sWords[random.Next(16)];
    }
}

// One top-level record of roughly a kilobyte.
void AppendRecord(std::string& out, Random& random, std::uint64_t id)
{
    out += "  <record id=\"";
    out += std::to_string(id);
    out += "\" type='entry' status=\"active\">\n";
    out += "    <name lang=\"en\">";
    AppendWords(out, random, 2 + static_cast<int>(random.Next(3)));
    out += "</name>\n    <description>";
    AppendWords(out, random, 8 + static_cast<int>(random.Next(24)));
    out += " &amp; ";
    AppendWords(out, random, 4);
    out += " &lt;tag&gt; &#x20AC;&#65; ";
    AppendWords(out, random, 6 + static_cast<int>(random.Next(12)));
    out += "</description>\n";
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
    if (random.Next(3) == 0) {
        out += "    <script><![CDATA[if (a < b && c > d) { run(\"";
        AppendWords(out, random, 3);
        out += "\"); }]]></script>\n";
    }
    out += "    <flags empty=\"\"/>\n  </record>\n";
}

} // namespace

std::string GenerateDocument(std::size_t minimumBytes)
{
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated benchmark document -->\n<records>\n";
    Random random;
    for (std::uint64_t id = 1; out.size() < minimumBytes; ++id)
        AppendRecord(out, random, id);
    out += "</records>\n";
    return out;
}

std::string GenerateTextDocument(std::size_t minimumBytes, bool multiByte)
{
    static const char* const asciiWords[] = {"lorem",      "ipsum", "dolor", "sit", "amet",    "consectetur",
                                             "adipiscing", "elit",  "sed",   "do",  "eiusmod", "tempor"};
    static const char* const multiByteWords[]
        = {"λόγος", "ζωή", "данные", "поток", "数据", "解析器", "Straße", "ünïcödé", "مرحبا", "שלום", "テキスト", "値"};
    const char* const* words = multiByte ? multiByteWords : asciiWords;
    std::string out;
    out.reserve(minimumBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book>\n";
    Random random;
    while (out.size() < minimumBytes) {
        out += "<chapter title=\"";
        out += words[random.Next(12)];
        out += "\">\n";
        for (int line = 0; line < 2000; ++line) {
            const std::size_t start = out.size();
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

void GenerateDocumentFile(const std::string& path, unsigned long long minimumBytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    Random random;
    std::string piece = "<?xml version=\"1.0\"?>\n<records>\n";
    unsigned long long written = 0;
    for (std::uint64_t id = 1; written < minimumBytes; ++id) {
        AppendRecord(piece, random, id);
        if (piece.size() >= (1u << 20)) {
            written += std::fwrite(piece.data(), 1, piece.size(), file);
            piece.clear();
        }
    }
    piece += "</records>\n";
    written += std::fwrite(piece.data(), 1, piece.size(), file);
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace OlvexBench
