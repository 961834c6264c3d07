#include "messageboxsink.h"
#include "processhardening.h"
#include "tform1.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // The password and the keys live in this process: never in a core file.
    disableCoreDumps();
    // A file-size limit makes a write fail (and the command report it)
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The application name also titles the message boxes. No display name
    // is set: the window system would append it to every other caption.
    QApplication::setApplicationName("Tessaryn");
    MessageBoxSink sink;
    ScopedMessageSink installed(&sink);

    TForm1 window(QApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
