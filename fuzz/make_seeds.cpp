// Writes the seed corpus of the fuzz harness into the folder given: small
// archives with stored, compressed and garbled entries of several kinds,
// in the input format of input_format.h. Compressed streams come from the
// test-side writer (every token form, single-code blocks) and from
// qezpack's compressor (long codes below the tables, tuned blocks).
#include "input_format.h"
#include "qezlib/compress.h"
#include "support/bitstream.h"

#include <cstdio>
#include <string>

using Bytes = std::vector<uint8_t>;

namespace {

void put16(Bytes& b, uint32_t v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); }
void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }

// One record: basic header fields, name, comment, then the data.
void record(Bytes& in, uint8_t host, uint8_t flags, uint8_t method, uint8_t type, uint8_t modifier,
            const Bytes& stored, const Bytes& original, const std::string& name, bool main = false)
{
    Bytes h = { 28, 6, 1, host, flags, method, type, modifier };
    put32(h, 0x2E6E5000);
    put32(h, (uint32_t)stored.size());
    put32(h, (uint32_t)original.size());
    put32(h, main ? 0 : qezfuzz::crc32(original.data(), original.size()));
    put16(h, 0);
    put16(h, 0x20);
    h.insert(h.end(), name.begin(), name.end());
    h.push_back(0);
    h.push_back(0);   // empty comment
    put16(in, (uint32_t)h.size());
    in.insert(in.end(), h.begin(), h.end());
    if (!main)
        in.insert(in.end(), stored.begin(), stored.end());
}

// What tokens stand for.
Bytes expandTokens(const std::vector<qeztest::Token>& tokens)
{
    Bytes out;
    for (const qeztest::Token& t : tokens) {
        if (t.symbol < 256) {
            out.push_back((uint8_t)t.symbol);
            continue;
        }
        for (unsigned k = 0; k < t.symbol - 253u; k++)
            out.push_back(out.size() > t.position ? out[out.size() - t.position - 1] : 0);
    }
    return out;
}

Bytes garble(Bytes b, uint8_t modifier)
{
    const std::string pw = qezfuzz::PASSWORD;
    for (size_t i = 0; i < b.size(); i++)
        b[i] ^= (uint8_t)(modifier + (uint8_t)pw[i % pw.size()]);
    return b;
}

void write(const std::string& dir, int n, const Bytes& b)
{
    std::string path = dir + "/seed" + std::to_string(n);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size() || fclose(f) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string textStr;
    while (textStr.size() < 3000)
        textStr += "The window is also the output buffer. ";
    Bytes text(textStr.begin(), textStr.end());
    Bytes binary(2000);
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = (uint8_t)(i * i >> 3);
    Bytes runs(30000, 'r');

    int n = 0;
    for (uint8_t options : { 0, qezfuzz::OPT_PASSWORD | qezfuzz::OPT_K }) {
        Bytes in = { options };
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 0, 0, 0, 0, 0, text, text, "STORED.TXT");
        write(dir, n++, in);

        in = { options };
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 2, 0, 1, 1, 0, qeztest::encodeData(text, 200), text, "TEXT");
        record(in, 0, 0, 7, 0, 0, qeztest::encodeData(binary, 300), binary, "BIN");
        write(dir, n++, in);

        in = { options };
        record(in, 10, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 10, 1, 1, 0, 0x5A, garble(qeztest::encodeData(runs), 0x5A), runs, "GARBLED");
        record(in, 0, 1, 0, 0, 0xC3, garble(binary, 0xC3), binary, "GSTORED");
        record(in, 0, 0, 0, 3, 0, {}, {}, "DIR");
        write(dir, n++, in);

        in = { options };
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 0, 0, 1, 0, 0, qeztest::encodeBlocks({ { qeztest::literal('a'), qeztest::match(256, 0),
                                                             qeztest::match(3, 26623) } }),
               Bytes(1 + 256 + 3, 'a'), "MATCHES");
        write(dir, n++, in);

        // Fibonacci frequencies: codes of 13 to 16 bits, which hang in the
        // trees below both tables.
        std::vector<qeztest::Token> deep;
        unsigned a = 1, b = 1;
        for (unsigned i = 0; i < 18; i++, b = a + b, a = b - a) {
            for (unsigned k = 0; k < a; k++)
                deep.push_back(qeztest::literal((uint8_t)(i * 13)));
            if (i < 16)
                for (unsigned k = 0; k < a && k < 400; k++)
                    deep.push_back(qeztest::match(3 + i, (uint16_t)((1u << i) - 1 < 26623 ? (1u << i) - 1 : 26623)));
        }
        Bytes deepData = expandTokens(deep);
        in = { options };
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 0, 0, 1, 0, 0, qeztest::encodeBlocks({ deep }), deepData, "DEEP");
        write(dir, n++, in);

        in = { options };
        Bytes skewed;
        for (size_t i = 0; i < 6000; i++)
            skewed.push_back((uint8_t)(i % 97 == 0 ? i * 7 : (i % 3 ? 'e' : 't')));
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 0, 0, 1, 0, 0, qez::compress(text.data(), text.size()), text, "PACKED.TXT");
        record(in, 0, 1, 1, 0, 0x11, garble(qez::compress(skewed.data(), skewed.size()), 0x11), skewed,
               "SKEWED");
        write(dir, n++, in);

        // Names that meet the links the extraction target seeds its scratch
        // tree with, with and without stored paths (bit 4), and an entry
        // whose data ends early, so that the run ends while a file is open.
        for (uint8_t extra : { 0, 0x10 }) {
            in = { (uint8_t)(options | extra) };
            record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
            record(in, 0, 0, 0, 0, 0, text, text, "FILE.TXT");
            record(in, 0, 0, 0, 0, 0, binary, binary, "dangling.txt");
            record(in, 0, 0, 0, 3, 0, {}, {}, "NEWDIR");
            record(in, 0, 0, 0, 0, 0, text, text, "DIR\\INNER.TXT");
            record(in, 0, 0, 1, 0, 0, qez::compress(text.data(), text.size()), text, "dir\\sub\\x.txt");
            record(in, 0, 0, 0, 0, 0, text, text, "NEWDIR\\NEW.TXT");
            Bytes cut = qez::compress(runs.data(), runs.size());
            cut.resize(cut.size() / 2);
            record(in, 0, 0, 1, 0, 0, cut, runs, "NEWDIR\\CUT.TXT");
            write(dir, n++, in);
        }

        // An archive stored as an entry of another, as an installer among
        // the files: headers inside the data that a search may meet.
        Bytes innerInput = { options };
        record(innerInput, 0, 0, 0, 2, 0, {}, {}, "INNER", true);
        record(innerInput, 0, 0, 0, 0, 0, binary, binary, "README.TXT");
        Bytes inner = qezfuzz::archiveOfInput(innerInput.data(), innerInput.size());
        in = { options };
        record(in, 0, 0, 0, 2, 0, {}, {}, "MAIN", true);
        record(in, 0, 0, 0, 0, 0, inner, inner, "SETUP.EXE");
        record(in, 0, 0, 0, 0, 0, text, text, "README.TXT");
        record(in, 0, 0, 0, 0, 0, binary, binary, "AFTER.BIN");
        write(dir, n++, in);
    }
    return 0;
}
