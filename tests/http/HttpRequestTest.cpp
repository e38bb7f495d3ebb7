#include "http/HttpRequest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TargetCase {
    const char* url;
    const char* proxy;
    const char* previousTarget;
    // expected
    const char* connectHost;
    const char* port;
    const char* targetHost;
    const char* requestTarget;
    const char* documentName;
};

const TargetCase kTargetCases[] = {
    {"http://h.example/update/eng/update.ini", "", "", "h.example", "80", "h.example",
     "/update/eng/update.ini", "/update/eng/update.ini"},
    {"http://h.example:8080/x", "", "", "h.example", "8080", "h.example", "/x", "/x"},
    {"http://h.example", "", "", "h.example", "80", "h.example", "/", ""},
    // Relative URLs resolve against the previous target, and keep no host.
    {"./b.htm", "", "/dir/a.htm", "", "80", "", "/dir/b.htm", "/dir/b.htm"},
    {"http://h.example/x", "proxy.example:3128", "", "proxy.example", "3128", "h.example",
     "http://h.example/x", "/x"},
    {"http://h.example:81/x?y", "proxy.example", "", "proxy.example", "8888", "h.example",
     "http://h.example:81/x?y", "/x?y"},
    {"h.example/x", "http://proxy.example:3129/", "", "proxy.example", "3129", "h.example",
     "http://h.example/x", "/x"},
    {"http://u:p@h.example/x", "proxy.example", "", "proxy.example", "8888", "h.example",
     "http://h.example/x", "/x"},
};

TEST(RequestTarget, DirectAndThroughProxy)
{
    for (const auto& c : kTargetCases) {
        SCOPED_TRACE(std::string(c.url) + " via " + c.proxy);
        THttpTarget target;
        target.RequestTarget = c.previousTarget;
        std::string port = "old", user, password;
        ComputeRequestTarget(c.url, c.proxy, "8888", target, port, user, password);
        EXPECT_EQ(target.ConnectHost, c.connectHost);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(target.TargetHost, c.targetHost);
        EXPECT_EQ(target.RequestTarget, c.requestTarget);
        EXPECT_EQ(target.DocumentName, c.documentName);
    }
}

TEST(RequestTarget, UserInformationReplacesOnlyWhatTheUrlNames)
{
    THttpTarget target;
    std::string port, user = "old", password = "oldpw";
    ComputeRequestTarget("http://joe@h/x", "", "80", target, port, user, password);
    EXPECT_EQ(user, "joe");
    EXPECT_EQ(password, "oldpw");
    ComputeRequestTarget("http://h/x", "", "80", target, port, user, password);
    EXPECT_EQ(user, "joe");  // kept for later requests
    ComputeRequestTarget("http://ann:pw@h/x", "p:1", "80", target, port, user, password);
    EXPECT_EQ(user, "ann");
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(target.RequestTarget, "http://h/x");
}

TRequestHeaderValues Defaults()
{
    TRequestHeaderValues v;
    v.RequestTarget = "/update/eng/update.ini";
    v.TargetHost = "h.example";
    v.Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    v.Agent = "Mozilla/3.0 (compatible)";
    v.ContentTypePost = "application/x-www-form-urlencoded";
    return v;
}

TEST(RequestHeader, EveryOptionalLineInItsPlace)
{
    TRequestHeaderValues v = Defaults();
    v.Proxy = "proxy";
    v.Sender = "me@example.org";
    v.Reference = "http://ref/";
    v.AcceptLanguage = "zh-cn";
    v.Icy_MetaData = "1";
    v.Bandwidth = 64;
    v.ClientID = "c";
    v.GUID = "g";
    v.RegionData = "r";
    v.SupportsMaximumASMBandwidth = "s";
    v.Accept_Encoding = "gzip";
    v.NoCache = true;
    v.UploadSize = 1234;
    v.ModifiedSince = 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0;
    v.Username = "Aladdin";
    v.Password = "open sesame";
    v.ProxyUsername = "p";
    v.ProxyPassword = "";
    v.Cookie = "a=b";
    v.ContentRangeBegin = "100";
    const std::vector<std::string> expected = {
        "POST /update/eng/update.ini HTTP/1.0",
        "From: me@example.org",
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
        "Referer: http://ref/",
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
        "User-Agent: Mozilla/3.0 (compatible)",
        "Icy-MetaData: 1",
        "Bandwidth: 64",
        "ClientID: c",
        "GUID: g",
        "RegionData: r",
        "SupportsMaximumASMBandwidth: s",
        "Connection: Keep-Alive",
        "Accept-Encoding: gzip",
        "Host: h.example",
        "Pragma: no-cache",
        "Content-Length: 1234",
        "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT",
        "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
        "Proxy-Authorization: Basic cDo=",
        "Cookie: a=b",
        "Range: bytes=100-",
    };
    EXPECT_EQ(BuildRequestHeader("POST", "1.0", v), expected);
}

TEST(RequestHeader, ConditionsThatSendNothing)
{
    TRequestHeaderValues v = Defaults();
    v.Bandwidth = -1;
    v.Password = "pw";         // without a user
    v.ProxyUsername = "p";     // without a proxy
    v.ContentTypePost = "x/y";  // a GET has no body
    const auto lines = BuildRequestHeader("GET", "1.0", v);
    EXPECT_EQ(lines.size(), 5u);
    // The method test is exact.
    EXPECT_EQ(BuildRequestHeader("post", "1.0", v).size(), 5u);
    v.ContentRangeEnd = "9";
    EXPECT_EQ(BuildRequestHeader("GET", "1.0", v).back(), "Range: bytes=-9");
}

TEST(RequestHeader, Base64AndDates)
{
    const std::pair<const char*, const char*> encodings[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xff\xfe\xfd", "//79"}};
    for (const auto& [plain, encoded] : encodings)
        EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(BasicCredentials("user", ""), "dXNlcjo=");

    EXPECT_EQ(FormatHttpDate(34644.0 + (8 * 3600 + 49 * 60 + 37.4) / 86400.0), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_EQ(FormatHttpDate(2.0), "Mon, 01 Jan 1900 00:00:00");
    EXPECT_EQ(FormatHttpDate(36585.0), "Tue, 29 Feb 2000 00:00:00");
    EXPECT_EQ(FormatHttpDate(-1.25), "Fri, 29 Dec 1899 06:00:00");
    // A time that rounds up to midnight belongs to the next day.
    EXPECT_EQ(FormatHttpDate(2.0 + 0.9999999999), "Tue, 02 Jan 1900 00:00:00");
    EXPECT_THROW(FormatHttpDate(1e300), std::invalid_argument);
}

}  // namespace
