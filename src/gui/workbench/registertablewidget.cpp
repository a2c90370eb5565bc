/*
 * Presents registers as a tree, one row per register with its named fields below it, and lets the
 * user read, write, export, compare and watch them. The value lives in the register's "value"
 * property: when it changes, eventFilter() has refresh() redraw the row, whoever made the change.
 * A register's position in m_registers is its row in the source model, while the view shows a
 * filtering proxy, so indexes from the view must be mapped first. The widgets are made once by
 * ensureBuilt(), which setRegisters() calls before it touches them.
 */
#include "workbench/registertablewidget.h"

#include "base/filesave.h"
#include "base/numbertext.h"
#include "dongle/adapter.h"
#include "dongle/registerwatch.h"
#include "dongle/statisticscounters.h"
#include "regedit/regeditwidget.h"
#include "registers/fieldvalues.h"
#include "registers/registerdump.h"
#include "widgets/afterfirstshow.h"
#include "workbench/plotwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QDynamicPropertyChangeEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const char* const kValueProperty = "value";
const QColor kChanged(255, 226, 140);
const QColor kDumpDiffers(255, 190, 190);

quint32 lowMask(int length)
{
    // Shifting a 32-bit number by 32 is undefined, so full width is a case of its own. A length of
    // 3 gives (1 << 3) - 1 = 7.
    return length <= 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : (quint32(1) << length) - 1;
}

quint32 bitsOf(const RegisterSegment& field, quint32 value)
{
    // For a field at bits 7:5, the value 0xCA gives 0xCA >> 5 = 6, and 6 & 7 = 6. A low bit of 32
    // or more yields 0, because that shift is undefined.
    return field.getLowBit() >= 32 ? 0 : (value >> field.getLowBit()) & lowMask(field.getLength());
}

// Decides which segments get a child row. All code that counts child rows must use this same test,
// or a row would be matched to the wrong field.
bool isNamedField(const RegisterSegment& field)
{
    return !field.getName().trimmed().isEmpty() && field.getName() != RegisterSegment::default_name;
}

QString bitsText(const RegisterSegment& field)
{
    // One bit is written as "3", a range as "7:5".
    return field.getHighBit() == field.getLowBit()
               ? QString::number(field.getHighBit())
               : QStringLiteral("%1:%2").arg(field.getHighBit()).arg(field.getLowBit());
}

// "5" or "1 (PLCA)".
QString fieldValueText(const RegisterSegment& field, quint32 value)
{
    const QString name = valueName(field, value);
    return name.isEmpty() ? QString::number(value) : QStringLiteral("%1 (%2)").arg(value).arg(name);
}

RegisterAddress addressOf(const Register& reg)
{
    const int selector = accessSelector(reg);
    // A selector below 0 means that there is none: the flag is then false and the number is held
    // at 0, where the plain conversion of -1 to 16 bits would give 65535.
    return RegisterAddress{selector >= 0, quint16(std::max(selector, 0)), reg.getAddress()};
}

QString hexOf(const QSharedPointer<Register>& reg, quint32 value)
{
    // Rounds the width up to whole hexadecimal digits: 16 bits take 4 digits, 5 bits take 2.
    return numbertext::hexValue(value, (registerdump::registerWidth(reg) + 3) / 4);
}

QStandardItem* cell(const QString& text = QString())
{
    auto* item = new QStandardItem(text);
    // Cells are read-only unless rebuild() opens them, which it does for the values of fields with
    // named values.
    item->setEditable(false);
    return item;
}

// The value cell of a field with named values: a choice of its names.
class NamedValueDelegate : public QStyledItemDelegate
{
public:
    NamedValueDelegate(RegisterTableWidget* table)
        : QStyledItemDelegate(table)
        , m_table(table)
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const auto [reg, field] = target(index);
        // Without an editor the cell cannot be changed; this covers register rows and fields whose
        // values have no names.
        if (!reg)
            return nullptr;
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("cb_field_value"));
        for (const NamedValue& entry : field.getNamedValues())
            combo->addItem(entry.name, entry.value);
        // Named values carry their own number. Pin options have none, so the position in the list
        // is the value: the third option stands for 2.
        if (field.getNamedValues().isEmpty()) {
            const QList<QString> options = field.getPinOptions();
            for (qsizetype i = 0; i < options.size(); ++i)
                combo->addItem(options[i], quint32(i));
        }
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const auto [reg, field] = target(index);
        auto* combo = qobject_cast<QComboBox*>(editor);
        // A value without a name is not found and leaves the choice empty (index -1);
        // setModelData() then changes nothing.
        if (reg && combo && hasRegVal(reg))
            combo->setCurrentIndex(combo->findData(bitsOf(field, regVal(reg))));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const auto [reg, field] = target(index);
        auto* combo = qobject_cast<QComboBox*>(editor);
        // The choice goes into the register and not into the model. The property change that
        // follows brings the cell up to date through eventFilter().
        if (reg && combo && combo->currentIndex() >= 0)
            m_table->setFieldValue(reg, field.getName(), combo->currentData().toUInt());
    }

private:
    // The register and the field of a value cell of a field row, when that field has names for its values.
    std::pair<QSharedPointer<Register>, RegisterSegment> target(const QModelIndex& proxyIndex) const
    {
        // The view hands over an index of the proxy, whose rows shift while a filter is set.
        const QModelIndex index = m_table->proxy()->mapToSource(proxyIndex);
        if (!index.parent().isValid() || index.column() != RegisterTableWidget::Value ||
            index.parent().row() >= m_table->registers().size())
            return {};
        const QSharedPointer<Register>& reg = m_table->registers().at(index.parent().row());
        int child = 0;
        for (const RegisterSegment& field : reg->getSegments()) {
            if (!isNamedField(field))
                continue;
            // Counts the named fields only, in the order in which rebuild() made the rows: row 2
            // is the third named field, however many unnamed segments lie between.
            if (child++ == index.row())
                return valueNames(field).isEmpty() ? std::pair<QSharedPointer<Register>, RegisterSegment>{}
                                                   : std::pair{reg, field};
        }
        return {};
    }

    RegisterTableWidget* m_table;
};

}  // namespace

RegisterTableWidget::RegisterTableWidget(QWidget* parent, Build build)
    : QWidget(parent)
{
    // The deferred build and the one in setVisible() can both come; m_built makes the later one do
    // nothing.
    if (build == Build::Now)
        ensureBuilt();
    else
        runAfterFirstShow(this, [this] { ensureBuilt(); });
}

// Before the widget and its children are shown: what is built here is shown with them.
void RegisterTableWidget::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    QWidget::setVisible(visible);
}

void RegisterTableWidget::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("le_table_search"));
    m_search->setPlaceholderText(tr("Search name, address or field"));
    m_search->setClearButtonEnabled(true);
    m_loadAll = new QPushButton(tr("Load All"), this);
    m_loadAll->setObjectName(QStringLiteral("btn_table_loadAll"));
    m_clearing = new QCheckBox(tr("With clear-on-read"), this);
    m_clearing->setObjectName(QStringLiteral("cb_table_clear_on_read"));
    m_clearing->setToolTip(tr("Load All reads the registers that a read clears too (latched events, counters)"));
    auto* exportButton = new QPushButton(tr("Export..."), this);
    exportButton->setObjectName(QStringLiteral("btn_table_export"));
    auto* compareButton = new QPushButton(tr("Compare..."), this);
    compareButton->setObjectName(QStringLiteral("btn_table_compare"));

    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({tr("Group"), tr("Name"), tr("Address"), tr("Value"), tr("Reset"),
                                        tr("\u2260 Reset"), tr("Kind"), tr("Last read"), tr("Dump")});
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    // A register stays visible when one of its fields matches; its other fields are still filtered
    // by their own text.
    m_proxy->setRecursiveFilteringEnabled(true);
    // Column -1 searches all columns, so names, addresses and values are all found.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("tv_registers"));
    m_view->setModel(m_proxy);
    m_view->setUniformRowHeights(true);
    m_view->setAlternatingRowColors(true);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setItemDelegateForColumn(Value, new NamedValueDelegate(this));
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    // The watch: the selected rows and a counter, at an interval; one item of it drawn in the plot.
    m_watch = new RegisterWatch(this);
    m_watchButton = new QPushButton(tr("Watch"), this);
    m_watchButton->setObjectName(QStringLiteral("btn_table_watch"));
    m_watchButton->setCheckable(true);
    m_watchButton->setToolTip(tr("Read the selected registers and fields, and the counter chosen, at the interval"));
    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("sb_watch_interval"));
    m_interval->setRange(50, 60000);
    m_interval->setSingleStep(100);
    m_interval->setValue(RegisterWatch::kDefaultIntervalMs);
    m_interval->setSuffix(tr(" ms"));
    m_counter = new QComboBox(this);
    m_counter->setObjectName(QStringLiteral("cb_watch_counter"));
    // This entry has index 0 and carries no data, so startWatch() takes a counter only from an
    // index above 0. Counter i lies at index i + 1 and is read from the entry's data.
    m_counter->addItem(tr("No counter"));
    for (int i = 0; i < Adapter::Statistics::kCounterCount; ++i)
        m_counter->addItem(statisticscounters::label(i), i);
    m_plotChoice = new QComboBox(this);
    m_plotChoice->setObjectName(QStringLiteral("cb_plot_item"));
    m_watchState = new QLabel(this);
    m_watchState->setObjectName(QStringLiteral("lbl_watch_state"));
    m_plot = new PlotWidget(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_search, 1);
    buttons->addWidget(m_loadAll);
    buttons->addWidget(m_clearing);
    buttons->addWidget(exportButton);
    buttons->addWidget(compareButton);
    auto* watchRow = new QHBoxLayout;
    watchRow->addWidget(m_watchButton);
    watchRow->addWidget(m_interval);
    watchRow->addWidget(m_counter);
    watchRow->addWidget(new QLabel(tr("Plot:"), this));
    watchRow->addWidget(m_plotChoice, 1);
    watchRow->addWidget(m_watchState, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_view);
    splitter->addWidget(m_plot);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(watchRow);
    layout->addWidget(splitter, 1);

    // The signal clicked comes from the user and not from setChecked(), so releasing the button
    // after a failed start does not run this again.
    connect(m_watchButton, &QPushButton::clicked, this, [this](bool on) {
        if (!on)
            stopWatch();
        else if (!startWatch())
            m_watchButton->setChecked(false);
    });
    connect(m_watch, &RegisterWatch::changed, this,
            [this](const WatchChange& change) { watchChanged(change.item, change.value); });
    connect(m_watch, &RegisterWatch::roundDone, this, &RegisterTableWidget::watchRound);
    connect(m_watch, &RegisterWatch::stopped, this, [this](const QString& reason) {
        m_watchButton->setChecked(false);
        m_watchState->setText(reason.isEmpty() ? tr("Watch stopped") : tr("Watch stopped: %1").arg(reason));
    });
    // Samples of two items must not share one line and one value axis, so a new choice starts with
    // an empty plot.
    connect(m_plotChoice, &QComboBox::currentIndexChanged, this, [this] {
        m_plot->clear();
        m_plot->setTitle(m_plotChoice->currentText());
    });

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_proxy->setFilterFixedString(text.trimmed());
        // Matches can lie in collapsed field rows and would stay out of sight. Clearing the search
        // leaves the tree expanded.
        if (!text.trimmed().isEmpty())
            m_view->expandAll();
    });
    connect(m_view, &QTreeView::customContextMenuRequested, this, &RegisterTableWidget::showContextMenu);
    connect(m_loadAll, &QPushButton::clicked, this, &RegisterTableWidget::loadAllClicked);
    connect(exportButton, &QPushButton::clicked, this, &RegisterTableWidget::exportClicked);
    connect(compareButton, &QPushButton::clicked, this, &RegisterTableWidget::compareClicked);
}

RegisterTableWidget::~RegisterTableWidget()
{
    // A table that was never built has no watch, and no register has its event filter, because
    // setRegisters() builds first.
    if (!isBuilt())
        return;
    // Disconnected before the stop, so that no handler touches the table while it is being
    // destroyed.
    m_watch->disconnect(this);
    m_watch->stop();
    for (const QSharedPointer<Register>& reg : std::as_const(m_registers))
        reg->removeEventFilter(this);
}

void RegisterTableWidget::setRegisters(const QList<QSharedPointer<Register>>& registers, const QString& mapPath)
{
    ensureBuilt();
    // The watch holds items of the old registers, so it has to end before the list is replaced.
    stopWatch();
    for (const QSharedPointer<Register>& reg : std::as_const(m_registers))
        reg->removeEventFilter(this);
    m_registers.clear();
    for (const QSharedPointer<Register>& reg : registers) {
        // Null entries are left out here, so the rest of the class uses the list without testing
        // for them.
        if (reg)
            m_registers.append(reg);
    }
    m_mapPath = mapPath;
    // These records are keyed by the plain pointer. Left in place, they could be taken for those
    // of a new register at the same address, which would then appear as changed.
    m_shown.clear();
    m_readAt.clear();
    m_dumpDiffers.clear();
    for (const QSharedPointer<Register>& reg : std::as_const(m_registers))
        reg->installEventFilter(this);
    rebuild();
}

void RegisterTableWidget::rebuild()
{
    // Removing the rows keeps the header labels, which clear() on the model would drop as well.
    m_model->removeRows(0, m_model->rowCount());
    for (const QSharedPointer<Register>& reg : std::as_const(m_registers)) {
        const bool clears = readClearsRegister(*reg);
        // The cells must stand in column order, since row[Kind] and child[Value] pick them by
        // column number.
        QList<QStandardItem*> row{cell(reg->getGroup()),
                                  cell(reg->getName()),
                                  cell(numbertext::registerAddress(accessSelector(*reg), reg->getAddress())),
                                  cell(),
                                  cell(hexOf(reg, reg->getDefaultValue())),
                                  cell(),
                                  cell(clears ? QStringLiteral("COR") : QString()),
                                  cell(),
                                  cell()};
        if (clears)
            row[Kind]->setToolTip(tr("Reading this register clears it; Load All leaves it out"));
        row[Name]->setToolTip(reg->getDescription());
        for (const RegisterSegment& field : reg->getSegments()) {
            if (!isNamedField(field))
                continue;
            QList<QStandardItem*> child{cell(),
                                        cell(field.getName()),
                                        cell(bitsText(field)),
                                        cell(),
                                        cell(fieldValueText(field, bitsOf(field, reg->getDefaultValue()))),
                                        cell(),
                                        cell(accessKindText(accessKind(field))),
                                        cell(),
                                        cell()};
            child[Name]->setToolTip(field.getDescription());
            const QList<QString> names = valueNames(field);
            if (!names.isEmpty()) {
                child[Value]->setToolTip(names.join(QStringLiteral(", ")));
                // The one kind of cell that can be edited; the delegate offers the names and has
                // no editor for other cells.
                child[Value]->setEditable(true);
            }
            // Field rows hang below the first cell of the register row, where refresh() looks them
            // up through head->child().
            row[Group]->appendRow(child);
        }
        m_model->appendRow(row);
        // The row must be in the model by now, because refresh() finds its cells by row number.
        refresh(int(m_model->rowCount() - 1));
    }
}

// Gives -1 for a register that is not in the table, including null; refresh() and markRead()
// accept that and do nothing.
int RegisterTableWidget::rowOf(const Register* reg) const
{
    for (qsizetype i = 0; i < m_registers.size(); ++i) {
        if (m_registers[i].get() == reg)
            return int(i);
    }
    return -1;
}

// Shows the register's value as its "value" property holds it; a value other than the one shown before is
// highlighted, with its fields that changed.
void RegisterTableWidget::refresh(int row)
{
    if (row < 0 || row >= m_registers.size())
        return;
    const QSharedPointer<Register>& reg = m_registers[row];
    const std::optional<quint32> value = hasRegVal(reg) ? std::optional<quint32>(regVal(reg)) : std::nullopt;
    const std::optional<quint32> before = m_shown.value(reg.get());
    // It takes a value both before and now, so a first read is not highlighted. Going from 0x10 to
    // 0x12 is; another refresh with 0x12 takes the highlight away.
    const bool changed = value && before && *value != *before;
    m_shown.insert(reg.get(), value);

    QStandardItem* head = m_model->item(row, Group);
    QStandardItem* valueItem = m_model->item(row, Value);
    valueItem->setText(value ? hexOf(reg, *value) : QString());
    // A register without a value shows its note as tool tip instead.
    valueItem->setToolTip(value ? QString() : regValNote(reg));
    valueItem->setData(changed, kChangedRole);
    valueItem->setBackground(changed ? QBrush(kChanged) : QBrush());
    // The reset value is cut to the register's width, so bits above it cannot count as a
    // difference.
    const bool differs = value && *value != (reg->getDefaultValue() & lowMask(registerdump::registerWidth(reg)));
    m_model->item(row, Differs)->setText(differs ? QStringLiteral("\u2260") : QString());

    // Numbers the child rows, so it must advance once per named field and skip the others, as in
    // rebuild().
    int child = 0;
    for (const RegisterSegment& field : reg->getSegments()) {
        if (!isNamedField(field))
            continue;
        QStandardItem* fieldValue = head->child(child, Value);
        // Testing changed first makes sure that both values exist. From 0x10 to 0x12 a field at
        // bit 1 is highlighted and one at bit 4 is not.
        const bool fieldChanged = changed && bitsOf(field, *value) != bitsOf(field, *before);
        fieldValue->setText(value ? fieldValueText(field, bitsOf(field, *value)) : QString());
        fieldValue->setData(fieldChanged, kChangedRole);
        fieldValue->setBackground(fieldChanged ? QBrush(kChanged) : QBrush());
        head->child(child, Differs)
            ->setText(value && bitsOf(field, *value) != bitsOf(field, reg->getDefaultValue()) ? QStringLiteral("\u2260")
                                                                                              : QString());
        ++child;
    }
}

// Records the time of a read, in m_readAt and in the row. The code that reads calls this itself as
// well as eventFilter(), so a read that brings the same value again still gets a new time.
void RegisterTableWidget::markRead(int row)
{
    if (row < 0 || row >= m_registers.size())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_readAt.insert(m_registers[row].get(), now);
    m_model->item(row, LastRead)->setText(now.toString(QStringLiteral("HH:mm:ss.zzz")));
}

bool RegisterTableWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kValueProperty) {
        const int row = rowOf(qobject_cast<Register*>(watched));
        // Taken before refresh(), which overwrites the value last shown.
        const bool hadValue = m_shown.value(qobject_cast<Register*>(watched)).has_value();
        refresh(row);
        // The time is set if there was a value before or is one now. A change from no value to no
        // value is not taken as a read.
        if (row >= 0 && (hadValue || m_shown.value(m_registers[row].get())))
            markRead(row);
    }
    // The event is only observed: it still reaches the register and other filters.
    return QWidget::eventFilter(watched, event);
}

bool RegisterTableWidget::loadAll()
{
    m_error.clear();
    // Registers that a read clears take part only if the box is ticked.
    const QList<QSharedPointer<Register>> registers = bulkReadRegisters(m_registers, m_clearing->isChecked());
    // Holds the last index reported by the progress callback; -1 means that no read was begun.
    int reading = -1;
    const bool ok = readRegisters(registers, [&reading](int index, int, const QString&) { reading = index; });
    // Stamps each register that was begun, up to and including the last one: if the report stopped
    // at index 4, these are 0 to 4. The list read can be shorter than the table, hence the lookup
    // of each row.
    for (int i = 0; i <= reading && i < registers.size(); ++i)
        markRead(rowOf(registers[i].get()));
    // After a failure the register reported last is taken as the one that failed, and its note
    // gives the reason.
    if (!ok && reading >= 0 && reading < registers.size())
        m_error = QStringLiteral("%1: %2").arg(registers[reading]->getName(), regValNote(registers[reading]));
    return ok;
}

void RegisterTableWidget::loadAllClicked()
{
    m_loadAll->setEnabled(false);
    const bool ok = loadAll();
    m_loadAll->setEnabled(true);
    if (!ok)
        QMessageBox::warning(this, QStringLiteral("Error occured"), m_error);
}

QJsonObject RegisterTableWidget::dumpDocument() const
{
    QJsonArray array;
    QStringList skipped;
    for (const QSharedPointer<Register>& reg : m_registers) {
        // A register without a value is listed by name as skipped, so the dump does not pass off a
        // made-up number as read.
        if (!hasRegVal(reg)) {
            skipped << reg->getName();
            continue;
        }
        array.append(registerdump::registerObject(reg, addressOf(*reg),
                                                  regVal(reg) & lowMask(registerdump::registerWidth(reg))));
    }
    const int index = Adapter::get().getSelectedIndex();
    return registerdump::document(m_mapPath, index, QString(), array, skipped);
}

// Writes the values that the registers hold at this moment; nothing is read from the device for
// it.
bool RegisterTableWidget::exportTo(const QString& path)
{
    const filesave::Outcome outcome =
        filesave::replaceFile(path, QJsonDocument(dumpDocument()).toJson(QJsonDocument::Indented));
    m_error = outcome.saved ? QString() : QStringLiteral("Unable to write %1: %2").arg(path, outcome.error);
    return outcome.saved;
}

void RegisterTableWidget::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export register values"), QString(),
                                                      tr("Register dumps (*.json);;All files (*)"));
    if (!path.isEmpty() && !exportTo(path))
        QMessageBox::warning(this, QStringLiteral("Error occured"), m_error);
}

bool RegisterTableWidget::compareWith(const QString& path)
{
    const std::optional<QList<registerdump::Entry>> entries = registerdump::readFile(path, m_registers, &m_error);
    // Returns before anything is reset, so the marks of an earlier comparison stay when the file
    // cannot be used.
    if (!entries)
        return false;
    m_error.clear();
    m_dumpDiffers.clear();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_model->item(row, Dump)->setText(QString());
        for (int column = 0; column < ColumnCount; ++column)
            m_model->item(row, column)->setData(QVariant(), Qt::BackgroundRole);
        // The value is the one already shown, so this also ends its highlight as changed and the
        // comparison starts from plain rows.
        refresh(row);
    }
    for (const registerdump::Entry& entry : *entries) {
        // Entries for registers outside this table are passed over.
        const int row = entry.reg ? rowOf(entry.reg.get()) : -1;
        if (row < 0)
            continue;
        const QSharedPointer<Register>& reg = m_registers[row];
        // The dump's value is shown even if the register has no value of its own; only the
        // comparison needs both.
        m_model->item(row, Dump)->setText(hexOf(reg, entry.value));
        if (!hasRegVal(reg))
            continue;
        // As tarvik-cli diff: the writable fields, which hold the configuration.
        quint32 writable = 0;
        for (const RegisterSegment& field : reg->getSegments()) {
            if (field.getAccessType() == RegisterAccessType::RW)
                writable |= lowMask(field.getLength()) << field.getLowBit();
        }
        // The exclusive or leaves the bits that differ, and the mask keeps the writable ones. With
        // 0x1234 here, 0x1235 in the dump and a mask of 0xFFF0, only bit 0 differs and the row
        // stays unmarked.
        if (((regVal(reg) ^ entry.value) & writable) == 0)
            continue;
        m_dumpDiffers << reg->getName();
        for (int column = 0; column < ColumnCount; ++column) {
            // The value cell keeps its own colour, which stands for a changed value.
            if (column != Value)
                m_model->item(row, column)->setBackground(QBrush(kDumpDiffers));
        }
    }
    return true;
}

void RegisterTableWidget::compareClicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Compare with a register dump"), QString(),
                                                      tr("Register dumps (*.json);;All files (*)"));
    if (path.isEmpty())
        return;
    // The live dongle against the dump: read first, as Load All.
    m_loadAll->setEnabled(false);
    const bool read = loadAll();
    m_loadAll->setEnabled(true);
    // A failed load skips the comparison, so m_error still holds the reason of the load when the
    // message appears.
    if (!read || !compareWith(path))
        QMessageBox::warning(this, QStringLiteral("Error occured"), m_error);
}

QString RegisterTableWidget::rowText(const QSharedPointer<Register>& reg) const
{
    QString text = QStringLiteral("%1  %2  %3\n")
                       .arg(reg->getName(), numbertext::registerAddress(accessSelector(*reg), reg->getAddress()),
                            hasRegVal(reg) ? hexOf(reg, regVal(reg)) : QStringLiteral("-"));
    // Field values are cut out of the register's value, so without one the first line, with "-" as
    // value, is all there is.
    if (!hasRegVal(reg))
        return text;
    for (const RegisterSegment& field : reg->getSegments()) {
        if (isNamedField(field))
            text +=
                QStringLiteral("  %1 = %2\n").arg(field.getName(), fieldValueText(field, bitsOf(field, regVal(reg))));
    }
    return text;
}

QMenu* RegisterTableWidget::contextMenuFor(const QSharedPointer<Register>& reg)
{
    // There is one menu at a time. It is a member because popup() returns at once and the menu has
    // to live on; the previous one goes when the next is made.
    delete m_menu;
    m_menu = new QMenu(this);
    QAction* load = m_menu->addAction(tr("Load"));
    QAction* save = m_menu->addAction(tr("Save"));
    QAction* copy = m_menu->addAction(tr("Copy"));
    // Save writes the value that the register holds, so there must be one.
    save->setEnabled(hasRegVal(reg));
    // The action holds a shared pointer of its own, so the register lives on even if the table is
    // given other registers while the menu is open.
    connect(load, &QAction::triggered, this, [this, reg] {
        readRegister(reg).then(this, [this, reg](bool ok) {
            // The row is looked up when the read has ended, as the table may hold other registers
            // by then; markRead() ignores a row of -1.
            markRead(rowOf(reg.get()));
            if (!ok)
                QMessageBox::warning(this, QStringLiteral("Error occured"),
                                     QStringLiteral("%1: %2").arg(reg->getName(), regValNote(reg)));
        });
    });
    connect(save, &QAction::triggered, this, [this, reg] {
        // A failed write is explained by the register's note, or by the adapter's message when the
        // note is empty.
        writeRegister(reg).then(this, [this, reg](bool ok) {
            if (!ok)
                QMessageBox::warning(this, QStringLiteral("Error occured"),
                                     QStringLiteral("%1: %2").arg(reg->getName(), regValNote(reg).isEmpty()
                                                                                      ? Adapter::get().getErrorMessage()
                                                                                      : regValNote(reg)));
        });
    });
    connect(copy, &QAction::triggered, this, [this, reg] { QApplication::clipboard()->setText(rowText(reg)); });
    return m_menu;
}

void RegisterTableWidget::showContextMenu(const QPoint& position)
{
    QModelIndex index = m_proxy->mapToSource(m_view->indexAt(position));
    if (!index.isValid())
        return;
    // A click on a field row climbs to its register, since the menu acts on whole registers.
    while (index.parent().isValid())
        index = index.parent();
    if (index.row() < 0 || index.row() >= m_registers.size())
        return;
    // The position is relative to the viewport, as indexAt() expects, so it is the viewport that
    // maps it to the screen.
    contextMenuFor(m_registers[index.row()])->popup(m_view->viewport()->mapToGlobal(position));
}

// Builds the list of items from the selected rows and the chosen counter, starts the watch and
// then prepares the plot. If there is nothing to watch or the start fails, the reason goes to
// m_error and the state label, and the plot is left as it was.
bool RegisterTableWidget::startWatch()
{
    m_error.clear();
    QList<WatchItem> items;
    // Adds a register only once, however many of its fields are selected: two fields of one
    // register give one register item and two field items.
    const auto registerItem = [&items](const QSharedPointer<Register>& reg) {
        const RegisterAddress address = addressOf(*reg);
        for (const WatchItem& item : std::as_const(items)) {
            if (item.kind == WatchItem::Kind::Register && item.address == address)
                return;
        }
        items << WatchItem::ofRegister(reg->getName(), address, reg);
    };
    // Collected apart and appended later, so the items are ordered as registers, fields, counter.
    QList<WatchItem> fields;
    const QModelIndexList selected =
        m_view->selectionModel() ? m_view->selectionModel()->selectedRows() : QModelIndexList();
    for (const QModelIndex& proxyIndex : selected) {
        const QModelIndex index = m_proxy->mapToSource(proxyIndex);
        if (!index.parent().isValid()) {
            if (index.row() < m_registers.size())
                registerItem(m_registers[index.row()]);
            continue;
        }
        const int row = index.parent().row();
        if (row >= m_registers.size())
            continue;
        const QSharedPointer<Register>& reg = m_registers[row];
        int child = 0;
        for (const RegisterSegment& field : reg->getSegments()) {
            if (!isNamedField(field))
                continue;
            if (child++ == index.row()) {
                // A field brings its register along, because watchChanged() updates the table from
                // register items only.
                registerItem(reg);
                fields << WatchItem::ofField(reg->getName() + QLatin1Char('.') + field.getName(), addressOf(*reg), reg,
                                             field);
            }
        }
    }
    items << fields;
    if (m_counter->currentIndex() > 0)
        items << WatchItem::ofCounter(m_counter->currentData().toInt());
    if (items.isEmpty()) {
        m_error = tr("Select the registers or fields to watch, or choose a counter");
        m_watchState->setText(m_error);
        return false;
    }
    if (!m_watch->start(items, m_interval->value())) {
        m_error = m_watch->error();
        m_watchState->setText(m_error);
        return false;
    }
    // The plot shows a field or a counter first: what a watch is mostly for.
    m_plotChoice->blockSignals(true);
    // The signals are held back meanwhile, as refilling the box would clear and rename the plot on
    // the way. Both are done once below.
    m_plotChoice->clear();
    int chosen = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The entry carries the item's position in the watch, by which watchRound() finds its
        // value.
        m_plotChoice->addItem(items[i].name, int(i));
        // With a register, one of its fields and a counter, this picks index 1, the field. A
        // counter watched alone is item 0, which chosen already names.
        if (chosen == 0 && items[i].kind != WatchItem::Kind::Register)
            chosen = int(i);
    }
    m_plotChoice->setCurrentIndex(chosen);
    m_plotChoice->blockSignals(false);
    m_plot->clear();
    m_plot->setTitle(m_plotChoice->currentText());
    // Needed when the watch was started by a call and not by a click on the button.
    m_watchButton->setChecked(true);
    m_watchState->setText(tr("Watching %n item(s)", nullptr, int(items.size())));
    return true;
}

void RegisterTableWidget::stopWatch()
{
    // The watch is made in ensureBuilt(), so the table must have been built before this is called.
    m_watch->stop();
}

// A register's value goes into the register, which the table (and the register editor) then show.
void RegisterTableWidget::watchChanged(int item, quint32 value)
{
    const WatchItem& watched = m_watch->items().at(item);
    // Fields and counters have no row value to set here; a watched field's register is an item of
    // its own.
    if (watched.kind == WatchItem::Kind::Register && watched.reg) {
        setRegVal(watched.reg, value);
        markRead(rowOf(watched.reg.get()));
    }
}

void RegisterTableWidget::watchRound()
{
    const int item = m_plotChoice->currentData().toInt();
    // Without a value for the plotted item there is no point to draw.
    if (item < 0 || item >= m_watch->values().size() || !m_watch->values().at(item))
        return;
    // Adds a point in each round that has a value, changed or not, so a steady value is drawn as a
    // level line and the time axis moves on.
    m_plot->addSample(QDateTime::currentDateTime(), double(*m_watch->values().at(item)));
    m_watchState->setText(tr("Watching %n item(s): %1 = %2", nullptr, int(m_watch->items().size()))
                              .arg(m_plotChoice->currentText())
                              .arg(*m_watch->values().at(item)));
    // watchChanged() hears of changes only, so registers that kept their value get their new read
    // time here.
    for (qsizetype i = 0; i < m_watch->items().size(); ++i) {
        const WatchItem& watched = m_watch->items().at(i);
        if (watched.kind == WatchItem::Kind::Register && watched.reg)
            markRead(rowOf(watched.reg.get()));
    }
}

bool RegisterTableWidget::setFieldValue(const QSharedPointer<Register>& reg, const QString& name, quint32 value)
{
    // The value of the whole register is needed, as the bits outside the field are taken over from
    // it.
    if (!reg || !hasRegVal(reg))
        return false;
    for (const RegisterSegment& field : reg->getSegments()) {
        if (field.getName() != name || !isNamedField(field))
            continue;
        // A value too large for the field would spill into its neighbours: a field of 3 bits takes
        // at most 7.
        if (value > lowMask(field.getLength()))
            return false;
        const quint32 mask = lowMask(field.getLength()) << field.getLowBit();
        // Clears the field's bits and puts the new ones in. Setting bits 7:5 of 0xFF to 3 uses the
        // mask 0xE0: 0xFF & ~0xE0 = 0x1F, and 0x1F | 0x60 = 0x7F.
        setRegVal(reg, (regVal(reg) & ~mask) | (value << field.getLowBit()));
        return true;
    }
    return false;
}
