// Entry point: the main sequence.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "zorvan: settings loading is not wired yet\n";
    return 0;
}
