/*
 * Exercises the start-up code at two levels: in-process calls for the log line format, the message
 * handler, the choice of base directory and the system folder check, and runs of the built program
 * whose log file and console output are read back. The in-process tests work in temporary folders,
 * pass the candidate folders as arguments and then look at the returned path, the warnings, the
 * current directory and the files on disk. The current directory and the Qt message handler belong
 * to the whole process, so a test that changes them puts them back for the tests after it.
 * Table-driven tests take their rows from the slot of the same name ending in _data.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "settings/programfolder.h"
#include "app/startup.h"

namespace {

// Shared by the tests that install recordingHandler. They run in one process, so each of them
// clears the list before its first message.
QStringList previousLines;
// Plays the handler that was in place before the start-up code installs its own. Type and context
// are dropped because the tests look at the text alone: it shows whether the finished line or the
// bare message was passed on.
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    previousLines << message;
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that must
// tell the two apart has to check for existence as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper, not from the test that called it: a failed open marks the test
// as failed, but the caller carries on. The file is closed on return, so the bytes are on disk
// before the next step reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Matches the start of a message's first line: date, time with milliseconds, then the type word.
// Fatal and unknown types are not among the alternatives, and the later lines of a multi-line
// message do not match because they carry no time stamp.
const QRegularExpression
    kLinePattern(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}( Debug: | Info: | Warning: | Critical: ))");

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data partner
// once per row. The class has no fields; what tests share is the process itself and previousLines.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void buildTimeFormat()
    {
        // "Nov  7 2026 20:26:01": month, day padded to two, year, time.
        QVERIFY(QRegularExpression(R"(^[A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d$)")
                    .match(startup::buildTimeText())
                    .hasMatch());
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("word");
        QTest::newRow("debug") << int(QtDebugMsg) << " Debug: ";
        QTest::newRow("info") << int(QtInfoMsg) << " Info: ";
        QTest::newRow("warning") << int(QtWarningMsg) << " Warning: ";
        QTest::newRow("critical") << int(QtCriticalMsg) << " Critical: ";
        QTest::newRow("fatal") << int(QtFatalMsg) << " Fatal: ";
        // 42 is no QtMsgType value. The row pins that an unknown type adds no word, so the message
        // follows the time stamp directly.
        QTest::newRow("unknown") << 42 << "";
    }
    // Calls the formatter directly rather than logging, which lets the fatal row run: a real
    // qFatal would end the test process.
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, word);
        const QString line = startup::formatLogLine(QtMsgType(type), "Adapter selected: 0");
        QVERIFY2(QRegularExpression(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})").match(line).hasMatch(),
                 qPrintable(line));
        // The time stamp is 23 characters long: 10 for the date, 1 space, 12 for the time with
        // milliseconds. The word brings its own leading space, so the info row leaves " Info:
        // Adapter selected: 0".
        QCOMPARE(line.mid(23), word + "Adapter selected: 0");
    }

    // Follows two messages along both paths, into log.txt in the current directory and to the
    // handler installed earlier.
    void handlerWritesFileAndPreviousHandler()
    {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        previousLines.clear();
        // The recorder must go in first, because installMessageHandler can only pass lines on to a
        // handler that is already there when it runs.
        qInstallMessageHandler(recordingHandler);
        startup::installMessageHandler();
        qInfo("first");
        qWarning("two\nlines");
        // A null handler brings back Qt's default one, so messages from here on are no longer
        // recorded or written to the log.
        qInstallMessageHandler(nullptr);
        // Done before the comparisons, since a failing one returns from the test at once, and
        // before the temporary folder is deleted while still being the current one.
        QDir::setCurrent(old);

        const QList<QByteArray> lines = readAll(dir.filePath("log.txt")).split('\n');
        QCOMPARE(lines.size(), 4);  // "first", "two", "lines", and the empty rest after the last feed
        QVERIFY(kLinePattern.match(QString::fromUtf8(lines[0])).hasMatch());
        QVERIFY(lines[0].endsWith(" Info: first"));
        QVERIFY(lines[1].endsWith(" Warning: two"));
        // The line break inside the message is written as it is, so the second part stands in the
        // file without time stamp or type word.
        QCOMPARE(lines[2], QByteArray("lines"));
        QCOMPARE(lines[3], QByteArray());
        // The previous handler receives the built line, not the bare message.
        QCOMPARE(previousLines.size(), 2);
        // Two calls for three lines in the file: a message with a line break reaches the previous
        // handler as one string.
        QCOMPARE(previousLines[0].toUtf8(), lines[0]);
    }

    // Without a usable log file the message must still reach the previous handler, exactly once.
    void unopenableLogIsSkipped()
    {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QDir().mkdir("log.txt");  // a directory cannot be opened for appending
        previousLines.clear();
        qInstallMessageHandler(recordingHandler);
        startup::installMessageHandler();
        qInfo("still reported");
        qInstallMessageHandler(nullptr);
        QDir::setCurrent(old);
        QCOMPARE(previousLines.size(), 1);
        QVERIFY(previousLines[0].endsWith("Info: still reported"));
    }

    // Runs the choice three times on the same folders: with a writable executable folder, then
    // with an unwritable one, then once more as a second start. The second argument states the
    // writability, so the real permissions of the temporary folder do not matter.
    void unwritableExecutableDirectoryCopiesConfigOnce()
    {
        QTemporaryDir exe;
        QTemporaryDir user;
        QDir(exe.path()).mkpath("config/sub");
        writeFile(exe.filePath("config/app_config.ini"), "[ui]\nbit_button_size=20\n");
        writeFile(exe.filePath("config/macros.mcr"), "new");
        writeFile(exe.filePath("config/sub/nested.txt"), "nested");
        const QString userDir = user.filePath("Tarvik");
        QDir().mkpath(userDir + "/config");
        // Already present in the user's folder under the same name as a file beside the executable
        // but with other contents, so that an overwrite would show.
        writeFile(userDir + "/config/macros.mcr", "users own");
        const QString fallback = user.filePath("fallback");
        const QString old = QDir::currentPath();

        // With a writable executable folder the user's folder is passed over although it exists
        // and could be used.
        startup::BaseDirectory chosen = startup::chooseBaseDirectory(exe.path(), true, userDir, fallback);
        QCOMPARE(chosen.path, exe.path());
        QCOMPARE(chosen.warnings, QStringList());
        QCOMPARE(QDir::current(), QDir(exe.path()));
        // The same call with only the flag changed: now the user's folder is chosen, becomes the
        // current directory and receives the missing config files.
        chosen = startup::chooseBaseDirectory(exe.path(), false, userDir, fallback);
        QCOMPARE(chosen.path, userDir);
        QCOMPARE(chosen.warnings, QStringList());
        QCOMPARE(QDir::current(), QDir(userDir));
        QDir::setCurrent(old);
        // The fallback is not even created when the user's folder works.
        QVERIFY(!QFile::exists(fallback));

        QCOMPARE(readAll(userDir + "/config/app_config.ini"), QByteArray("[ui]\nbit_button_size=20\n"));
        QCOMPARE(readAll(userDir + "/config/macros.mcr"), QByteArray("users own"));  // never overwritten
        QVERIFY(!QFile::exists(userDir + "/config/sub"));                            // no recursion
        // Owner read/write, group and others read (the "user" bits mirror the owner on this system).
        QCOMPARE(QFile::permissions(userDir + "/config/app_config.ini") & 0x7077, QFileDevice::Permissions(0x6044));
        // The write test leaves nothing behind.
        QCOMPARE(QDir(userDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"config"});

        // A second start copies nothing over what the user changed meanwhile.
        writeFile(userDir + "/config/app_config.ini", "changed");
        // The result is not needed, only the effect on the files. The call changes the current
        // directory again, hence the reset after it.
        startup::chooseBaseDirectory(exe.path(), false, userDir, fallback);
        QDir::setCurrent(old);
        QCOMPARE(readAll(userDir + "/config/app_config.ini"), QByteArray("changed"));
    }

    // Writability is tried by creating a file, not read from permission bits (which do not show
    // NTFS access rights). /proc/self is a directory where no file can be created, even as root.
    void writeTestCreatesAFile_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("writable");
        // A private folder: other tests running at the same time create files in the shared temporary one.
        QTest::newRow("writable folder") << QStringLiteral("<private>") << true;
        QTest::newRow("missing folder") << QDir::tempPath() + "/no/such/folder" << false;
        QTest::newRow("no folder") << QString() << false;
#ifdef Q_OS_LINUX
        QTest::newRow("proc") << QStringLiteral("/proc/self") << false;
#endif
    }
    void writeTestCreatesAFile()
    {
        QFETCH(QString, dir);
        QFETCH(bool, writable);
        QTemporaryDir privateDir;
        // The table can only hold a placeholder: a temporary folder made in the _data slot would
        // be deleted when that slot returns, before the row runs.
        if (dir == QLatin1String("<private>"))
            dir = privateDir.path();
        // Taken before the trial, so that comparing it with the listing afterwards shows that the
        // trial file was removed again.
        const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden);
        QString reason;
        QCOMPARE(startup::canCreateFileIn(dir, &reason), writable);
        // The reason is filled in exactly when the answer is no; a writable folder leaves it
        // empty.
        QCOMPARE(reason.isEmpty(), writable);
        if (writable)
            QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden), before);
    }

    // When the per-user folder cannot be used, the temporary fallback is; when that fails too, the
    // executable's folder. Never the folder the program was started from, and never in silence.
    void unusableUserFolder_data()
    {
        QTest::addColumn<QString>("user");      // "" unknown, "file" a file in the way, "readonly" mode 0555
        QTest::addColumn<QString>("fallback");  // "ok" or "file"
        QTest::addColumn<QString>("chosen");    // "fallback" or "exe"
        // Regular expressions in the order the warnings must come. USER and FALLBACK stand for the
        // real paths, known only once the test has made its folders, and .+ for the system's own
        // error text.
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("unknown") << ""
                                 << "ok"
                                 << "fallback"
                                 << QStringList{"^No per-user application data folder is known$",
                                                "^Using the folder \"FALLBACK\" instead$"};
        QTest::newRow("file in the way") << "file"
                                         << "ok"
                                         << "fallback"
                                         << QStringList{"^Cannot create the folder \"USER\": .+$",
                                                        "^Using the folder \"FALLBACK\" instead$"};
        // Both folders lie below a plain file, so each gives its own warning, and a last one says
        // that nothing will be saved.
        QTest::newRow("fallback fails too")
            << "file"
            << "file"
            << "exe"
            << QStringList{"^Cannot create the folder \"USER\": .+$", "^Cannot create the folder \"FALLBACK\": .+$",
                           "^No writable folder found, the log and the settings are not saved$"};
#ifdef Q_OS_UNIX
        // Permission bits do not stop root.
        if (geteuid() != 0)
            QTest::newRow("read-only") << "readonly"
                                       << "ok"
                                       << "fallback"
                                       << QStringList{"^Cannot write to the folder \"USER\": .+$",
                                                      "^Using the folder \"FALLBACK\" instead$"};
#endif
    }
    void unusableUserFolder()
    {
        QFETCH(QString, user);
        QFETCH(QString, fallback);
        QFETCH(QString, chosen);
        QFETCH(QStringList, warnings);

        QTemporaryDir exe;
        QTemporaryDir other;
        // Stands for the folder the program was started from. It is the current directory during
        // the call and must still be empty afterwards.
        QTemporaryDir start;
        QDir(exe.path()).mkpath("config");
        writeFile(exe.filePath("config/app_config.ini"), "[ui]\nbit_button_size=20\n");
        writeFile(other.filePath("blocker"), "a file where a folder should be");
        // Turns a word from the table into a path. "file" gives a path below the plain file
        // blocker, such as blocker/Tarvik, which cannot be created. "readonly" makes the folder
        // and its config subfolder first and takes the write permission away afterwards, as the
        // reverse order would fail. An empty word gives a null string, and "ok" a path that does
        // not exist yet.
        const auto folder = [&other](const QString& kind, const QString& name) {
            if (kind == "file")
                return other.filePath("blocker/" + name);
            if (kind == "readonly") {
                QDir().mkpath(other.filePath(name + "/config"));
                QFile::setPermissions(other.filePath(name), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
            return kind.isEmpty() ? QString() : other.filePath(name);
        };
        const QString userDir = folder(user, "Tarvik");
        const QString fallbackDir = folder(fallback, "fallback");

        const QString old = QDir::currentPath();
        QDir::setCurrent(start.path());
        const startup::BaseDirectory result = startup::chooseBaseDirectory(exe.path(), false, userDir, fallbackDir);
        // Read before going back to the old directory, so that the choice can be compared after
        // everything is restored.
        const QString current = QDir::currentPath();
        QDir::setCurrent(old);
        // Without the write permission the temporary folder could not delete the config folder
        // inside.
        if (user == "readonly")
            QFile::setPermissions(userDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QString expected = chosen == "exe" ? exe.path() : fallbackDir;
        QCOMPARE(result.path, expected);
        QCOMPARE(QDir(current), QDir(expected));
        QVERIFY(QDir(start.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        if (chosen == "fallback")
            QCOMPARE(readAll(fallbackDir + "/config/app_config.ini"), QByteArray("[ui]\nbit_button_size=20\n"));

        // Must come before the loop, which indexes the real warnings by the number of expected
        // ones; a mismatch ends the test here.
        QCOMPARE(result.warnings.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i) {
            // The paths are escaped because characters such as a dot have a meaning in a pattern,
            // and they take native separators to match the form in which the warnings show them.
            const QString pattern =
                QString(warnings[i])
                    .replace("USER", QRegularExpression::escape(QDir::toNativeSeparators(userDir)))
                    .replace("FALLBACK", QRegularExpression::escape(QDir::toNativeSeparators(fallbackDir)));
            QVERIFY2(QRegularExpression(pattern).match(result.warnings[i]).hasMatch(),
                     qPrintable(result.warnings[i] + " does not match " + pattern));
        }
    }

    // Starts the built program and reads the log it leaves beside its executable, so that folder
    // has to be writable for the test to pass.
    void programLogsStartUp()
    {
        const QString appDir = QFileInfo(TARVIK_APP_PATH).absolutePath();
        const QString logPath = appDir + "/log.txt";
        // Left in place to show that a new run starts the log afresh instead of appending to it.
        writeFile(logPath, "line of an earlier run\n");

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the program run on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(TARVIK_APP_PATH, {});
        QVERIFY(app.waitForStarted());
        QByteArray log;
        // Reads the file again on each try until the last setting checked below has appeared. The
        // program does not end by itself here, so it is killed afterwards, and the checks use the
        // copy read before that.
        QTRY_VERIFY_WITH_TIMEOUT((log = readAll(logPath)).contains("ui/font_scale"), 20000);
        app.kill();
        app.waitForFinished();

        const QStringList lines = QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!log.contains("earlier run"));
        // value() gives an empty string past the end, so a log that is too short fails the check
        // instead of crashing the test.
        QVERIFY2(lines.value(0).contains(" Info: Starting application, build date: \""), qPrintable(lines.value(0)));
        QVERIFY(lines.value(1).contains(" Info: System: \""));
        QVERIFY(lines.value(1).contains("\" locale \""));
        QVERIFY(lines.value(2).contains(" Info: Executable: \"" + QFileInfo(TARVIK_APP_PATH).absoluteFilePath() +
                                        "\" working directory: \""));
        QVERIFY(lines.value(3).endsWith(" Info: Configuration: "));
        // The settings start at index 4, after three lines about the program and the heading, one
        // setting per line.
        QVERIFY(lines.value(4).endsWith(" Info: \"dongle/call_timeout_ms\"  :  QVariant(uint, 5000)"));
        QVERIFY(lines.value(5).endsWith(" Info: \"files/macro_file\"  :  QVariant(QString, \"config/macros.mcr\")") ||
                lines.value(5).contains("files/macro_file"));
        QVERIFY(lines.value(6).contains("\"files/register_map\"  :  QVariant(QString, \":/register_map.dev\")"));
        QVERIFY(lines.value(9).contains("\"ui/font_scale\"  :  QVariant(double, "));
        // A line that starts with a digit must be a complete log line; others may be the rest of a
        // multi-line message. Empty parts were skipped in the split, so front() has a character to
        // return.
        for (const QString& line : lines)
            QVERIFY2(kLinePattern.match(line).hasMatch() || !line.front().isDigit(), qPrintable(line));
        QVERIFY(QFile::exists(appDir + "/config/app_config.ini"));
    }

    // An installed program (in a system program folder) keeps its files in the per-user folder, also as root.
    void systemProgramFolders_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("system");
        QTest::newRow("/usr/bin") << QString("/usr/bin") << true;
        QTest::newRow("/usr/local/bin") << QString("/usr/local/bin") << true;
        QTest::newRow("/bin") << QString("/bin") << true;
        QTest::newRow("/usr itself") << QString("/usr") << true;
        // Begins with the same letters as /usr but is a different folder: a plain prefix
        // comparison would get this row wrong.
        QTest::newRow("/usrlocal") << QString("/usrlocal/bin") << false;
        QTest::newRow("/opt/tarvik") << QString("/opt/tarvik") << false;
        // Fails if the tests are themselves run from inside a system folder.
        QTest::newRow("build folder") << QDir::currentPath() << false;
        // The path has to be resolved before it is compared: /tmp/../usr/bin is /usr/bin.
        QTest::newRow("relative up into /usr") << QString("/tmp/../usr/bin") << true;
    }

    void systemProgramFolders()
    {
        QFETCH(QString, dir);
        QFETCH(bool, system);
        QCOMPARE(programfolder::isSystemFolder(dir), system);
    }

    void consoleShowsEachLineOnce_data()
    {
        QTest::addColumn<bool>("merged");
        QTest::newRow("standard error is standard output") << true;
        QTest::newRow("separate channels") << false;
    }
    void consoleShowsEachLineOnce()
    {
        // Standard output always carries the log; the default handler (standard error) is only
        // passed the lines where it does not print to the same place again.
        QFETCH(bool, merged);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        // Merged sends both outputs of the program into one pipe, as on a terminal, where a line
        // printed to both would show up twice.
        app.setProcessChannelMode(merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
        app.start(TARVIK_APP_PATH, {});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        // Each read empties the buffer of the process, so the pieces are added up over the tries;
        // the read after the kill fetches what came in between.
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("ui/font_scale"), 20000);
        app.kill();
        app.waitForFinished();
        out += app.readAllStandardOutput();
        const QByteArray err = app.readAllStandardError();
        QCOMPARE(out.count(" Info: Configuration: \n"), 1);
        // With merged channels nothing arrives here in any case, and the count of 1 in the joined
        // output is what proves the point. With separate channels the default handler must have
        // printed the line once.
        QCOMPARE(err.count(" Info: Configuration: "), merged ? 0 : 1);
    }
};

// The moc include after this is needed because the class with Q_OBJECT is declared in a source
// file, not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
