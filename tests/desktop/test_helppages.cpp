#include "desktop/fieldhelp.h"
#include "desktop/helpaddress.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

namespace {

// One row for each of the program's three help pages.
void addPageRows() {
    QTest::addColumn<QString>("name");
    QTest::newRow("help") << HelpPage::Help;
    QTest::newRow("contents") << HelpPage::Contents;
    QTest::newRow("index") << HelpPage::Index;
}

// The id attributes of a page. The patterns live outside the test class:
// moc drops every slot that follows a raw string literal in a class body.
QSet<QString> ids(const QString& html) {
    QSet<QString> out;
    static const QRegularExpression re(R"re(\bid="([^"]+)")re");
    for (auto it = re.globalMatch(html); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// The href attributes of a page.
QStringList links(const QString& html) {
    QStringList out;
    static const QRegularExpression re(R"re(href="([^"]+)")re");
    for (auto it = re.globalMatch(html); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

// The shipped help pages: every topic F1 can ask for is in the contents
// page, and every link between the pages leads somewhere.
class TestHelpPages : public QObject {
    Q_OBJECT
    QString m_help;

    QString page(const QString& name) {
        QFile f(m_help + "/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

private slots:
    void initTestCase() {
        m_help = qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/help";
        QVERIFY2(QDir(m_help).exists(), qPrintable(m_help));
    }

    void pagesExist_data() { addPageRows(); }
    void pagesExist() {
        QFETCH(QString, name);
        const QString html = page(name);
        QVERIFY2(html.contains("<title>Tessaryn Help"), qPrintable(name));
        // A URL built for the program folder points at this very file.
        const QString url = helpPageUrl(QFileInfo(m_help).absolutePath(), name);
        QVERIFY(QFile::exists(QUrl(url).toLocalFile()));
    }

    void everyF1TopicIsInTheContents_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("control");
        const QMap<QString, QStringList> controls = {
            {"Form1",
             {"PanelImage", "ListBoxJPG", "ListBoxXXX", "ButtonScanThread", "ButtonClear",
              "ButtonRemove", ""}},
            {"FormPassword", {"EditPassword", "EditPasswordConfirm", ""}},
            {"FormFileOptions",
             {"Scale", "PixelFormat", "ColorSpace", "Performance", "cbIncrementalDisplay",
              "cbProgressiveDisplay", "cbProgressiveEncoding", "cbProportional", "cbStretchToFit",
              "ButtonOK", "ButtonCancel", ""}},
            {"FormFileProperty",
             {"EditImageFileName", "EditImageWidth", "EditImageHeight", "EditImageSize", "ButtonOK",
              ""}},
            {"FileScanForm",
             {"DriveComboBox", "DirectoryListBox", "CheckBoxIncludeSubdirectory", "Memo",
              "RadioGroupFileExt", "ButtonClose", ""}},
        };
        for (auto it = controls.begin(); it != controls.end(); ++it)
            for (const QString& c : it.value())
                QTest::newRow(qPrintable(it.key() + "/" + (c.isEmpty() ? "other" : c)))
                    << it.key() << c;
    }
    void everyF1TopicIsInTheContents() {
        QFETCH(QString, dialog);
        QFETCH(QString, control);
        const FieldHelp help =
            fieldHelpFor(dialog, control.isEmpty() ? QStringList{} : QStringList{control});
        if (help.contentsPage())
            return; // the contents page itself
        QVERIFY(help.anchor.startsWith('#'));
        QVERIFY2(ids(page(HelpPage::Contents)).contains(help.anchor.mid(1)),
                 qPrintable(help.anchor));
    }

    void linksLeadSomewhere_data() { addPageRows(); }
    void linksLeadSomewhere() {
        QFETCH(QString, name);
        int count = 0;
        for (const QString& href : links(page(name))) {
            const QString file = href.section('#', 0, 0);
            const QString anchor = href.section('#', 1);
            const QString target = file.isEmpty() ? name : file;
            QVERIFY2(QFile::exists(m_help + "/" + target), qPrintable(href));
            if (!anchor.isEmpty())
                QVERIFY2(ids(page(target)).contains(anchor), qPrintable(href));
            ++count;
        }
        QVERIFY(count > 3);
    }
};

QTEST_MAIN(TestHelpPages)
#include "test_helppages.moc"
