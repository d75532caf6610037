/*
 * Tests the URL helpers used by the HTTP data provider. URLEncode turns bytes into query text, and
 * TURL splits an address into protocol, host, port, path and document, then writes it back with a
 * query built from its Parameters list. For web addresses, SetURL drops any query, parameters and
 * body. In every case shown, URL_String writes the port and adds a query only when parameters
 * exist. The last test checks the message and retry delay of the service-unavailable exception.
 */
#include "server/HTTPDataProvider.h"

#include <gtest/gtest.h>

namespace {

TEST(URLEncode, EncodesEveryByteByItsClass)
{
    // Letters, digits and -_.!~*'() pass through unchanged and a blank becomes a plus. Every other
    // byte, including NUL and bytes above 0x7F, becomes a percent sign with two uppercase hex
    // digits.
    const struct {
        QByteArray in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"a b", "a+b"},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"&=?/%+:#", "%26%3D%3F%2F%25%2B%3A%23"},
        {QByteArray("\x00\x1f\x7f", 3), "%00%1F%7F"},
        {"\x80\xe9\xff", "%80%E9%FF"},
    };
    // The failure message prints the input as hex, since some inputs hold control bytes that would
    // not print.
    for (const auto &c : cases)
        EXPECT_EQ(URLEncode(c.in), QString::fromLatin1(c.out)) << c.in.toHex().constData();
}

TEST(TURL, QueryIsWrittenOnlyForParameters)
{
    TURL url;
    url.SetURL(QStringLiteral("http://host/dir/index.xml"));
    // Port 80 is written even though the address gave none.
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://host:80/dir/index.xml"));
    url.Parameters.Add(QStringLiteral("a=x y"));
    url.Parameters.Add(QStringLiteral("b=1&2"));
    // Name and value are encoded separately. The blank becomes + and the & inside the value
    // becomes %26, so it is not read as a separator, while the joining = and & stay plain.
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://host:80/dir/index.xml?a=x+y&b=1%262"));
}

TEST(TURL, ValuesAreUtf8OrAnsiNamesAlwaysAnsi)
{
    TURL url;
    url.SetURL(QStringLiteral("http://h/"));
    url.Parameters.Add(QStringLiteral("\u00e9=\u00e9"));
    // Without UTF8_Parameters, both name and value go out as single code-page bytes, so é is E9.
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://h:80/?%E9=%E9"));
    url.UTF8_Parameters = true;
    // With the flag set, only the value switches to UTF-8 (C3 A9); the name stays one code-page
    // byte.
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://h:80/?%E9=%C3%A9"));
    url.Parameters.Clear();
    url.Parameters.Add(QStringLiteral("k=\u20ac"));
    // The euro sign takes three bytes in UTF-8, E2 82 AC.
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://h:80/?k=%E2%82%AC"));
    url.UTF8_Parameters = false;
    EXPECT_EQ(url.URL_String(), QStringLiteral("http://h:80/?k=%80")); // the euro sign of the code page
}

TEST(TURL, SetURLSplitsAddressAndDropsQuery)
{
    // The port falls back to 80 for http and 443 for https, whatever the case of the scheme. User
    // info, query and fragment are dropped, and an empty path becomes "/".
    const struct {
        const char *text;
        const char *protocol, *host;
        int port;
        const char *path, *document, *urlString;
    } cases[] = {
        {"http://host/dir/index.xml", "http", "host", 80, "/dir/", "index.xml", "http://host:80/dir/index.xml"},
        {"https://host/x", "https", "host", 443, "/", "x", "https://host:443/x"},
        {"HTTPS://host/x", "HTTPS", "host", 443, "/", "x", "HTTPS://host:443/x"},
        {"http://host:8080/a/b/c.php?q=1&r=2", "http", "host", 8080, "/a/b/", "c.php", "http://host:8080/a/b/c.php"},
        {"http://host", "http", "host", 80, "/", "", "http://host:80/"},
        {"http://user:pw@host:81/d/", "http", "host", 81, "/d/", "", "http://host:81/d/"},
        {"http://[::1]:8000/x#frag", "http", "[::1]", 8000, "/", "x", "http://[::1]:8000/x"},
    };
    for (const auto &c : cases) {
        TURL url;
        // Leftovers from a previous address, which SetURL must clear for web addresses.
        url.Parameters.Add(QStringLiteral("old=1"));
        url.Body = "old body";
        url.SetURL(QString::fromLatin1(c.text));
        EXPECT_EQ(url.Protocol, QString::fromLatin1(c.protocol)) << c.text;
        EXPECT_EQ(url.Host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(url.Port, c.port) << c.text;
        EXPECT_EQ(url.Path, QString::fromLatin1(c.path)) << c.text;
        EXPECT_EQ(url.Document, QString::fromLatin1(c.document)) << c.text;
        EXPECT_EQ(url.URL_String(), QString::fromLatin1(c.urlString)) << c.text;
        EXPECT_EQ(url.Parameters.Count(), 0) << c.text;
        EXPECT_TRUE(url.Body.isEmpty()) << c.text;
    }
}

TEST(TURL, PortThatIsNotANumberRaisesConversionError)
{
    TURL url;
    // Each port is either not plain decimal digits or too large for an int, and each must raise
    // EConvertError.
    for (const char *text : {"http://host:8x/", "http://host:0x50/", "http://host:$50/", "http://host:+80/",
                             "http://host: 80/", "http://host:99999999999/"}) {
        try {
            url.SetURL(QString::fromLatin1(text));
            // Reaching this line means the text was accepted, so the port it produced is printed.
            ADD_FAILURE() << text << " gave port " << url.Port;
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("' is not a valid integer value"))) << text;
        }
    }
}

TEST(TURL, FileUrlSplitsAtLastBackslashOrColonAndKeepsTheRest)
{
    TURL url;
    url.SetURL(QStringLiteral("http://server:81/a"));
    url.Parameters.Add(QStringLiteral("k=v"));
    // A file address is split at its last backslash or colon. Host, port and parameters from the
    // earlier web address stay as they were.
    url.SetURL(QStringLiteral("file://C:\\data\\dir\\index.xml"));
    EXPECT_EQ(url.Protocol, QStringLiteral("file"));
    EXPECT_EQ(url.Path, QStringLiteral("C:\\data\\dir\\"));
    EXPECT_EQ(url.Document, QStringLiteral("index.xml"));
    EXPECT_EQ(url.Host, QStringLiteral("server"));
    EXPECT_EQ(url.Port, 81);
    EXPECT_EQ(url.Parameters.Count(), 1);

    // With no backslash, the colon after the drive letter is the split point.
    url.SetURL(QStringLiteral("file://C:name.xml"));
    EXPECT_EQ(url.Path, QStringLiteral("C:"));
    EXPECT_EQ(url.Document, QStringLiteral("name.xml"));
}

TEST(TURL, ClearParametersEmptiesParametersAndBody)
{
    TURL url;
    url.Parameters.Add(QStringLiteral("a=1"));
    url.Body = "{}";
    // ClearParameters empties the body as well as the list.
    url.ClearParameters();
    EXPECT_EQ(url.Parameters.Count(), 0);
    EXPECT_TRUE(url.Body.isEmpty());
}

TEST(HTTPSettings, MaintenanceMessages)
{
    const struct {
        int seconds;
        const char *text;
    } cases[] = {
        {0, "We are currently performing scheduled maintenance. We will be back soon!"},
        {59, "The system is temporarily unavailable due to scheduled maintenance and will be available in about 1 minute."},
        {60, "The system is temporarily unavailable due to scheduled maintenance and will be available in about 2 minutes."},
        {90, "The system is temporarily unavailable due to scheduled maintenance and will be available in about 2 minutes."},
    };
    for (const auto &c : cases) {
        // Zero seconds gives the message with no time. Otherwise the minutes shown are seconds/60
        // + 1 in integer division: 59 gives 1 minute, and 60 and 90 give 2 minutes. RetryAfter
        // keeps the raw seconds.
        EHTTPServiceUnavailable e(c.seconds);
        EXPECT_EQ(e.message(), QString::fromLatin1(c.text));
        EXPECT_EQ(e.RetryAfter(), c.seconds);
    }
}

} // namespace
