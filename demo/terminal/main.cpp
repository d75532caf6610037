// The demo terminal: shows the connection settings the loader handed over in
// "kelm_zorvan_connection_settings" and, when ZORVAN_DEMO_OUTPUT names a file,
// writes them there. Passwords are masked in both places.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// name=value lines; lines end in CR LF as the loader writes them.
QList<std::pair<QString, QString>> settingsLines(const QString &text)
{
    // Splits on CR LF and drops empty lines. Only the first "=" separates, so values may contain
    // "="; a line without one becomes a name with an empty value.
    QList<std::pair<QString, QString>> lines;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        QString value = eq < 0 ? QString() : line.mid(eq + 1);
        const QString name = eq < 0 ? line : line.left(eq);
        // Any name ending in "password" in any case, e.g. "Password" or "db_password", is masked.
        // An empty value stays empty, so a missing password still shows as missing.
        if (name.endsWith(QStringLiteral("password"), Qt::CaseInsensitive) && !value.isEmpty())
            value = QStringLiteral("********");
        lines.append({name, value});
    }
    return lines;
}

void writeOutput(const QString &path, const QList<std::pair<QString, QString>> &lines)
{
    // QSaveFile replaces the target only on commit, so readers never see half a file; if opening
    // fails, nothing is written. Lines end in LF here, not CR LF.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const auto &[name, value] : lines)
        file.write((name + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
    file.commit();
}

QWidget *settingsWindow(const QList<std::pair<QString, QString>> &lines)
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Zorvan Demo Terminal"));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(lines.isEmpty() ? QStringLiteral("The loader handed over no connection settings.")
                                                 : QStringLiteral("Connection settings received from the loader:")));
    // One row per settings line; cells cannot be edited.
    auto *table = new QTableWidget(int(lines.size()), 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < lines.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(lines[row].first));
        table->setItem(row, 1, new QTableWidgetItem(lines[row].second));
    }
    table->resizeColumnToContents(0);
    layout->addWidget(table);
    window->resize(720, 480);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // An unset variable reads as empty, giving no lines and the "no connection settings" label.
    const auto lines = settingsLines(qEnvironmentVariable("kelm_zorvan_connection_settings"));
    const QString output = qEnvironmentVariable("ZORVAN_DEMO_OUTPUT");
    if (!output.isEmpty())
        writeOutput(output, lines);
    // The window has no parent, so it is deleted here after the event loop ends.
    QWidget *window = settingsWindow(lines);
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}
