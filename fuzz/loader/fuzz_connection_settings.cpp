// The configuration server's answer: loaded as the connection settings, checked,
// read through the keys and typed getters the login flow and the password
// reminder use, then given the loader's own keys. Only the documented error
// classes may come out, and the list must stay consistent with its text.
#include "errors/SmartException.h"
#include "loader/ConnectionAnswer.h"
#include "platform/Exceptions.h"
#include "platform/TextUtils.h"
#include "server/ResendPassword.h"

#include <cstdint>
#include <cstdlib>

using Attributes::TAttributes;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readKeys(const TAttributes &settings)
{
    for (const char16_t *key : {u"exception", u"update_url", u"loader_version", u"tarvo_update_url",
                                u"private_resource_path", u"tarvo_private_update_url", u"Country", u"ServerPort"}) {
        const QString name = QString::fromUtf16(key);
        try {
            check(settings.GetString(name) == settings.Values(name));
            check(settings.Contains(name));
        } catch (const Exception &) {
            check(!settings.Contains(name));
        }
        try {
            settings.GetInteger(name);
            settings.GetFloat(name);
        } catch (const EConvertError &) {
        } catch (const Exception &e) {
            check(e.message().startsWith(QStringLiteral("TAttributes: No such attribute: ")));
        }
        try {
            settings.GetBoolean(name, QStringLiteral("yes"), QStringLiteral("no"));
        } catch (const EConvertError &) {
        } catch (const Exception &e) {
            check(e.message().startsWith(QStringLiteral("TAttributes: No such attribute: ")));
        }
    }
}

void checkAndDerive(const TAttributes &settings)
{
    try {
        checkConnectionSettings(settings, QStringLiteral("update_url"), QStringLiteral("http://cfg:80/c"));
        check(settings.Contains(QStringLiteral("update_url")));
    } catch (const EInformationException &e) {
        check(e.message() == settings.Values(QStringLiteral("exception")));
    } catch (const Exception &e) {
        check(e.message().startsWith(QStringLiteral("Bad connection settings:\r\n")));
    }
    try {
        const QString url = privateIndexURL(settings);
        check(url.isEmpty() || url.endsWith(QLatin1Char('/')));
    } catch (const Exception &e) {
        check(e.message().startsWith(QStringLiteral("TAttributes: No such attribute: ")));
    }
    TURL reminder;
    try {
        prepareResendPassword(reminder, settings, QStringLiteral("user"), QStringLiteral("en_US"));
    } catch (const EConvertError &) {
        return; // a port or codebase that is not a number
    }
    const QString address = reminder.URL_String();
    // The parameters are encoded, so the last "?" starts them even when the
    // server's DASPath holds one.
    const QString query = address.mid(address.lastIndexOf(QLatin1Char('?')) + 1);
    for (QChar c : query)
        check(c.unicode() > 0x20 && c.unicode() < 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No byte of the 8-bit code page decodes to this name, so the answer cannot bring it back.
    const QString stale = QStringLiteral("\u4e00");
    TAttributes settings(stale + QStringLiteral("=line"));
    loadConnectionSettings(settings, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(!settings.Contains(stale));
    for (qsizetype i = 0; i < settings.Count(); ++i) {
        if (!settings[i].contains(u'='))
            continue;
        check(TrimmedView(settings.Names(i)) == settings.Names(i));
        check(TrimmedView(settings.ValueFromIndex(i)) == settings.ValueFromIndex(i));
    }
    // The text form reads back as the same list: what the terminal gets is what the loader held.
    TAttributes again(settings.Text());
    again.Normalize();
    check(again.Lines() == settings.Lines());

    readKeys(settings);
    checkAndDerive(settings);

    // The loader's own keys: a value replaces or appends, an empty value removes
    // the first line of that name (a repeated name keeps its later lines).
    const auto count = [&](const QString &name) {
        qsizetype n = 0;
        for (qsizetype i = 0; i < settings.Count(); ++i)
            n += settings[i].contains(u'=') && settings.Names(i).compare(name, Qt::CaseInsensitive) == 0;
        return n;
    };
    const qsizetype countries = count(QStringLiteral("Country"));
    settings.SetValues(QStringLiteral("Country"), QString());
    check(count(QStringLiteral("Country")) == qMax<qsizetype>(countries - 1, 0));
    settings.SetValues(QStringLiteral("login"), QStringLiteral(" typed user "));
    check(settings.Values(QStringLiteral("login")) == QStringLiteral(" typed user "));
    const qsizetype passwords = count(QStringLiteral("password"));
    settings.SetValues(QStringLiteral("password"), QString());
    check(count(QStringLiteral("password")) == qMax<qsizetype>(passwords - 1, 0));
    return 0;
}
