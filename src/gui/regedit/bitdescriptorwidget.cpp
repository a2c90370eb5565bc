#include "regedit/bitdescriptorwidget.h"

#include <limits>

#include "regedit/bitdescriptorwindow.h"
#include "ui_bitdescriptorwidget.h"

BitDescriptorWidget::BitDescriptorWidget(bool editable, RegisterSegment& segment, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::BitDescriptorWidget>())
    , m_segment(segment)
{
    ui->setupUi(this);
    ui->pushButton->setEnabled(editable);
    ui->pushButton->setVisible(editable);
    // A description can be long: keep it up until the pointer leaves the label.
    ui->label->setToolTipDuration(std::numeric_limits<int>::max());
    update();
}

BitDescriptorWidget::~BitDescriptorWidget() = default;

void BitDescriptorWidget::setWidth(int width)
{
    setMinimumWidth(width);
    setMaximumWidth(width);
}

void BitDescriptorWidget::update()
{
    ui->label->setText(m_segment.getName());
    ui->label->setToolTip(m_segment.getDescription());
}

void BitDescriptorWidget::on_pushButton_clicked()
{
    auto* window = new BitDescriptorWindow(m_segment, this);
    connect(
        window, &BitDescriptorWindow::onDataChanged, this,
        [this] {
            update();
            emit onDataChanged();
        },
        Qt::DirectConnection);
    window->show();
}
