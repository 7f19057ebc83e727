// Names between DOS's code page 437 and the host's UTF-8: every upper byte
// goes to its character and back, and what has no DOS byte is said so.
#include "platform/host/cp437.h"

#include <gtest/gtest.h>

#include <string>

TEST(CodePage437, EveryUpperByteRoundTrips)
{
    for (int c = 0x80; c <= 0xFF; c++) {
        SCOPED_TRACE(c);
        char dos[2] = { (char)c, 0 };
        char host[8];
        int n = dosNameToHost(dos, host, sizeof host);
        ASSERT_GE(n, 2);
        size_t taken = 0;
        EXPECT_EQ(dosByteOf(host, (size_t)n, &taken), c);
        EXPECT_EQ(taken, (size_t)n);
        EXPECT_EQ(hostNameToDos(host), 0);
        EXPECT_EQ(std::string(host), std::string(dos));
    }
}

TEST(CodePage437, KnownCharactersAndRefusals)
{
    char host[64];
    ASSERT_EQ(dosNameToHost("CAF\x90\\\x82T\xE9.TXT", host, sizeof host), 15);
    EXPECT_EQ(std::string(host), "CAF\xC3\x89\\\xC3\xA9T\xCE\x98.TXT");
    EXPECT_EQ(dosNameToHost("\xDB\xDB", host, 6), -1) << "two 3-byte characters and a NUL need 7 bytes";
    // A host name no DOS name stands for (a typed folder) stays as it is.
    ASSERT_EQ(dosNameToHost("/tmp/\xE6\x97\xA5/caf\x82.txt", host, sizeof host), 18);
    EXPECT_EQ(std::string(host), "/tmp/\xE6\x97\xA5/caf\xC3\xA9.txt");

    struct Row {
        const char* typed;
        int answer;        // hostNameToDos
        const char* dos;   // then the name
    };
    const Row rows[] = {
        { "caf\xC3\xA9.txt", 0, "caf\x82.txt" },
        { "plain.txt", 0, "plain.txt" },
        { "\xE6\x97\xA5.txt", -1, "\xE6\x97\xA5.txt" },   // a character the code page lacks
        { "H\xE9.txt", -1, "H\xE9.txt" },                 // no UTF-8
        { "\xC0\x80", -1, "\xC0\x80" },                   // an overlong NUL
        { "\xED\xA0\x80", -1, "\xED\xA0\x80" },           // a surrogate
        { "\xC3", -1, "\xC3" },                           // cut short
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        std::string name = r.typed;
        EXPECT_EQ(hostNameToDos(name.data()), r.answer);
        EXPECT_EQ(std::string(name.c_str()), r.dos);
    }
    size_t taken = 0;
    EXPECT_EQ(dosByteOf("\xE6\x97\xA5", 3, &taken), -2);
    EXPECT_EQ(taken, 3u);
}
