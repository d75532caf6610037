// Registration answers: a live session takes a run of arbitrary answers (cut
// at NUL bytes; the first byte says whether the login dialog gave account
// types) through its answer processing, with the user's steps between them:
// validate every page, mark fields with the answer, send the next request.
#include "registration/RegistrationSession.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

// Requests are only written down: the answers come from the input.
class OfflineSession : public RegistrationSession {
public:
    QList<QByteArray> requests;

protected:
    void StartRequest(const QByteArray &RequestText) override { requests.append(RequestText); }
};

void checkEscaping(const QString &text)
{
    const QString escaped = JSONEscapeString(text);
    for (QChar c : escaped) {
        if (c.unicode() > 0x7F)
            std::abort();
    }
    if (!text.isValidUtf16())
        return; // lone surrogate halves do not survive any JSON reader
    const QByteArray literal = "[\"" + escaped.toLatin1() + "\"]";
    if (QJsonDocument::fromJson(literal).array().at(0).toString() != text)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    OfflineSession session;
    if (data[0] & 1)
        session.SetEntries({{QStringLiteral("Demo"), QStringLiteral("DEMO"), QStringLiteral("12")},
                            {QStringLiteral("Real"), QStringLiteral("REAL"), std::nullopt}});
    session.Start();
    const QList<QByteArray> answers = bytes.split('\0');
    for (qsizetype i = 0; i < answers.size() && i < 16; ++i) {
        const QByteArray &answer = answers.at(i);
        session.HandleAnswer(answer);
        TFields &fields = session.Fields();
        for (qsizetype p = 0; p < fields.PageCount(); ++p)
            fields.Page(p)->LocalValidateFields(QStringLiteral("accept"));
        fields.MarkFields(QString::fromUtf8(answer));
        const QString params = fields.GetParams();
        if (params.endsWith(u',') || params.startsWith(u','))
            std::abort();
        checkEscaping(QString::fromUtf8(answer));
        if (data[0] & 2)
            session.SelectAccountType(int(i) - 1);
        session.SendRequest();
    }
    return 0;
}
