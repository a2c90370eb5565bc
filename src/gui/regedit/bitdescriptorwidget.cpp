#include "regedit/bitdescriptorwidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <limits>

#include "regedit/bitdescriptorwindow.h"
#include "ui_bitdescriptorwidget.h"

BitDescriptorWidget::BitDescriptorWidget(bool editable, RegisterSegment& segment, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::BitDescriptorWidget>())
    , m_segment(&segment)
{
    ui->setupUi(this);
    ui->pushButton->setEnabled(editable);
    ui->pushButton->setVisible(editable);
    // A description can be long: keep it up until the pointer leaves the label.
    ui->label->setToolTipDuration(std::numeric_limits<int>::max());
    ui->label->installEventFilter(this);
    update();
}

BitDescriptorWidget::~BitDescriptorWidget() = default;

void BitDescriptorWidget::setWidth(int width)
{
    setMinimumWidth(width);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void BitDescriptorWidget::setSegment(RegisterSegment& segment)
{
    qDeleteAll(findChildren<BitDescriptorWindow*>(Qt::FindDirectChildrenOnly));
    m_segment = &segment;
    update();
}

void BitDescriptorWidget::update()
{
    const QString name = m_segment->getName();
    const QString description = m_segment->getDescription();
    // A field of one or two bits leaves little room: a word of the name that does not fit is cut
    // with an ellipsis, and the tool tip then starts with the whole name.
    const int room = ui->label->contentsRect().width();
    const QFontMetrics metrics(ui->label->font());
    bool fits = true;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        fits = fits && metrics.horizontalAdvance(word) <= room;
    if (fits || room <= 0) {
        ui->label->setText(name);
        ui->label->setToolTip(description);
        return;
    }
    ui->label->setText(metrics.elidedText(name, Qt::ElideRight, room));
    ui->label->setToolTip(description.isEmpty() ? name : name + QStringLiteral("\n\n") + description);
}

bool BitDescriptorWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->label && event->type() == QEvent::Resize)
        update();
    return QWidget::eventFilter(watched, event);
}

void BitDescriptorWidget::on_pushButton_clicked()
{
    auto* window = new BitDescriptorWindow(*m_segment, this);
    connect(
        window, &BitDescriptorWindow::onDataChanged, this,
        [this] {
            update();
            emit onDataChanged();
        },
        Qt::DirectConnection);
    window->show();
}
