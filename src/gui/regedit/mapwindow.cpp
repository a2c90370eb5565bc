#include "regedit/mapwindow.h"

#include "ui_mapwindow.h"

MapWindow::MapWindow(const QList<QSharedPointer<Register>>& registers, QWidget* parent)
    : ResizeableWindow(typeid(MapWindow), parent)
    , m_ui(std::make_unique<Ui::MapWindow>())
{
    // The designed size applies on every opening: the saved size is not restored again here.
    m_ui->setupUi(this);
    m_ui->list_register->addRegisters(registers);
    connect(m_ui->list_register, &RegisterListWidget::onSelectedDoubleClick, this, &MapWindow::on_btn_select_clicked);
}

MapWindow::~MapWindow() = default;

QSharedPointer<Register> MapWindow::getSelected() const
{
    return m_ui->list_register->getSelected();
}

void MapWindow::on_btn_select_clicked()
{
    emit itemSelected();
    close();
}

void MapWindow::on_btn_cancel_clicked()
{
    close();
}
