#pragma once

#include <QWidget>
#include <memory>

#include "registers/registersegment.h"

namespace Ui {
class BitDescriptorWidget;
}

// The caption under one bit field of the bit editor: the field's name, its description as tool tip
// and, in the map editor, a settings button that opens the field's configuration window.
//
// Holds a reference into the register's field list; the bit editor rebuilds its descriptors (and so
// closes their configuration windows, which are children of the descriptor) whenever that list
// changes, or points them to the fields of another register with the same bit ranges (setSegment).
class BitDescriptorWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BitDescriptorWidget)

public:
    BitDescriptorWidget(bool editable, RegisterSegment& segment, QWidget* parent);
    ~BitDescriptorWidget() override;

    // The least width; the descriptor takes the width of the bits it lies under, whatever its name needs.
    void setWidth(int width);
    // Label text and tool tip from the field.
    void update();
    RegisterSegment& segment() const { return *m_segment; }
    // Shows another field: closes the configuration windows of the one shown so far, which refer to it.
    void setSegment(RegisterSegment& segment);

protected:
    // Fits the name to the label's width whenever that changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void onDataChanged();

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::BitDescriptorWidget> ui;
    RegisterSegment* m_segment;
};
