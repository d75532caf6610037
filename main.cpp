// Entry point: the main sequence. Until the login dialog exists it loads the
// settings files from the current directory and prints what it read.
#include "loader/LoaderSettings.h"
#include "localization/Unit_Language.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString joinNameValues(const QList<TNameValue> &list)
{
    QStringList items;
    for (const TNameValue &item : list)
        items << item.Name + QStringLiteral(" (") + item.Value + u')';
    return items.join(QStringLiteral(", "));
}

void printSettings(QTextStream &out)
{
    out << "title:            " << ClientTitle() << '\n'
        << "resource folder:  " << ResourceFolder << '\n'
        << "language code:    " << CurrentLanguageCode << '\n'
        << "languages:        " << joinNameValues(LanguageList()) << '\n'
        << "account types:    " << joinNameValues(AccountTypes()) << '\n'
        << "servers:          " << ConfigurationServers().join(QStringLiteral(", ")) << '\n'
        << "skins:            " << joinNameValues(SkinList()) << '\n'
        << "skin:             " << StartSkin() << '\n'
        << "application:      " << ApplicationPath() << '\n'
        << "update url key:   " << UpdateUrlKey() << '\n'
        << "application icon: " << ApplicationIcon() << '\n'
        << "last login:       " << UserSettings->ReadAttribute(QStringLiteral("last_login")) << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        LoadSettings();
        printSettings(out);
    } catch (const Exception &e) {
        QTextStream(stderr) << "zorvan: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
