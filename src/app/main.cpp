#include "crypto/processhardening.h"
#include "files/posixfile.h"
#include "files/signalcleanup.h"
#include "mainwindow/mainwindow.h"
#include "widgets/applicationidentity.h"
#include "widgets/messageboxsink.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // The password and the keys live in this process: never in a core file.
    disableCoreDumps();
    // A file-size limit makes a write fail (and the command report it)
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal that ends the program first removes its half-written files.
    installSignalCleanup();
    QApplication app(argc, argv);
    setApplicationIdentity();
    MessageBoxSink sink;
    ScopedMessageSink installed(&sink);

    // The file names as given, bytes that are not UTF-8 included.
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << decodePath(argv[i]);
    MainWindow window(files);
    window.show();
    return app.exec();
}
