/*
 * Lets the user edit a register map in memory and writes it out only on request. The bit editor
 * and the Add and Remove buttons change the registers held by the base class, and unsaved work is
 * found by comparing a serialized snapshot of them with the one taken at the last load or save.
 * Every way of saving ends in saveTo, which also renews that snapshot. Closing, whether of the
 * editor or of the window around it, first passes through maySafelyClose.
 */
#include "regedit/editableregeditwidget.h"

#include "registers/fieldvalues.h"
#include "registers/registerloader.h"
#include "settings/config.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIODevice>
#include <QMessageBox>
#include <QPushButton>

#include "regedit/bitdescriptorwindow.h"

namespace {

QString chooseSavePath(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save register map"), suggested,
                                        QStringLiteral("Register maps (*.dev *.xml);;All files (*)"));
}

// Everything of a register that its map entry holds.
void writeSnapshot(QDataStream& out, const Register& reg)
{
    out << reg.getId() << reg.getName() << reg.getGroup() << reg.getDescription() << reg.getWidth()
        << quint8(reg.getAccesssMethod()) << reg.getAddress() << reg.getSelector() << reg.getDefaultValue()
        << reg.isInternal();
    for (const RegisterSegment& segment : reg.getSegments())
        out << segment.getRange() << quint8(segment.getAccessType()) << segment.getName() << segment.getDescription()
            << segment.getPinGroup() << segment.getPinLabel() << segment.getPinOptions() << quint8(segment.getEffect())
            << fieldvalues::namedValuesText(segment.getNamedValues());
}

}  // namespace

EditableRegEditWidget::EditableRegEditWidget(QWidget* parent)
    : RegisterManager(true, parent)
{
    // Set as a replaceable function so that saving can run without a file dialog.
    askSavePath = [this](const QString& suggested) { return chooseSavePath(this, suggested); };

    addBits(0, RegisterBitsFlag::ShowBitNumbers | RegisterBitsFlag::ShowDescriptors, QString(),
            {{2, QStringLiteral("BIN")}, {10, QStringLiteral("DEC")}, {16, QStringLiteral("HEX")}});

    m_removeButton = new QPushButton(QStringLiteral("Remove"), this);
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_saveButton = new QPushButton(QStringLiteral("Save All"), this);
    m_saveAsButton = new QPushButton(QStringLiteral("Save As ..."), this);
    m_removeButton->setObjectName(QStringLiteral("btn_remove"));
    m_addButton->setObjectName(QStringLiteral("btn_add"));
    m_saveButton->setObjectName(QStringLiteral("btn_save_all"));
    m_saveAsButton->setObjectName(QStringLiteral("btn_save_as"));
    addListButton(m_removeButton, false);
    addListButton(m_addButton, false);
    addGlobalButton(m_saveAsButton, -1);
    addGlobalButton(m_saveButton, -1);

    connect(this, &RegisterManager::onSelectionChanged, this, &EditableRegEditWidget::selectionChanged);
    connect(this, &RegisterManager::onValueChanged, this, &EditableRegEditWidget::valueChanged);
    connect(m_removeButton, &QPushButton::clicked, this, &EditableRegEditWidget::delClicked);
    connect(m_addButton, &QPushButton::clicked, this, &EditableRegEditWidget::addClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &EditableRegEditWidget::saveClicked);
    connect(m_saveAsButton, &QPushButton::clicked, this, &EditableRegEditWidget::saveAsClicked);

    loadConfiguredRegisters();
    // Taken after loading, since an earlier baseline would make the loaded registers themselves
    // look like edits.
    m_savedSnapshot = snapshot();
}

// Since contents are compared rather than edits counted, a default value changed from 5 to 6 and
// back to 5 leaves nothing to save.
QByteArray EditableRegEditWidget::snapshot() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const QSharedPointer<Register>& reg : mapRegisters())
        writeSnapshot(out, *reg);
    return bytes;
}

bool EditableRegEditWidget::hasUnsavedChanges() const
{
    // Edits in an open field window are not in the registers until that window saves them, so the
    // snapshot alone would miss them.
    return snapshot() != m_savedSnapshot || !changedFieldWindows().isEmpty();
}

bool EditableRegEditWidget::maySafelyClose()
{
    if (!hasUnsavedChanges())
        return true;
    const QString path = Configuration::get().registerMapPath();
    // A leading colon marks a Qt resource path, which has no file name worth showing to the user.
    const QString map = path.startsWith(QLatin1Char(':')) ? tr("the built-in register map")
                                                          : QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
    const auto answer =
        QMessageBox::question(this, tr("Unsaved register map"), tr("Save changes to %1?").arg(map),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // The open field windows first: their changes belong to the map that is saved. One that cannot take its
    // named values stays open, saying why, and the map waits with it.
    bool fieldsSaved = true;
    // saveChanges() stands first so that it runs for every window even after one has failed: with
    // results false then true, the second window is still saved and fieldsSaved stays false.
    for (BitDescriptorWindow* window : changedFieldWindows())
        fieldsSaved = window->saveChanges() && fieldsSaved;
    // The map is written only when every field window was saved. Cancelling the file dialog also
    // gives false here, which keeps the editor open.
    return fieldsSaved && saveMap();
}

void EditableRegEditWidget::showEvent(QShowEvent* event)
{
    RegisterManager::showEvent(event);
    QWidget* frame = window();
    // An embedded editor gets no close event when its surrounding window is closed, so it filters
    // that window's events. The check runs on each show because the editor may have moved to
    // another window, whose predecessor must then be released.
    if (frame != this && frame != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = frame;
        frame->installEventFilter(this);
    }
}

void EditableRegEditWidget::closeEvent(QCloseEvent* event)
{
    if (!maySafelyClose()) {
        event->ignore();
        return;
    }
    RegisterManager::closeEvent(event);
}

bool EditableRegEditWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Ignoring the event tells the window that its closing was refused, and returning true keeps
    // the event from reaching the window's own handler, which could accept it again.
    if (watched == m_watchedWindow && event->type() == QEvent::Close && !maySafelyClose()) {
        event->ignore();
        return true;
    }
    return RegisterManager::eventFilter(watched, event);
}

void EditableRegEditWidget::selectionChanged(bool selected)
{
    // Losing the selection leaves the bit editor's value alone, as there is no register to read
    // from.
    if (selected)
        changeValue(getSelectedRegister()->getDefaultValue(), 0);
}

void EditableRegEditWidget::valueChanged(uint32_t val, int id)
{
    Q_UNUSED(id);
    // The edit goes straight into the register in memory, where the next snapshot comparison finds
    // it. Without a selection the value is dropped.
    if (const QSharedPointer<Register> reg = getSelectedRegister())
        reg->setDefaultValue(val);
}

void EditableRegEditWidget::addClicked()
{
    auto reg = QSharedPointer<Register>::create();
    reg->setName(QStringLiteral("New register"));
    // The new register starts out beside the selected one, sharing its group, selector and width
    // but not its address. Without a selection it joins the first known group, or "Default" when
    // there are no groups.
    if (const QSharedPointer<Register> selected = getSelectedRegister()) {
        reg->setGroup(selected->getGroup());
        reg->setSelector(selected->getSelector());
        reg->setWidth(selected->getWidth());
    } else if (!m_groups.isEmpty()) {
        reg->setGroup(m_groups.first());
    } else {
        reg->setGroup(QStringLiteral("Default"));
    }
    addRegister(reg, true);
}

void EditableRegEditWidget::delClicked()
{
    if (const QSharedPointer<Register> selected = getSelectedRegister())
        removeRegister(selected);
}

void EditableRegEditWidget::saveClicked()
{
    saveMap();
}

void EditableRegEditWidget::saveAsClicked()
{
    saveMapAs();
}

bool EditableRegEditWidget::saveMap()
{
    const QString configured = Configuration::get().registerMapPath();
    // The built-in map cannot be written: the user chooses a file for the edited map.
    if (configured.startsWith(QLatin1Char(':')))
        return saveMapAs();
    return saveTo(configured);
}

bool EditableRegEditWidget::saveMapAs()
{
    const QString configured = Configuration::get().registerMapPath();
    const QString suggested = configured.startsWith(QLatin1Char(':'))
                                  ? QDir::current().absoluteFilePath(QStringLiteral("config/register_map.dev"))
                                  : configured;
    // An unset askSavePath counts as a cancelled dialog.
    const QString path = askSavePath ? askSavePath(suggested) : QString();
    if (path.isEmpty()) {
        emit onMessage(QStringLiteral("Registers not saved"));
        return false;
    }
    return saveTo(path);
}

bool EditableRegEditWidget::saveTo(const QString& path)
{
    if (!saveRegisters(path)) {
        emit onMessage(QStringLiteral("Registers not saved"));
        // The reason (a full disk, say) and what became of the file.
        const QString reason = Singleton<RegisterLoader>::get().errorString();
        QMessageBox::warning(
            this, QStringLiteral("Registers not saved"),
            QStringLiteral("The register map could not be written to \"%1\".").arg(QDir::toNativeSeparators(path)) +
                (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason),
            QMessageBox::Ok);
        return false;
    }
    // Reached only after a successful write, so a failed one keeps the old configured map. The
    // path is made absolute so that it does not depend on the current directory later.
    Configuration::get().set_register_map(QFileInfo(path).absoluteFilePath());
    // Renewed before saved() is emitted, so that receivers already compare against the written
    // state.
    m_savedSnapshot = snapshot();
    emit onMessage(QStringLiteral("Registers saved"));
    emit saved();
    return true;
}
