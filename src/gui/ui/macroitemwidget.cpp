#include "ui/macroitemwidget.h"

#include "ui_macroitemwidget.h"

#include <QPushButton>

MacroItemWidget::MacroItemWidget(const QString& name, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MacroItemWidget>())
{
    ui->setupUi(this);
    ui->lbl_name->setText(name);
    // The button shows an icon only; assistive technology reads this instead.
    ui->pb_run->setAccessibleName(tr("Run"));
    ui->pb_run->setAccessibleDescription(name);
    connect(ui->pb_run, &QPushButton::clicked, this, &MacroItemWidget::clicked);
}

MacroItemWidget::~MacroItemWidget() = default;
