#include "http/UrlParser.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* url;
    const char* base;
    TUrlParts expected;
};

const ParseCase kParseCases[] = {
    {"http://joe:secret@example.org:8080/dir/file.txt?q=1", "",
     {"http", "joe", "secret", "example.org", "8080", "/dir/file.txt?q=1"}},
    {"host/index.htm", "", {"", "", "", "host", "", "/index.htm"}},
    {"/a/b", "", {"http", "", "", "", "", "/a/b"}},
    {"./c.htm", "/a/b.htm", {"", "", "", "", "", "/a/c.htm"}},
    {"../../x", "/a/b/c.htm", {"", "", "", "", "", "/x"}},
    {"../../../../x", "/a/b/c.htm", {"", "", "", "", "", "/x"}},
    {"../x", "", {"", "", "", "", "", "/x"}},
    {"./x", "nodir", {"", "", "", "", "", "/x"}},
    // Capital schemes are not schemes: the "http:" branch reads them.
    {"HTTP://host/x", "", {"http", "", "", "", "", "/host/x"}},
    {"http:/x/y", "", {"http", "", "", "", "", "/x/y"}},
    {"ftp://host/f", "", {"ftp", "", "", "host", "", "/f"}},
    {"host:81", "", {"", "", "", "host", "81", ""}},
    // A password with "@" splits at the last "@".
    {"http://u:p@ss@host/", "", {"http", "u", "p@ss", "host", "", "/"}},
    {"http://user@host:1/", "", {"http", "user", "", "host", "1", "/"}},
    {"http://u:pw@host/", "", {"http", "u", "pw", "host", "", "/"}},
    {"host?x=1", "", {"", "", "", "host", "", "?x=1"}},
    {"host/p?x=/y", "", {"", "", "", "host", "", "/p?x=/y"}},
    {"mailto:name@mail.example", "", {"mailto", "name", "", "mail.example", "", ""}},
    {"//host/x", "", {"http", "", "", "", "", "/host/x"}},
    {"/", "", {"http", "", "", "", "", ""}},
    {"Bad_Scheme://host/x", "", {"http", "", "", "Bad_Scheme", "", "//host/x"}},
    {"http://", "", {"http", "", "", "", "", ""}},
    {"http:///x", "", {"http", "", "", "", "", "/x"}},
    {"", "/base", {"", "", "", "", "", ""}},
};

TEST(ParseUrl, SplitsEveryForm)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.url);
        const TUrlParts parts = ParseUrl(c.url, c.base);
        EXPECT_EQ(parts.Proto, c.expected.Proto);
        EXPECT_EQ(parts.User, c.expected.User);
        EXPECT_EQ(parts.Pass, c.expected.Pass);
        EXPECT_EQ(parts.Host, c.expected.Host);
        EXPECT_EQ(parts.Port, c.expected.Port);
        EXPECT_EQ(parts.Path, c.expected.Path);
    }
}

TEST(TextUtilities, DirectoryPositionAndExtension)
{
    EXPECT_EQ(UrlDirectory("/dir/page1.htm"), "/dir/");
    EXPECT_EQ(UrlDirectory("/dir/page.cgi?x=a/b"), "/dir/");
    EXPECT_EQ(UrlDirectory("http://host/a/b"), "http://host/a/");
    EXPECT_EQ(UrlDirectory("page"), "");
    EXPECT_EQ(UrlDirectory(""), "");

    EXPECT_EQ(PosFromEnd("/", "/a/b"), 3);
    EXPECT_EQ(PosFromEnd("ab", "abab"), 3);
    EXPECT_EQ(PosFromEnd("x", "abab"), 0);
    EXPECT_EQ(PosFromEnd("abc", "ab"), 0);
    EXPECT_EQ(PosFromEnd("", "ab"), 0);

    const std::pair<const char*, const char*> renames[] = {
        {"setup.exe", "setup.htm"}, {"readme", "readme.htm"}, {"v1.2/readme", "v1.htm"}, {"a.", "a.htm"}};
    for (const auto& [before, after] : renames) {
        std::string name = before;
        ReplaceExtension(name, "htm");
        EXPECT_EQ(name, after);
    }
}

}  // namespace
