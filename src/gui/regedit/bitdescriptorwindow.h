#pragma once

#include <QList>
#include <memory>

#include "registers/fieldvalues.h"
#include "registers/registersegment.h"
#include "widgets/resizeablewindow.h"

namespace Ui {
class BitDescriptorWindow;
}

// Configuration of one bit field: name, access mode, kind (read-only, read-write, self-clearing,
// clear-on-read / latched), named values, description and the pin settings for the home screen. Changes the field in
// place on "Save" and deletes itself when closed.
class BitDescriptorWindow : public ResizeableWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BitDescriptorWindow)

public:
    BitDescriptorWindow(RegisterSegment& segment, QWidget* parent);
    ~BitDescriptorWindow() override;

    // Whether "Save" would change the field.
    bool hasChanges() const;
    // The field's name as it is stored (not as typed).
    QString fieldName() const { return m_segment.getName(); }
    // What "Save" does: stores the form in the field, announces it and closes; false (the window stays open,
    // saying why) when the named values cannot be taken.
    bool saveChanges();

    // The open windows among `windows` that hold unsaved changes.
    static QList<BitDescriptorWindow*> changedOf(const QList<BitDescriptorWindow*>& windows);
    // Asks whether the unsaved changes of `changed` (fields of the register named `owner`) are saved (Save),
    // dropped (Discard) or kept open (Cancel), and does it; false for Cancel. Nothing to ask: true.
    static bool settle(const QList<BitDescriptorWindow*>& changed, const QString& owner, QWidget* parent);

signals:
    void onDataChanged();

private slots:
    void on_btn_save_clicked();
    void on_btn_cancel_clicked();

private:
    // The field as "Save" would leave it.
    // Named values that cannot be taken leave the field's own.
    RegisterSegment edited() const;
    fieldvalues::NamedValuesInput namedValuesInput() const;
    // "Named values: ..." when they cannot be taken, else empty.
    QString valuesError() const;
    void showValuesError();

    std::unique_ptr<Ui::BitDescriptorWindow> ui;
    RegisterSegment& m_segment;
};
