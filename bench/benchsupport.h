#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a peer program (cp, openssl, gpg, ...) to its end, its errors on ours;
// true when it ended normally with status 0.
inline bool runProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
