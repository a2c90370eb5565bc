/*
 * Lists recorded MDIO exchanges as rows of a tree, fed by a timer. Showing the dock empties the
 * recorder, turns it on and starts the timer; each tick moves the new accesses into the list
 * through collect(), and hiding the dock ends this again. The widgets are made by build() at first
 * need, so code that can run earlier calls it or checks m_list. The filter only hides rows, and
 * the saved text leaves the hidden ones out.
 */
#include "workbench/mdiotracedock.h"

#include "base/filesave.h"
#include "base/numbertext.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kCollectMs = 200;
// Rows kept in the list: the oldest go first.
constexpr int kMaxRows = 20000;

// The cells follow the order of the Column enum. Time, exchange, MMD and duration stay empty
// because the access row above the step already shows them.
QStringList stepColumns(const mdiotrace::Step& step)
{
    return {QString(),
            QString(),
            step.write ? QStringLiteral("W") : QStringLiteral("R"),
            QStringLiteral("c22"),
            QString(),
            QString::number(step.reg),
            numbertext::hexValue(step.value),
            step.ok ? QStringLiteral("ok") : QStringLiteral("failed"),
            QString()};
}

QStringList accessColumns(const mdiotrace::Access& access)
{
    const QString result = access.ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + access.error;
    // Other driver calls have no clause or MMD; the call's name and its data take the register and
    // value columns.
    if (!access.isPhy())
        return {access.time.toString(QStringLiteral("HH:mm:ss.zzz")),
                access.kind,
                access.write ? QStringLiteral("W") : QStringLiteral("R"),
                QString(),
                QString(),
                access.call,
                access.data,
                result,
                QStringLiteral("%1 us").arg(access.durationUs)};
    // A Clause 45 register is shown in hexadecimal with its MMD, a Clause 22 register in decimal
    // without one.
    return {access.time.toString(QStringLiteral("HH:mm:ss.zzz")),
            access.kind,
            access.write ? QStringLiteral("W") : QStringLiteral("R"),
            access.clause45 ? QStringLiteral("c45") : QStringLiteral("c22"),
            access.clause45 ? QString::number(access.mmd) : QString(),
            access.clause45 ? numbertext::hexValue(access.reg) : QString::number(access.reg),
            numbertext::hexValue(access.value),
            result,
            QStringLiteral("%1 us").arg(access.durationUs)};
}

}  // namespace

MdioTraceDock::MdioTraceDock(QWidget* parent)
    : QDockWidget(tr("MDIO Trace"), parent)
{
    // QMainWindow finds a dock by its object name when it restores a saved state, so a new name
    // would lose the saved place.
    setObjectName(QStringLiteral("dock_mdio_trace"));
    m_timer.setInterval(kCollectMs);
    connect(&m_timer, &QTimer::timeout, this, &MdioTraceDock::collect);
}

void MdioTraceDock::build()
{
    // The list stands for all the contents: once it exists, everything below has been made.
    if (m_list)
        return;
    // The application's look gives a dock's title bar the navy background, but its white bold text does not
    // reach the title: that text is drawn with the dock's own colour and font. Without this it is black on
    // navy. Neither reaches the dock's contents.
    setStyleSheet(QStringLiteral("QDockWidget { color: white; font-weight: 600; }"));
    auto* body = new QWidget(this);
    m_filter = new QLineEdit(body);
    m_filter->setObjectName(QStringLiteral("le_trace_filter"));
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_pause = new QPushButton(tr("Pause"), body);
    m_pause->setObjectName(QStringLiteral("btn_trace_pause"));
    m_pause->setCheckable(true);
    m_clear = new QPushButton(tr("Clear"), body);
    m_clear->setObjectName(QStringLiteral("btn_trace_clear"));
    auto* save = new QPushButton(tr("Save..."), body);
    save->setObjectName(QStringLiteral("btn_trace_save"));
    m_list = new QTreeWidget(body);
    m_list->setObjectName(QStringLiteral("tw_trace"));
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({tr("Time"), tr("Exchange"), tr("R/W"), tr("Clause"), tr("MMD"), tr("Register"),
                             tr("Value"), tr("Result"), tr("Duration")});
    // Spares the view from measuring every row, which counts with up to kMaxRows of them.
    m_list->setUniformRowHeights(true);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_filter, 1);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_clear);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(body);
    layout->addLayout(buttons);
    layout->addWidget(m_list, 1);
    setWidget(body);

    connect(m_filter, &QLineEdit::textChanged, this, &MdioTraceDock::applyFilter);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The recorder is emptied too, or accesses still waiting for the next tick would appear in
        // the cleared list.
        mdiotrace::clear();
        m_list->clear();
    });
    connect(save, &QPushButton::clicked, this, &MdioTraceDock::saveClicked);
}

QTreeWidget* MdioTraceDock::list()
{
    build();
    return m_list;
}

QLineEdit* MdioTraceDock::filter()
{
    build();
    return m_filter;
}

QPushButton* MdioTraceDock::pauseButton()
{
    build();
    return m_pause;
}

QPushButton* MdioTraceDock::clearButton()
{
    build();
    return m_clear;
}

void MdioTraceDock::setVisible(bool visible)
{
    // Built before it is first shown, so that it appears whole.
    if (visible)
        build();
    QDockWidget::setVisible(visible);
}

MdioTraceDock::~MdioTraceDock()
{
    // A running timer means that showEvent() turned the recording on and hideEvent() has not
    // turned it off. The switch lies outside this object and would otherwise stay on.
    if (m_timer.isActive())
        mdiotrace::setOn(false);
}

void MdioTraceDock::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    mdiotrace::clear();
    mdiotrace::setOn(true);
    m_timer.start();
}

void MdioTraceDock::hideEvent(QHideEvent* event)
{
    QDockWidget::hideEvent(event);
    m_timer.stop();
    mdiotrace::setOn(false);
    // Only the recorder is emptied; the rows already listed stay and are there when the dock is
    // shown again.
    mdiotrace::clear();
}

void MdioTraceDock::collect()
{
    build();
    // Paused: the accesses are dropped, the list stays as it is.
    const QList<mdiotrace::Access> fresh = mdiotrace::takeNew();
    if (m_pause->isChecked() || fresh.isEmpty())
        return;
    const QString wanted = m_filter->text().trimmed();
    for (const mdiotrace::Access& access : fresh) {
        auto* item = new QTreeWidgetItem(accessColumns(access));
        // A Clause 22 access with a single step gets no child row, as that would only repeat the
        // access.
        if (access.isPhy() && (access.clause45 || access.steps.size() > 1)) {
            for (const mdiotrace::Step& step : access.steps)
                item->addChild(new QTreeWidgetItem(stepColumns(step)));
        }
        // The item has to be in the tree before setHidden(), which has no effect on an item
        // without a view.
        m_list->addTopLevelItem(item);
        // New rows are matched against mdiotrace::text(), while applyFilter() matches the joined
        // cells. Keep the two alike, or a row could change its visibility when the filter is typed
        // again.
        if (!wanted.isEmpty())
            item->setHidden(!mdiotrace::text(access).contains(wanted, Qt::CaseInsensitive));
    }
    // Hidden rows count as well. A taken item belongs to the caller, and deleting it deletes its
    // step rows.
    while (m_list->topLevelItemCount() > kMaxRows)
        delete m_list->takeTopLevelItem(0);
    m_list->scrollToBottom();
}

void MdioTraceDock::applyFilter()
{
    const QString wanted = m_filter->text().trimmed();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << item->text(column);
        // Two spaces join the cells, so a search can span neighbours: "W  c45" finds the Clause 45
        // writes. Steps are not searched; they show or hide with their access.
        item->setHidden(!wanted.isEmpty() && !cells.join(QStringLiteral("  ")).contains(wanted, Qt::CaseInsensitive));
    }
}

QString MdioTraceDock::text() const
{
    QString out;
    if (!m_list)
        return out;  // never shown: no rows
    const auto line = [](const QTreeWidgetItem* item, const QString& indent) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << item->text(column);
        // Only empty cells at the end are dropped; those in between keep their tab, so the columns
        // stay in place. A step row loses its empty duration but keeps its empty time.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        return indent + cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->isHidden())
            continue;
        out += line(item, QString());
        for (int j = 0; j < item->childCount(); ++j)
            out += line(item->child(j), QStringLiteral("\t"));
    }
    return out;
}

bool MdioTraceDock::saveTo(const QString& path)
{
    const filesave::Outcome outcome = filesave::replaceFile(path, text().toUtf8());
    m_error = outcome.saved ? QString() : QStringLiteral("Unable to write %1: %2").arg(path, outcome.error);
    return outcome.saved;
}

void MdioTraceDock::saveClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the MDIO trace"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    // An empty path means that the dialog was cancelled, which is no error.
    if (!path.isEmpty() && !saveTo(path))
        QMessageBox::warning(this, QStringLiteral("Error occured"), m_error);
}
