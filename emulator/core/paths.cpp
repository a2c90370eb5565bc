/*
 * Finds the device directory and runs one blocking question and answer over the control socket in
 * it. The exchange connects, sends a single line, then gathers bytes until a line end, a
 * disconnect or the time limit. Each call uses its own socket, which closes on return.
 */
#include "core/paths.h"

#include <QDir>
#include <QLocalSocket>
#include <QElapsedTimer>

namespace emu {

QString defaultDeviceDir()
{
    return QString::fromStdString(lan9500::device::deviceDirectory());
}

QString controlExchange(const QString& dir, const QString& line, int timeoutMs, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    QLocalSocket socket;
    socket.connectToServer(QDir(dir).filePath(QString::fromLatin1(kControlSocketName)));
    if (!socket.waitForConnected(timeoutMs))
        return fail(QStringLiteral("no emulator listens in %1 (%2)").arg(dir, socket.errorString()));
    QByteArray request = line.toUtf8();
    // A line end inside the text would end the request early, so it becomes a space.
    request.replace('\n', ' ');
    request.append('\n');
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return fail(QStringLiteral("could not send to the emulator: %1").arg(socket.errorString()));

    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains('\n')) {
        // The limit covers the whole answer, not each read; connecting and sending each had their
        // own timeoutMs before.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return fail(QStringLiteral("the emulator did not answer in time"));
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(left))) {
            answer += socket.readAll();
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            continue;
        }
        answer += socket.readAll();
    }
    const qsizetype end = answer.indexOf('\n');
    // An answer cut off by a disconnect before its line end still counts; only an empty one is a
    // failure.
    if (end < 0 && answer.isEmpty())
        return fail(QStringLiteral("the emulator closed the connection without an answer"));
    QString text = QString::fromUtf8(end < 0 ? answer : answer.left(end));
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

}  // namespace emu
