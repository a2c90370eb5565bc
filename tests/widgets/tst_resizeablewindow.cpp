#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "settings/appsettings.h"
#include "widgets/resizeablewindow.h"

namespace {

// A window whose form sets its designed size after the base constructor, so it asks for the
// saved size again at the end of its own constructor.
class SizedWindow : public ResizeableWindow
{
public:
    SizedWindow()
        : ResizeableWindow(typeid(SizedWindow*), nullptr)
    {
        resize(400, 300);
        setSize();
    }
};

class OtherWindow : public ResizeableWindow
{
public:
    OtherWindow()
        : ResizeableWindow(typeid(OtherWindow*), nullptr)
    {
        resize(333, 222);
        setSize();
    }
};

}  // namespace

class TestResizeableWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstWindowOpensAtDesignedSize();
    void closedWindowSizeIsRestored();

private:
    QTemporaryDir m_dir;
};

void TestResizeableWindow::initTestCase()
{
    // The settings file lives below the working directory: keep it private to this test.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestResizeableWindow::firstWindowOpensAtDesignedSize()
{
    OtherWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(333, 222));
}

void TestResizeableWindow::closedWindowSizeIsRestored()
{
    {
        SizedWindow first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QCOMPARE(first.size(), QSize(400, 300));
        first.resize(620, 410);
        QTRY_COMPARE(first.size(), QSize(620, 410));
        QVERIFY(first.close());
    }

    // Stored at once, under the window type's name.
    QSettings file(m_dir.filePath(QString::fromLatin1(AppSettings::FILE_NAME)), QSettings::IniFormat);
    const QString typeName = QString::fromLatin1(typeid(SizedWindow).name());
    QVERIFY(!file.value(QStringLiteral("states/P%1/geometry").arg(typeName)).toByteArray().isEmpty());
    QVERIFY(file.contains(QStringLiteral("states/P%1/state").arg(typeName)));

    SizedWindow second;
    QCOMPARE(second.size(), QSize(620, 410));
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QCOMPARE(second.size(), QSize(620, 410));

    // Another window type still opens at its own designed size.
    OtherWindow other;
    QCOMPARE(other.size(), QSize(333, 222));
}

QTEST_MAIN(TestResizeableWindow)
#include "tst_resizeablewindow.moc"
