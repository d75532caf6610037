/*
 * Replaces each {n} with the n-th argument, index by index, then turns doubled braces into single
 * ones; a {{n}} is skipped, so the last pass leaves literal {n}.
 */
#include "FormatPlaceholders.h"

QString FormatPlaceholders(const QString &templateText, const QStringList &arguments)
{
    QString result = templateText;
    for (qsizetype n = 0; n < arguments.size(); ++n) {
        const QString token = u'{' + QString::number(n) + u'}';
        qsizetype p = result.indexOf(token);
        while (p >= 0) {
            const qsizetype e = p + token.size(); // first character after the token
            // Example: in "{{0}}" the token has "{" before it and "}" after it, so it stays and
            // the scan goes on past it.
            const bool doubled = p > 0 && result[p - 1] == u'{' && e < result.size() && result[e] == u'}';
            qsizetype next;
            if (doubled) {
                next = e;
            } else {
                result.replace(p, token.size(), arguments[n]);
                next = p + arguments[n].size(); // an inserted argument is never scanned again
            }
            p = result.indexOf(token, next);
        }
    }
    result.replace(QStringLiteral("{{"), QStringLiteral("{"));
    result.replace(QStringLiteral("}}"), QStringLiteral("}"));
    return result;
}
