#include "regedit/registerbitswidget.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpacerItem>
#include <algorithm>
#include <optional>
#include <utility>

#include "settings/config.h"
#include "regedit/bitdescriptorwidget.h"
#include "regedit/bitdescriptorwindow.h"
#include "regedit/fixedbutton.h"
#include "base/numbertext.h"
#include "registers/registertypes.h"
#include "ui_registerbitswidget.h"
#include "widgets/signalblocker.h"

namespace {

constexpr const char* kIndexProperty = "index";
constexpr const char* kBaseProperty = "base";
const QString kCutIcon = QStringLiteral(":/icons/cut.svg");
const QString kJoinIcon = QStringLiteral(":/icons/plus.svg");
const QString kZero = QStringLiteral("0");
const QString kOne = QStringLiteral("1");

bool isWritable(RegisterAccessType type)
{
    return getAccessTypes().value(type).writable;
}

// Hexadecimal digits of a register of this width.
int hexDigits(int width)
{
    return qMax(1, (width + 3) / 4);
}

// The largest value a register of this width holds.
quint32 maxValue(int width)
{
    if (width <= 0)
        return 0;
    if (width >= 32)
        return 0xFFFFFFFFu;
    return static_cast<quint32>((quint64(1) << width) - 1);
}

// "0000 1000 1111 1111": as many binary digits as the register has bits, in groups of four from the right.
QString binaryText(quint32 value, int width)
{
    const QString digits = QString::number(value, 2).rightJustified(qMax(1, width), u'0');
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 4 == 0)
            grouped += u' ';
        grouped += digits.at(i);
    }
    return grouped;
}

// A number typed into the line edit of `base`: that base's digits, in groups separated by blanks or "_" or
// not, or a 0x hexadecimal number (in any base's edit). Up to 64 bits, so that a number too wide for the
// register can be told from one that is no number.
std::optional<quint64> parseTyped(const QString& text, int base)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
        base = 16;
    }
    // Separators between digits only, and nothing but digits of the base (no sign, no second prefix).
    if (digits.isEmpty() || !digits.front().isLetterOrNumber() || !digits.back().isLetterOrNumber())
        return std::nullopt;
    digits.remove(u' ');
    digits.remove(u'_');
    for (const QChar c : std::as_const(digits))
        if (!c.isLetterOrNumber())
            return std::nullopt;
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, base);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

}  // namespace

RegisterBitsWidget::RegisterBitsWidget(QFlags<RegisterBitsFlag> flags, QWidget* parent)
    : QWidget(parent)
    , m_flags(flags)
    , ui(std::make_unique<Ui::RegisterBitsWidget>())
    , m_placeholder(QSharedPointer<Register>::create())
{
    ui->setupUi(this);
    setDescriptionRegister(m_placeholder);
}

RegisterBitsWidget::~RegisterBitsWidget() = default;

void RegisterBitsWidget::setDescriptionRegister(QSharedPointer<Register> reg)
{
    SignalBlocker blocker(this);

    if (m_register && !isPlaceholderShown())
        disconnect(m_register.data(), nullptr, this, nullptr);

    if (reg) {
        m_register = reg;
        if (!isPlaceholderShown()) {
            connect(m_register.data(), &Register::onWidthChanged, this, &RegisterBitsWidget::registerWidthChanged);
            connect(m_register.data(), &Register::onSegmentsChanged, this,
                    &RegisterBitsWidget::registerSegmentsChanged);
        }
    } else {
        m_register = m_placeholder;
    }

    createRegister();
    createDescriptors(true);
    setValue(0, false);
}

void RegisterBitsWidget::createRegister()
{
    const int width = m_register->getWidth();
    if (m_bitButtons.size() == width && m_builtSize == bitButtonSize())
        return;
    // The descriptors may refer to fields the register no longer has: they are made again for the new row.
    destroyDescriptors();
    destroyRegister();
    m_builtSize = bitButtonSize();

    if ((m_flags & (Editable | ShowBitNumbers)) && width > 0) {
        for (int bit = width - 1; bit >= 0; --bit) {
            m_bitLabels.append(createBitLabel(bit));
            if ((m_flags & Editable) && bit > 0)
                m_joinButtons.prepend(createJoinButton(bit - 1));
        }
    }
    for (int bit = width - 1; bit >= 0; --bit)
        m_bitButtons.prepend(createBitButton(bit));
    layOutRows();
    keepTabOrderPlace();
}

QSize RegisterBitsWidget::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return {std::max(hint.width(), m_oneRowWidth), hint.height()};
}

QSize RegisterBitsWidget::minimumSizeHint() const
{
    const QSize hint = QWidget::minimumSizeHint();
    return {std::min(hint.width(), m_wrappedWidth), hint.height()};
}

void RegisterBitsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rearrangeForWidth();
}

void RegisterBitsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rearrangeForWidth();
}

void RegisterBitsWidget::rearrangeForWidth()
{
    // Showing the placed widgets lays out the window, which resizes this editor: the arrangement in progress
    // is looked at again when it is done.
    if (m_arranging)
        return;
    // Twice at most: the width the editor gets does not depend on its arrangement, so a second look finds the
    // first one right.
    bool changed = false;
    for (int pass = 0; pass < 2; ++pass) {
        const int wanted = wantedBitsPerRow();
        if (wanted == m_bitsPerRow)
            break;
        arrange(wanted);
        changed = true;
    }
    if (changed)
        updateGeometry();
}

void RegisterBitsWidget::layOutRows()
{
    const int width = m_register->getWidth();
    if (width > kWrappedRowBits) {
        arrange(kWrappedRowBits);
        m_wrappedWidth = ui->grid->minimumSize().width();
    }
    arrange(width);
    m_oneRowWidth = ui->grid->minimumSize().width();
    if (width <= kWrappedRowBits)
        m_wrappedWidth = m_oneRowWidth;
    rearrangeForWidth();
    updateGeometry();
}

int RegisterBitsWidget::wantedBitsPerRow() const
{
    const int bits = m_register->getWidth();
    // Until it is shown, the editor is as wide as it likes to be.
    if (bits <= kWrappedRowBits || !isVisible() || width() >= m_oneRowWidth)
        return bits;
    return kWrappedRowBits;
}

void RegisterBitsWidget::arrange(int perRow)
{
    const int width = m_register->getWidth();
    if (perRow <= 0 || perRow > width)
        perRow = qMax(1, width);
    m_bitsPerRow = perRow;
    const QScopedValueRollback<bool> arranging(m_arranging, true);

    QGridLayout* grid = ui->grid;
    for (QList<QWidget*> widgets : {QList<QWidget*>(m_bitLabels.cbegin(), m_bitLabels.cend()),
                                    QList<QWidget*>(m_joinButtons.cbegin(), m_joinButtons.cend()),
                                    QList<QWidget*>(m_bitButtons.cbegin(), m_bitButtons.cend()),
                                    QList<QWidget*>(m_descriptors.cbegin(), m_descriptors.cend())})
        for (QWidget* widget : widgets)
            grid->removeWidget(widget);
    qDeleteAll(m_continuations);
    m_continuations.clear();
    // Room the row does not need stays right of it, so that the bits keep their spacing.
    if (!m_rest) {
        m_rest = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    } else {
        grid->removeItem(m_rest);
    }
    grid->addItem(m_rest, 0, 3 + 3 * perRow + 2);

    // The first grid row of the row that holds a bit, and the bit's first column.
    const int rows = (width + perRow - 1) / perRow;
    const auto rowOf = [rows, perRow](int bit) { return 3 * (rows - 1 - bit / perRow); };
    const auto columnOf = [perRow](int bit) { return 3 + 3 * (perRow - 1 - bit % perRow); };
    QList<QWidget*> placed;
    const auto place = [grid, &placed](QWidget* widget, int row, int column, int columnSpan) {
        grid->addWidget(widget, row, column, 1, columnSpan);
        placed.append(widget);
    };

    for (qsizetype i = 0; i < m_bitLabels.size(); ++i) {
        const int bit = width - 1 - int(i);
        place(m_bitLabels[i], rowOf(bit), columnOf(bit) + 1, 1);
    }
    // Join button k lies between bits k + 1 and k, after bit k + 1 in its row.
    for (qsizetype index = 0; index < m_joinButtons.size(); ++index) {
        const int bit = int(index) + 1;
        place(m_joinButtons[index], rowOf(bit), columnOf(bit) + 2, 2);
    }
    for (qsizetype bit = 0; bit < m_bitButtons.size(); ++bit)
        place(m_bitButtons[bit], rowOf(int(bit)) + 1, columnOf(int(bit)), 3);

    const int size = m_builtSize;
    for (BitDescriptorWidget* descriptor : std::as_const(m_descriptors)) {
        RegisterSegment& segment = descriptor->segment();
        const int low = segment.getLowBit();
        int high = std::min(int(segment.getHighBit()), width - 1);
        if (high < low) {
            descriptor->hide();
            continue;
        }
        // One piece of the field in each row it crosses; the first one is the field's own descriptor.
        for (BitDescriptorWidget* piece = descriptor; high >= low; piece = nullptr) {
            if (!piece) {
                piece = new BitDescriptorWidget(false, segment, this);
                connect(descriptor, &BitDescriptorWidget::onDataChanged, piece, &BitDescriptorWidget::update);
                m_continuations.append(piece);
            }
            const int pieceLow = std::max(low, high - high % perRow);
            const int length = high - pieceLow + 1;
            piece->setWidth(size + (grid->horizontalSpacing() + size) * (length - 1));
            place(piece, rowOf(high) + 2, columnOf(high), 3 * length);
            high = pieceLow - 1;
        }
    }
    // Widgets made while the editor is shown would be shown by the layout only later, and not be measured.
    for (QWidget* widget : std::as_const(placed))
        widget->show();
}

void RegisterBitsWidget::applyBitButtonSize()
{
    // Collected first: a rebuild deletes widgets of the list.
    QList<QPointer<RegisterBitsWidget>> editors;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* bits = qobject_cast<RegisterBitsWidget*>(widget))
            editors.append(bits);
    }
    for (const QPointer<RegisterBitsWidget>& bits : std::as_const(editors)) {
        if (bits)
            bits->rebuildForButtonSize();
    }
}

void RegisterBitsWidget::rebuildForButtonSize()
{
    if (m_builtSize == bitButtonSize())
        return;
    SignalBlocker blocker(this);
    const unsigned int value = m_value;
    createRegister();
    createDescriptors();
    setValue(value, true);
}

void RegisterBitsWidget::destroyRegister()
{
    qDeleteAll(m_bitButtons);
    qDeleteAll(m_bitLabels);
    qDeleteAll(m_joinButtons);
    m_bitButtons.clear();
    m_bitLabels.clear();
    m_joinButtons.clear();
}

void RegisterBitsWidget::createDescriptors(bool reuse)
{
    const bool reused = reuse && reuseDescriptors();
    if (!reused)
        destroyDescriptors();

    for (RegisterSegment& segment : m_register->getSegments()) {
        if ((m_flags & ShowDescriptors) && !reused) {
            auto* descriptor = new BitDescriptorWidget(bool(m_flags & Editable), segment, this);
            m_descriptors.append(descriptor);
            m_descriptorRanges.append({segment.getLowBit(), segment.getHighBit()});
            connect(descriptor, &BitDescriptorWidget::onDataChanged, this, &RegisterBitsWidget::updateButtonsEnabled);
        }
        if (m_flags & Editable) {
            for (int bit = segment.getHighBit(); bit >= segment.getLowBit(); --bit)
                setJoinState(bit > segment.getLowBit(), bit - 1);
        }
    }
    if (reused) {
        // The descriptors stay in their places; their widths do not depend on their texts.
        rearrangeForWidth();
        updateGeometry();
    } else {
        layOutRows();
    }

    updateButtonsEnabled();
    keepTabOrderPlace();
}

bool RegisterBitsWidget::reuseDescriptors()
{
    QList<RegisterSegment>& segments = m_register->getSegments();
    if (!(m_flags & ShowDescriptors) || m_descriptors.isEmpty() || !m_continuations.isEmpty() ||
        m_descriptors.size() != segments.size() || m_descriptorRanges.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (m_descriptorRanges[i] != std::pair<int, int>(segments[i].getLowBit(), segments[i].getHighBit()))
            return false;
    }
    for (qsizetype i = 0; i < segments.size(); ++i)
        m_descriptors[i]->setSegment(segments[i]);
    return true;
}

void RegisterBitsWidget::destroyDescriptors()
{
    // A descriptor's configuration window is its child and goes with it: it refers to a field of
    // the list that is being rebuilt.
    qDeleteAll(m_continuations);
    m_continuations.clear();
    qDeleteAll(m_descriptors);
    m_descriptors.clear();
    m_descriptorRanges.clear();
}

// A new widget joins the Tab order at the end of its window. The rebuilt buttons and field
// descriptors are put back where the editor sits, in the order in which the editor first created
// them (join buttons, bit buttons, descriptors, each from the highest bit down): right after the
// nearest widget before the editor that takes the focus. The walk ends at the window, where the
// order starts; an editor with nothing before it keeps the order as it is.
void RegisterBitsWidget::keepTabOrderPlace()
{
    QWidget* const top = window();
    QWidget* previous = nullptr;
    for (QWidget* widget = previousInFocusChain(); widget && widget != this && widget != top;
         widget = widget->previousInFocusChain()) {
        if (!isAncestorOf(widget) && widget->focusPolicy() != Qt::NoFocus) {
            previous = widget;
            break;
        }
    }
    if (!previous)
        return;

    QList<QWidget*> order;
    for (auto it = m_joinButtons.crbegin(); it != m_joinButtons.crend(); ++it)
        order << *it;
    for (auto it = m_bitButtons.crbegin(); it != m_bitButtons.crend(); ++it)
        order << *it;
    for (BitDescriptorWidget* descriptor : std::as_const(m_descriptors))
        order << descriptor->findChildren<QWidget*>();
    for (QWidget* widget : std::as_const(order)) {
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        setTabOrder(previous, widget);
        previous = widget;
    }
}

QLabel* RegisterBitsWidget::createBitLabel(int bit)
{
    auto* label = new QLabel(this);
    if (m_flags & ShowBitNumbers)
        label->setText(QString::number(bit));
    label->setAlignment(Qt::AlignCenter);
    const int pointSize = bitButtonSize() / 4;
    if (pointSize > 0)
        label->setFont(QFont(label->font().family(), pointSize));
    return label;
}

QPushButton* RegisterBitsWidget::createBitButton(int bit)
{
    auto* button = new FixedButton(bitButtonSize(), this);
    button->setProperty(kIndexProperty, static_cast<unsigned>(bit));
    connect(button, &QPushButton::clicked, this, &RegisterBitsWidget::bitButtonClicked);
    return button;
}

QPushButton* RegisterBitsWidget::createJoinButton(int index)
{
    auto* button = new FixedButton(bitButtonSize() / 2, this);
    button->setProperty(kIndexProperty, static_cast<unsigned>(index));
    connect(button, &QPushButton::clicked, this, &RegisterBitsWidget::joinButtonClicked);
    return button;
}

void RegisterBitsWidget::setJoinState(bool joined, int index)
{
    if (index < 0 || index >= m_joinButtons.size())
        return;
    QPushButton* button = m_joinButtons[index];
    button->setIcon(QIcon(joined ? kCutIcon : kJoinIcon));
    button->setProperty(join_state_property, joined);
}

int RegisterBitsWidget::bitButtonSize() const
{
    return static_cast<int>(std::min<unsigned>(Configuration::get().bit_button_size(), QWIDGETSIZE_MAX));
}

void RegisterBitsWidget::joinButtonClicked()
{
    const QObject* button = sender();
    if (!button)
        return;
    const int boundary = static_cast<int>(button->property(kIndexProperty).toUInt());
    const int upperBit = boundary + 1;
    const bool cut = m_joinButtons.value(boundary) && m_joinButtons[boundary]->property(join_state_property).toBool();

    // The field that holds the bit above the boundary, and for a join the next one, which holds the bit below.
    const auto fields = [this, upperBit, cut]() -> std::optional<std::pair<RegisterSegment, RegisterSegment>> {
        const QList<RegisterSegment>& segments = m_register->getSegments();
        const auto upper = std::find_if(segments.cbegin(), segments.cend(), [upperBit](const RegisterSegment& s) {
            return s.getLowBit() <= upperBit && upperBit <= s.getHighBit();
        });
        if (upper == segments.cend())
            return std::nullopt;
        if (cut)
            return std::pair{*upper, *upper};
        const auto lower = upper + 1;
        if (lower == segments.cend())
            return std::nullopt;
        return std::pair{*upper, *lower};
    };
    // The fields are made anew, and their open windows go with them: the user decides about their changes first.
    if (!fields() || !settleFieldWindows())
        return;
    const auto found = fields();
    if (!found)
        return;
    const auto& [upper, lower] = *found;

    if (cut) {
        // Cut: the part below the boundary becomes a new default field; the upper part keeps its data.
        m_register->addSegment(RegisterSegment(upper.getLowBit(), static_cast<quint8>(boundary)));
        return;
    }
    // Join with the next field; the upper field's data wins.
    RegisterSegment merged = upper;
    merged.setRange(lower.getLowBit(), upper.getHighBit());
    m_register->addSegment(merged);
}

bool RegisterBitsWidget::settleFieldWindows()
{
    QList<BitDescriptorWindow*> windows;
    for (BitDescriptorWidget* descriptor : std::as_const(m_descriptors))
        windows << descriptor->findChildren<BitDescriptorWindow*>();
    const QString owner = m_register->getName().isEmpty() ? tr("the register") : m_register->getName();
    return BitDescriptorWindow::settle(BitDescriptorWindow::changedOf(windows), owner, this);
}

void RegisterBitsWidget::bitButtonClicked()
{
    const auto* button = qobject_cast<const QPushButton*>(sender());
    if (!button)
        return;
    const unsigned bit = button->property(kIndexProperty).toUInt();
    if (bit >= 32)
        return;
    unsigned int value = m_valueShown ? m_value : 0;
    if (!(value & (1u << bit)))
        value |= 1u << bit;
    else
        value &= ~(1u << bit);
    setValue(value, false);
}

void RegisterBitsWidget::setValue(unsigned int value, bool force)
{
    value = std::min<unsigned int>(value, maxValue(m_register->getWidth()));

    if ((!editsReadOnlyFields() && !force) || isPlaceholderShown()) {
        const unsigned int differing = value ^ m_value;
        for (const RegisterSegment& segment : m_register->getSegments()) {
            if (isWritable(segment.getAccessType()))
                continue;
            for (int bit = segment.getLowBit(); bit <= segment.getHighBit() && bit < 32; ++bit) {
                const unsigned int mask = 1u << bit;
                if (differing & mask)
                    value &= ~mask;
            }
        }
    }

    m_value = value;
    m_valueShown = true;
    showValueTexts();

    emit onValueChanged(m_value);
}

void RegisterBitsWidget::showNotRead(const QString& reason)
{
    m_value = 0;
    m_valueShown = false;
    m_notReadReason = reason;
    showValueTexts();
}

bool RegisterBitsWidget::editsReadOnlyFields() const
{
    return (m_flags & (EditReadOnly | Editable)) && !isPlaceholderShown();
}

QString RegisterBitsWidget::valueText(unsigned short base) const
{
    if (!m_valueShown)
        return QString();
    const int width = m_register->getWidth();
    if (base == 16)
        return numbertext::hexValue(m_value, hexDigits(width));
    if (base == 2)
        return binaryText(m_value, width);
    return QString::number(m_value, base);
}

void RegisterBitsWidget::showValueTexts()
{
    const QString notRead = m_valueShown ? QString() : tr("Not read: %1").arg(m_notReadReason);
    for (auto it = m_lineEdits.cbegin(); it != m_lineEdits.cend(); ++it) {
        SignalBlocker blocker(it.value());
        it.value()->setText(valueText(it.key()));
        it.value()->setToolTip(notRead);
    }
    for (int bit = 0; bit < m_bitButtons.size() && bit < 32; ++bit)
        m_bitButtons[bit]->setText(!m_valueShown ? QString() : (m_value >> bit) & 1u ? kOne : kZero);
}

void RegisterBitsWidget::linkLineEdit(QLineEdit* edit, unsigned short base)
{
    // QString's number conversions know the bases 2 to 36.
    if (!edit || base < 2 || base > 36)
        return;
    QLineEdit* previous = m_lineEdits.value(base);
    if (previous && previous != edit)
        disconnect(previous, &QLineEdit::editingFinished, this, &RegisterBitsWidget::valueEditFinished);

    m_lineEdits.insert(base, edit);
    edit->setProperty(kBaseProperty, base);
    connect(edit, &QLineEdit::editingFinished, this, &RegisterBitsWidget::valueEditFinished, Qt::UniqueConnection);

    // The new edit shows the current value and follows the current editing state at once.
    SignalBlocker blocker(edit);
    edit->setText(valueText(base));
    edit->setPlaceholderText(tr("not read"));
    applyLineEditState(edit);
}

void RegisterBitsWidget::valueEditFinished()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit || edit->isReadOnly() || m_refusing)
        return;
    const auto base = static_cast<unsigned short>(edit->property(kBaseProperty).toUInt());

    // A number in the edit's base (or 0x hexadecimal), grouped by blanks or not; anything else restores
    // the shown value. A number wider than the register is refused, not cut to fit.
    const std::optional<quint64> number = parseTyped(edit->text(), base);
    if (number && *number <= maxValue(m_register->getWidth())) {
        setValue(static_cast<unsigned int>(*number), false);
        return;
    }
    if (number) {
        refuseWideValue(edit, edit->text().trimmed());
        return;
    }

    SignalBlocker blocker(edit);
    edit->setText(valueText(base));
}

void RegisterBitsWidget::refuseWideValue(QLineEdit* edit, const QString& typed)
{
    {
        SignalBlocker blocker(edit);
        edit->setText(valueText(static_cast<unsigned short>(edit->property(kBaseProperty).toUInt())));
    }
    const int width = m_register->getWidth();
    const QString text = tr("%1 is wider than the %2 bits of %3 (at most %4). The value was not taken.")
                             .arg(typed)
                             .arg(width)
                             .arg(m_register->getName().isEmpty() ? tr("the register") : m_register->getName(),
                                  numbertext::hexValue(maxValue(width), hexDigits(width)));
    // The box takes the focus: the edit's end of editing that this causes is not a new value.
    m_refusing = true;
    QMessageBox::warning(this, tr("Value too wide"), text, QMessageBox::Ok);
    m_refusing = false;
}

void RegisterBitsWidget::enableButtons(bool enabled)
{
    m_buttonsEnabled = enabled;
    updateButtonsEnabled();
}

void RegisterBitsWidget::updateButtonsEnabled()
{
    const bool extra = editsReadOnlyFields();
    bool allReadOnly = true;
    bool changed = false;

    for (const RegisterSegment& segment : m_register->getSegments()) {
        const RegisterAccessTypeData type = getAccessTypes().value(segment.getAccessType());
        const bool editable = type.writable || extra;
        for (int bit = segment.getHighBit(); bit >= segment.getLowBit(); --bit) {
            QPushButton* button = m_bitButtons.value(bit);
            if (editable) {
                if (button)
                    button->setEnabled(m_buttonsEnabled);
                allReadOnly = false;
            } else {
                if (button)
                    button->setEnabled(false);
                if (bit < 32 && (m_value >> bit) & 1u) {
                    m_value &= ~(1u << bit);
                    changed = true;
                }
            }
            if (button)
                button->setToolTip(type.name);
        }
    }

    m_lineEditsReadOnly = allReadOnly;
    for (QLineEdit* edit : std::as_const(m_lineEdits))
        applyLineEditState(edit);

    if (changed)
        setValue(m_value, false);
}

void RegisterBitsWidget::applyLineEditState(QLineEdit* edit) const
{
    edit->setReadOnly(m_lineEditsReadOnly);
    if (m_lineEditsReadOnly) {
        // Greyed out like a disabled edit, but still selectable for copying.
        QPalette palette = edit->palette();
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Disabled, QPalette::Base));
        palette.setBrush(QPalette::Text, palette.brush(QPalette::Disabled, QPalette::Text));
        edit->setPalette(palette);
    } else {
        edit->setPalette(QPalette());
    }
}

void RegisterBitsWidget::registerWidthChanged()
{
    {
        SignalBlocker blocker(this);
        createRegister();
    }
    if (!m_valueShown) {
        showValueTexts();
        return;
    }
    // The value keeps the bits the register still has, and is announced: what follows the value (the map
    // editor's default) must hold what is shown.
    setValue(m_value & maxValue(m_register->getWidth()), true);
}

void RegisterBitsWidget::registerSegmentsChanged()
{
    createDescriptors();
}
