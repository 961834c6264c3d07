#include "messageboxsink.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessaryn");
    QApplication::setApplicationDisplayName("Tessaryn");
    MessageBoxSink sink;
    ScopedMessageSink installed(&sink);

    TForm1 window(QApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
