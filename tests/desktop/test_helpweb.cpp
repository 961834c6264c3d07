/*
 * Tests how the program builds help-page and mail addresses and hands them to the desktop, using
 * fake desktop tools. initTestCase writes shell scripts called xdg-settings and xdg-mime into a
 * private bin folder that it puts first on PATH. They log each query to queries.log and answer
 * from answer-* files, which init clears before every slot and row, so each row sets its own
 * answers through answer(). Fake browsers and their .desktop entries write the arguments they were
 * started with to <name>.args, and readArgs splits that file back into a list. ScopedDesktopOpener
 * swaps the desktop's opener for a lambda, so a row can see whether the desktop was asked and
 * decide what it answers.
 */
#include "desktop/desktopservices.h"
#include "desktop/helpaddress.h"
#include "desktop/helpmail.h"
#include "messagerecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// A failing QVERIFY here returns only from this helper: the test is marked failed, but the caller
// carries on.
void writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Arguments recorded by a fake program: NUL-separated, one file per run.
QStringList readArgs(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    // Each argument is written followed by a NUL, so the last NUL is dropped before splitting;
    // "a\0b\0" gives {"a", "b"} and not a trailing empty argument. A missing file gives an empty
    // list.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList out;
    for (const QByteArray& a : data.split('\0'))
        out << QString::fromUtf8(a);
    return out;
}

} // namespace

class TestHelpWeb : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Restored in cleanupTestCase, because initTestCase and mailHandedOver replace PATH.
    QByteArray m_savedPath;
    QString m_bin;
    // The applications folder under XDG_DATA_HOME, where the desktop entries written here are
    // looked up.
    QString m_apps;

    // A fake browser that records its arguments in <dir>/<name>.args.
    void makeBrowser(const QString& name, const QString& exec) {
        // The script writes to .args.tmp and then renames it, so <name>.args appears only once it
        // is complete; browserLookupOrder polls for that file and could otherwise read
        // half-written arguments.
        writeFile(m_bin + "/" + name,
                  "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_DIR/" + name.toUtf8() +
                      ".args.tmp\"\nmv \"$FAKE_DIR/" + name.toUtf8() + ".args.tmp\" \"$FAKE_DIR/" +
                      name.toUtf8() + ".args\"\n",
                  true);
        // The Exec value is written as given, so each browser can try a different field code or
        // quoting form.
        writeFile(m_apps + "/" + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                      "\nExec=" + exec.toUtf8() + "\n");
    }
    // Only plain files at the top level are removed: the bin, data and mailbin folders and the
    // files in them stay, while logs, answers and .args files from the last row go.
    void clearState() {
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
    }
    // What the fake tools answer: empty means they fail.
    void answer(const QString& what, const QString& desktopId) {
        // The xdg-mime fake picks its answer file from its third argument with "/" turned into
        // "_", so "text/html" reads answer-text_html. An empty desktopId writes no file, and the
        // fake then exits non-zero.
        if (!desktopId.isEmpty())
            writeFile(m_dir.filePath("answer-" + what), desktopId.toUtf8() + "\n");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_savedPath = qgetenv("PATH");
        m_bin = m_dir.filePath("bin");
        m_apps = m_dir.filePath("data/applications");
        QVERIFY(QDir().mkpath(m_bin));
        QVERIFY(QDir().mkpath(m_apps));
        QVERIFY(QDir().mkpath(m_dir.filePath("empty")));
        qputenv("FAKE_DIR", m_dir.path().toUtf8());
        // Entries are searched only under XDG_DATA_HOME and XDG_DATA_DIRS. The data-dirs folder is
        // never created here, so only entries written by this test can be found.
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.filePath("nothing").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        // Fake desktop tools: they log each query and answer from files.
        writeFile(m_bin + "/xdg-settings",
                  "#!/bin/sh\necho \"settings $*\" >> \"$FAKE_DIR/queries.log\"\n"
                  "f=\"$FAKE_DIR/answer-settings\"\n[ -f \"$f\" ] || exit 1\ncat \"$f\"\n",
                  true);
        // In "query default <type>" the type is $3. This fake exits 2 when it has no answer, while
        // the settings fake exits 1.
        writeFile(m_bin + "/xdg-mime",
                  "#!/bin/sh\necho \"mime $*\" >> \"$FAKE_DIR/queries.log\"\n"
                  "f=\"$FAKE_DIR/answer-$(echo \"$3\" | tr / _)\"\n[ -f \"$f\" ] || exit 2\n"
                  "cat \"$f\"\n",
                  true);
        // The four Exec forms differ: A puts a switch before %u, B quotes the program and uses %U,
        // C has no field code, and D uses %f.
        makeBrowser("browserA", m_bin + "/browserA --new-window %u");
        makeBrowser("browserB", "\"" + m_bin + "/browserB\" %U");
        makeBrowser("browserC", m_bin + "/browserC");
        makeBrowser("browserD", m_bin + "/browserD --html %f");
        // This entry exists, but its program does not; the "browser cannot start" row relies on
        // it.
        writeFile(m_apps + "/broken.desktop", "[Desktop Entry]\nType=Application\nExec=" +
                                                  m_bin.toUtf8() + "/no-such-browser %u\n");
        // PATH is set last, with m_bin first so the fakes win over real tools. /usr/bin and /bin
        // stay because the scripts need sh, cat, mv and tr.
        qputenv("PATH", m_bin.toUtf8() + ":/usr/bin:/bin");
    }
    void cleanupTestCase() { qputenv("PATH", m_savedPath); }
    // Runs before each data row too, so answers and logs never carry over between rows.
    void init() { clearState(); }

    // Each reserved character in the folder is percent-encoded: blank as %20, '#' as %23, '%' as
    // %25 and '?' as %3F. A literal "a%20b" becomes "a%2520b" and is not read as a blank. A
    // trailing slash is dropped, "/" gives "/help/…", and non-ASCII letters stay as they are in
    // the string.
    void helpAddresses_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/usr/lib/tessaryn"
                               << "index.html"
                               << "file:///usr/lib/tessaryn/help/index.html";
        QTest::newRow("blanks") << "/home/ann/My Programs/Tess aryn"
                                << "contents.html"
                                << "file:///home/ann/My%20Programs/Tess%20aryn/help/contents.html";
        QTest::newRow("hash") << "/opt/C#/tessaryn"
                              << "help.html"
                              << "file:///opt/C%23/tessaryn/help/help.html";
        QTest::newRow("percent") << "/opt/100% sure"
                                 << "help.html"
                                 << "file:///opt/100%25%20sure/help/help.html";
        QTest::newRow("percent looking like a blank") << "/opt/a%20b"
                                                      << "help.html"
                                                      << "file:///opt/a%2520b/help/help.html";
        QTest::newRow("question mark") << "/opt/why?"
                                       << "index.html"
                                       << "file:///opt/why%3F/help/index.html";
        QTest::newRow("trailing slash") << "/opt/tess/"
                                        << "index.html"
                                        << "file:///opt/tess/help/index.html";
        QTest::newRow("root") << "/"
                              << "index.html"
                              << "file:///help/index.html";
        QTest::newRow("non-ascii kept") << "/home/zoë/Bilder"
                                        << "index.html"
                                        << "file:///home/zoë/Bilder/help/index.html";
    }
    void helpAddresses() {
        QFETCH(QString, folder);
        QFETCH(QString, page);
        QFETCH(QString, expected);
        const QString url = helpPageUrl(folder, page);
        // After the exact string, the address is decoded back to a path. The rebuild chops a
        // trailing slash except on "/" and adds no separator after "/", so "/opt/tess/" expects
        // "/opt/tess/help/index.html".
        QCOMPARE(url, expected);
        // The address names the real file.
        QCOMPARE(QUrl(url).toLocalFile(),
                 QString(folder.endsWith('/') && folder.size() > 1 ? folder.chopped(1) : folder)
                         .append(folder == "/" ? "" : "/") +
                     "help/" + page);
    }

    // The anchor comes with its '#' and is appended unchanged after contents.html, even one the
    // page does not define. The folder is encoded as for help pages, so "my #1" becomes
    // "my%20%231".
    void fieldHelp_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list") << "/opt/tess"
                              << "#Form1ListBoxJPG"
                              << "file:///opt/tess/help/contents.html#Form1ListBoxJPG";
        QTest::newRow("blank and hash in folder")
            << "/opt/my #1"
            << "#FormPasswordPassword"
            << "file:///opt/my%20%231/help/contents.html#FormPasswordPassword";
        QTest::newRow("unknown anchor still appended")
            << "/opt/tess"
            << "#NoSuchPlace"
            << "file:///opt/tess/help/contents.html#NoSuchPlace";
    }
    void fieldHelp() {
        QFETCH(QString, folder);
        QFETCH(QString, anchor);
        QFETCH(QString, expected);
        const QString url = fieldHelpUrl(folder, anchor);
        QCOMPARE(url, expected);
        QCOMPARE("#" + QUrl(url).fragment(), anchor);
        // These folders have no trailing slash, so plain concatenation gives the expected path.
        QCOMPARE(QUrl(url).toLocalFile(), folder + "/help/contents.html");
    }

    void helpMail_data() {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contactAfter");
        QTest::newRow("named contact")
            << "Support Desk"
            << "Tessaryn"
            << "RE: Tessaryn"
            << "Dear Support Desk\r\n\r\nI need some information on the following:"
            << "Support Desk";
        // Without a name, the address itself is used for the greeting and is written back into
        // contact.
        QTest::newRow("empty contact falls back to the address")
            << ""
            << "Tessaryn"
            << "RE: Tessaryn"
            << "Dear help@example.com\r\n\r\nI need some information on the following:"
            << "help@example.com";
        // With no product name the subject falls back to a fixed text, which keeps its trailing
        // blank.
        QTest::newRow("empty product name")
            << "Desk"
            << ""
            << "RE: Your Shareware Program "
            << "Dear Desk\r\n\r\nI need some information on the following:"
            << "Desk";
    }
    void helpMail() {
        QFETCH(QString, contact);
        QFETCH(QString, product);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, contactAfter);
        // contact is passed by reference and may be changed; the body uses CRLF line ends.
        const MailMessage m = composeHelpMail(contact, "help@example.com", product);
        QCOMPARE(m.to, QString("help@example.com"));
        QCOMPARE(m.subject, subject);
        QCOMPARE(m.body, body);
        QCOMPARE(contact, contactAfter);
        // A second mail keeps the name chosen by the first.
        QCOMPARE(composeHelpMail(contact, "other@example.com", product).body, body);
    }

    void mailForms() {
        QString contact;
        const MailMessage m = composeHelpMail(contact, "help@example.com", "Tessaryn");
        // The subject and body go as option pairs, with the recipient last.
        QCOMPARE(xdgEmailArguments(m),
                 (QStringList{"--subject", "RE: Tessaryn", "--body", m.body, "help@example.com"}));
        // An empty mail passes no empty options (xdg-email refuses them).
        QCOMPARE(xdgEmailArguments(MailMessage{}), QStringList{});
        // The recipient becomes the URL path, and the subject and body become query items.
        const QUrl url = mailtoUrl(m);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QString("mailto"));
        QCOMPARE(url.path(), QString("help@example.com"));
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue("subject", QUrl::FullyDecoded), m.subject);
        QCOMPARE(q.queryItemValue("body", QUrl::FullyDecoded), m.body);
        // Characters that would end a part are encoded.
        const QUrl tricky = mailtoUrl({"a@example.com", "x&body=evil", "1+1 = 2?"});
        QCOMPARE(QUrlQuery(tricky).queryItemValue("subject", QUrl::FullyDecoded),
                 QString("x&body=evil"));
        QCOMPARE(QUrlQuery(tricky).queryItemValue("body", QUrl::FullyDecoded), QString("1+1 = 2?"));
        // An empty message gives a bare "mailto:" with no query.
        QCOMPARE(mailtoUrl(MailMessage{}).toString(), QString("mailto:"));
    }

    // Rules expected from parseExecLine: field codes, including %i, %c, %k and %d, are dropped,
    // and "%%" becomes '%'. Double quotes group words, and inside them a backslash escapes '"' and
    // '\'. '$' stays literal, with no shell expansion. An unterminated quote or an empty line
    // gives no program and no arguments.
    void execLines_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("field code dropped") << "firefox %u"
                                            << "firefox" << QStringList{};
        QTest::newRow("switches kept") << "chromium --incognito %U"
                                       << "chromium" << QStringList{"--incognito"};
        QTest::newRow("quoted program with blank") << "\"/opt/My Browser/run\" --x %u"
                                                   << "/opt/My Browser/run" << QStringList{"--x"};
        // The C++ literal gives the Exec text sh "a\"b" "c\\d" "$HOME", which yields the arguments
        // a"b, c\d and $HOME.
        QTest::newRow("escapes in quotes") << "sh \"a\\\"b\" \"c\\\\d\" \"$HOME\""
                                           << "sh" << QStringList{"a\"b", "c\\d", "$HOME"};
        QTest::newRow("percent kept") << "tool --ratio=50%% %f"
                                      << "tool" << QStringList{"--ratio=50%"};
        QTest::newRow("deprecated codes") << "old %i %c %k -x %d"
                                          << "old" << QStringList{"-x"};
        QTest::newRow("unterminated quote") << "\"broken %u"
                                            << "" << QStringList{};
        QTest::newRow("empty") << ""
                               << "" << QStringList{};
    }
    void execLines() {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const DesktopServices::Command cmd = DesktopServices::parseExecLine(exec);
        QCOMPARE(cmd.program, program);
        QCOMPARE(cmd.arguments, args);
    }

    // Only Exec inside [Desktop Entry] counts: the one in the earlier action group and the
    // commented line are skipped. desktopEntryExec turns "\s" into a blank and "\\" into '\', and
    // leaves %u for parseExecLine.
    void desktopEntry() {
        writeFile(m_apps + "/esc.desktop", "[Desktop Action new]\nExec=wrong\n"
                                           "[Desktop Entry]\nName=E\n# Exec=comment\n"
                                           "Exec=prog\\sone two\\\\three %u\n");
        QCOMPARE(
            DesktopServices::desktopEntryExec(DesktopServices::findDesktopEntry("esc.desktop")),
            QString("prog one two\\three %u"));
        // "vendor-app.desktop" may live in a vendor folder.
        QVERIFY(QDir().mkpath(m_apps + "/vendor"));
        // The id "vendor-app.desktop" has to resolve to vendor/app.desktop, with the dash standing
        // for the subfolder.
        writeFile(m_apps + "/vendor/app.desktop", "[Desktop Entry]\nExec=vendorapp %U\n");
        QCOMPARE(DesktopServices::desktopEntryCommand("vendor-app.desktop").program,
                 QString("vendorapp"));
        // An id with a path part gives nothing, even though it would reach a real file.
        QVERIFY(DesktopServices::findDesktopEntry("../applications/esc.desktop").isEmpty());
        QVERIFY(DesktopServices::findDesktopEntry("missing.desktop").isEmpty());
    }

    // Lookup order: the default-web-browser setting, then the default handler for http, https and
    // text/html. The first answer that names an existing entry stops the queries, as each row's
    // query list shows.
    void browserLookupOrder_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("https");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("browser"); // empty: the desktop opens it
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QStringList>("leadingArgs");
        QTest::addColumn<bool>("desktopOpens");
        const QString s = "settings get default-web-browser";
        const QString qhttp = "mime query default x-scheme-handler/http";
        const QString qhttps = "mime query default x-scheme-handler/https";
        const QString qhtml = "mime query default text/html";
        QTest::newRow("default browser setting first")
            << "browserA.desktop"
            << "browserB.desktop"
            << "browserC.desktop"
            << "browserD.desktop"
            << "browserA" << QStringList{s} << QStringList{"--new-window"} << true;
        QTest::newRow("http handler second")
            << ""
            << "browserB.desktop"
            << "browserC.desktop"
            << "browserD.desktop"
            << "browserB" << QStringList{s, qhttp} << QStringList{} << true;
        // gone.desktop has no entry, so lookup goes on to the http handler.
        QTest::newRow("setting names a missing entry")
            << "gone.desktop"
            << "browserB.desktop"
            << ""
            << ""
            << "browserB" << QStringList{s, qhttp} << QStringList{} << true;
        QTest::newRow("https handler third")
            << ""
            << ""
            << "browserC.desktop"
            << "browserD.desktop"
            << "browserC" << QStringList{s, qhttp, qhttps} << QStringList{} << true;
        QTest::newRow("html document program last")
            << ""
            << ""
            << ""
            << "browserD.desktop"
            << "browserD" << QStringList{s, qhttp, qhttps, qhtml} << QStringList{"--html"} << true;
        QTest::newRow("no browser at all")
            << ""
            << ""
            << ""
            << ""
            << "" << QStringList{s, qhttp, qhttps, qhtml} << QStringList{} << true;
        // broken.desktop exists, so lookup stops after the first query. Its program cannot start,
        // so the address goes to the desktop opener instead.
        QTest::newRow("browser cannot start") << "broken.desktop"
                                              << ""
                                              << ""
                                              << ""
                                              << "" << QStringList{s} << QStringList{} << true;
        // Here openUrl must fail: no browser was found and the desktop opener refuses.
        QTest::newRow("no browser, desktop cannot open it either")
            << ""
            << ""
            << ""
            << ""
            << "" << QStringList{s, qhttp, qhttps, qhtml} << QStringList{} << false;
    }
    void browserLookupOrder() {
        QFETCH(QString, settings);
        QFETCH(QString, http);
        QFETCH(QString, https);
        QFETCH(QString, html);
        QFETCH(QString, browser);
        QFETCH(QStringList, queries);
        QFETCH(QStringList, leadingArgs);
        QFETCH(bool, desktopOpens);
        answer("settings", settings);
        answer("x-scheme-handler_http", http);
        answer("x-scheme-handler_https", https);
        answer("text_html", html);

        QList<QUrl> desktop;
        // The lambda records each address handed to the desktop and returns the row's answer as
        // the opener's result.
        DesktopServices::ScopedDesktopOpener opener([&](const QUrl& u) {
            desktop << u;
            return desktopOpens;
        });
        // An address that a shell would split and run is one argument here.
        const QString url = "file:///opt/my%20tess/help/contents.html#Form1;touch $FAKE_DIR/pwned";
        // True when a browser was chosen or the desktop accepted the address.
        QCOMPARE(DesktopServices::openUrl(url), !browser.isEmpty() || desktopOpens);

        QFile log(m_dir.filePath("queries.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log proves which tools were asked and in what order; a query after the one that
        // answered would show up as an extra line.
        QCOMPARE(QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts), queries);
        if (browser.isEmpty()) {
            QCOMPARE(desktop.size(), 1);
            // The raw string contains a blank, so it is parsed in tolerant mode for the
            // comparison.
            QCOMPARE(desktop.first(), QUrl(url, QUrl::TolerantMode));
        } else {
            const QString argsFile = m_dir.filePath(browser + ".args");
            // The browser is a separate process; its .args file appears only after the rename, and
            // the test waits up to 20 seconds for it.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 20000);
            // The switches from Exec come first, then the address as one final argument,
            // unchanged.
            QCOMPARE(readArgs(argsFile), QStringList(leadingArgs) << url);
            QVERIFY(desktop.isEmpty());
        }
        // The file would exist only if the address had been split at ';' and the touch command
        // run.
        QVERIFY(!QFile::exists(m_dir.filePath("pwned")));
    }

    // The desktop's opener can start and then find nothing to show a page
    // with; only its exit status says so, and then the user is told where
    // the page is.
    void desktopOpenerFindingNothingIsReported_data() {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("page shown") << 0;
        // A non-zero exit from the opener is the only sign that nothing could show the page.
        QTest::newRow("nothing to show it with") << 3;
    }
    void desktopOpenerFindingNothingIsReported() {
        QFETCH(int, exitCode);
        // With no ScopedDesktopOpener in place, the desktop path runs whatever xdg-open PATH
        // finds, which is this script in m_bin.
        const QString opener = m_bin + "/xdg-open";
        writeFile(opener,
                  "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_DIR/open.args\"\nexit " +
                      QByteArray::number(exitCode) + "\n",
                  true);
        MessageRecorder recorder;
        const QString url = "file:///opt/tess/help/contents.html#Form1";
        // No browser is known here, so the address goes to the desktop.
        QVERIFY(DesktopServices::openUrl(url));
        // openUrl returns before the opener has exited, so the test waits until the application
        // has no QProcess children left, and only then reads the result.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess*>().isEmpty(), 20000);
        // Removed so that later slots do not find this opener on PATH.
        QFile::remove(opener);
        QCOMPARE(readArgs(m_dir.filePath("open.args")), QStringList{url});
        // The message names the decoded local path without its fragment.
        QCOMPARE(recorder.texts(),
                 exitCode == 0 ? QStringList{}
                               : QStringList{"ERROR: No web browser could be started to show the "
                                             "help page /opt/tess/help/contents.html"});
    }

    // For file addresses the message says "the help page" followed by the decoded local path, with
    // the fragment dropped. Other addresses are named as given.
    void unopenedAddressNamesWhatToOpen_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("help page")
            << "file:///opt/my%20tess/help/index.html"
            << "ERROR: No web browser could be started to show the help page "
               "/opt/my tess/help/index.html";
        QTest::newRow("field help: the page's file")
            << "file:///opt/tess/help/contents.html#Form1ListBoxJPG"
            << "ERROR: No web browser could be started to show the help page "
               "/opt/tess/help/contents.html";
        QTest::newRow("web address") << "https://www.example.com/help"
                                     << "ERROR: No web browser could be started to show "
                                        "https://www.example.com/help";
    }
    void unopenedAddressNamesWhatToOpen() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QCOMPARE(DesktopServices::unopenedAddressMessage(url), message);
    }

    void defaultBrowserAndExecutable() {
        answer("text_html", "browserD.desktop");
        // .html maps through the text/html answer to browserD's entry, whose Exec program is
        // reported. An unknown extension returns the text "ERROR_FILE_NOT_FOUND", not an empty
        // string.
        QCOMPARE(DesktopServices::executableFor("help.html"), m_bin + "/browserD");
        QCOMPARE(DesktopServices::executableFor("notes.unknownext"),
                 QString("ERROR_FILE_NOT_FOUND"));
        // Only text/html has an answer after init, so the default browser also comes out as
        // browserD.
        QCOMPARE(DesktopServices::defaultBrowser().program, m_bin + "/browserD");
        QVERIFY(!DesktopServices::currentDirectory().isEmpty());
        QCOMPARE(DesktopServices::currentDirectory(), QDir::currentPath());
    }

    void mailHandedOver_data() {
        QTest::addColumn<bool>("haveXdgEmail");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("desktopAccepts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("desktopAsked");
        // When xdg-email exists, its exit status alone decides the result, and the desktop is
        // never asked. Only when xdg-email is missing is the mailto address given to the desktop
        // opener.
        QTest::newRow("mail program takes it") << true << 0 << true << true << false;
        QTest::newRow("mail program fails") << true << 3 << true << false << false;
        QTest::newRow("no xdg-email, desktop opens mailto") << false << 0 << true << true << true;
        QTest::newRow("no xdg-email, desktop refuses") << false << 0 << false << false << true;
    }
    void mailHandedOver() {
        QFETCH(bool, haveXdgEmail);
        QFETCH(int, exitCode);
        QFETCH(bool, desktopAccepts);
        QFETCH(bool, ok);
        QFETCH(bool, desktopAsked);
        const QString mailBin = m_dir.filePath("mailbin");
        QVERIFY(QDir().mkpath(mailBin));
        // clearState leaves subfolders alone, so a script left by an earlier row is removed here.
        QFile::remove(mailBin + "/xdg-email");
        if (haveXdgEmail)
            writeFile(mailBin + "/xdg-email",
                      "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_DIR/mail.args\"\nexit " +
                          QByteArray::number(exitCode) + "\n",
                      true);
        // Only the fake (or nothing) can be found.
        qputenv("PATH", mailBin.toUtf8());

        MessageRecorder recorder;
        QList<QUrl> desktop;
        DesktopServices::ScopedDesktopOpener opener([&](const QUrl& u) {
            desktop << u;
            return desktopAccepts;
        });
        QString contact;
        const MailMessage m = composeHelpMail(contact, "help@example.com", "Tessaryn");
        MailSender sender;
        // send works asynchronously; the test waits up to 20 seconds for exactly one finished
        // signal.
        QSignalSpy done(&sender, &MailSender::finished);
        sender.send(m);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        // PATH is restored before the checks, because a failing QCOMPARE returns from the slot and
        // would otherwise leave PATH pointing at mailBin for the slots that follow.
        qputenv("PATH", m_bin.toUtf8() + ":/usr/bin:/bin");

        // The first argument of finished is the success flag.
        QCOMPARE(done.first().first().toBool(), ok);
        QCOMPARE(recorder.texts(), ok ? QStringList{} : QStringList{"Error sending mail"});
        if (!ok)
            QCOMPARE(recorder.entries().first().kind, MessageRecorder::Kind::Error);
        QCOMPARE(desktop.size(), desktopAsked ? 1 : 0);
        if (desktopAsked)
            QCOMPARE(desktop.first(), mailtoUrl(m));
        // The script's recorded arguments must match xdgEmailArguments(m) exactly.
        if (haveXdgEmail)
            QCOMPARE(readArgs(m_dir.filePath("mail.args")), xdgEmailArguments(m));
    }
};

QTEST_MAIN(TestHelpWeb)
#include "test_helpweb.moc"
