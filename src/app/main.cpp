#include "messageboxsink.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessaryn");
    QApplication::setApplicationDisplayName("Tessaryn");
    MessageBoxSink sink;
    ScopedMessageSink installed(&sink);

    QMainWindow window;
    window.setWindowTitle("Tessaryn");
    window.resize(500, 400);
    window.show();
    return app.exec();
}
