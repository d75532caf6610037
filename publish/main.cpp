// zorvan-publish: the publisher's tool. Makes signing keys and builds folders
// that any static web server can serve as an update. See --help.
#include "publish/PublishKeys.h"
#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

// Printed whole for --help and after every usage error.
const char *const kUsage =
    "Usage:\n"
    "  zorvan-publish keygen KEY\n"
    "      Writes a new Ed25519 private key to the file KEY (readable by you only;\n"
    "      an existing file is never overwritten) and prints its public key: the\n"
    "      line that goes into <update_keys><key value=\"...\"/></update_keys> of\n"
    "      client_loader_settings.xml.\n"
    "  zorvan-publish pubkey KEY\n"
    "      Prints the public key line of an existing private key.\n"
    "  zorvan-publish build SOURCE OUT [--sign KEY] [--gzip]\n"
    "      Makes the new folder OUT ready to serve as an update: the files of\n"
    "      SOURCE, OUT/index.xml with the size, time and SHA-256 of every file and\n"
    "      the time of publishing, and with --sign OUT/index.xml.sig, the signature\n"
    "      of the index. With --gzip a file that shrinks by at least 10 % is stored\n"
    "      compressed as NAME.gz (the loader unpacks it). OUT must not exist yet or\n"
    "      be empty. Upload the files first and index.xml with index.xml.sig last.\n"
    "  zorvan-publish --help\n";

// Status 2 marks a usage error, apart from status 1 for a command that threw in main.
int usageError(const QString &message)
{
    std::fprintf(stderr, "zorvan-publish: %s\n%s", qPrintable(message), kUsage);
    return 2;
}

void print(const QString &line)
{
    // Written as UTF-8 whatever the locale, one line per call.
    std::printf("%s\n", line.toUtf8().constData());
}

// One line of progress, rewritten in place.
void showProgress(qsizetype done, qsizetype total, const QString &name)
{
    // The final call from BuildUpdateFolder has an empty name and shows only the totals.
    const QString line = name.isEmpty() ? QStringLiteral("%1 of %2 files").arg(done).arg(total)
                                        : QStringLiteral("%1 of %2 files: %3").arg(done).arg(total).arg(name);
    // "\r" returns to the start of the line and "\033[K" clears it, so each call overwrites the
    // last one; text is cut to 200 characters. Only the final call, with an empty name, ends the
    // line with a newline.
    std::fprintf(stderr, "\r\033[K%s%s", line.left(200).toUtf8().constData(), name.isEmpty() ? "\n" : "");
    std::fflush(stderr);
}

int build(const QStringList &args)
{
    QStringList folders;
    TPublishOptions options;
    // Options and folders may come in any order. --sign takes the next argument as the key path
    // even when it starts with a dash.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--gzip")) {
            options.Gzip = true;
        } else if (args[i] == QStringLiteral("--sign")) {
            if (++i >= args.size())
                return usageError(QStringLiteral("--sign needs a key file"));
            options.KeyPath = args[i];
        } else if (args[i].startsWith(QLatin1Char('-'))) {
            return usageError(QStringLiteral("unknown option ") + args[i]);
        } else {
            folders << args[i];
        }
    }
    if (folders.size() != 2)
        return usageError(QStringLiteral("build takes SOURCE and OUT"));
    // Progress goes only to a terminal, since the carriage returns and escape codes would clutter
    // a redirected log.
    if (isatty(STDERR_FILENO))
        options.Progress = showProgress;
    const TPublishSummary summary = BuildUpdateFolder(folders[0], folders[1], options);
    // The summary goes to stdout, apart from the progress line on stderr.
    print(QStringLiteral("%1: %2 files (%3 compressed, %4 bytes), published %5%6")
              .arg(folders[1])
              .arg(summary.Files)
              .arg(summary.Compressed)
              .arg(summary.StoredBytes)
              .arg(summary.Published, options.KeyPath.isEmpty() ? QStringLiteral(", not signed")
                                                                 : QStringLiteral(", signed")));
    return 0;
}

int run(const QStringList &args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString &command = args[0];
    // Three spellings of help are accepted, all printing the usage to stdout with status 0.
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") || command == QStringLiteral("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QStringLiteral("keygen") || command == QStringLiteral("pubkey")) {
        if (args.size() != 2)
            return usageError(command + QStringLiteral(" takes one key file"));
        // For pubkey, the key returned by LoadPrivateKey lives until the end of the full
        // expression, so the pointer from get() stays valid while PublicKeyLine runs.
        print(command == QStringLiteral("keygen") ? GenerateKeyFile(args[1])
                                                  : PublicKeyLine(LoadPrivateKey(args[1]).get()));
        return 0;
    }
    if (command == QStringLiteral("build"))
        return build(args.mid(1));
    return usageError(QStringLiteral("unknown command ") + command);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Anything that derives from std::exception is printed with the tool's prefix and ends the run
    // with status 1.
    try {
        // mid(1) drops the program name.
        return run(app.arguments().mid(1));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorvan-publish: %s\n", e.what());
        return 1;
    }
}
