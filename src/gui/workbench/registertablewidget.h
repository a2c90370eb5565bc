#pragma once

#include "registers/register.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <optional>

class PlotWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class RegisterWatch;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

// The register table: one row per register of the map with its group, name, address ("31.0xCA02"), value,
// reset value, a mark where they differ, its access kind ("COR": a read clears it) and the time it was last
// read; its fields below it with their decoded values and the names of those values. It shows the values of
// the register editor's registers (their "value" property), so what the editor's Load All reads shows here
// too. A value that changed since the previous read is highlighted. A search box filters by name, address or
// field; a row's menu loads, saves or copies it; the table exports the dump document tarvik-cli writes and
// compares the values with such a dump.
class RegisterTableWidget : public QWidget
{
    Q_OBJECT

public:
    enum Column { Group, Name, Address, Value, Reset, Differs, Kind, LastRead, Dump, ColumnCount };
    // Item data of the value cells: true while the value differs from the one read before.
    static constexpr int kChangedRole = Qt::UserRole + 1;

    // When the table's widgets are built: at once, or when first needed (shown, given its registers) and else
    // in the idle time after its window was first shown; until then it is an empty widget, whose parts below
    // (view(), model(), ...) are null.
    enum class Build {
        Now,
        WhenNeeded,
    };
    explicit RegisterTableWidget(QWidget* parent = nullptr, Build build = Build::Now);
    ~RegisterTableWidget() override;

    // Builds the table's widgets, unless that was done.
    void ensureBuilt();
    bool isBuilt() const { return m_built; }
    void setVisible(bool visible) override;

    // The registers shown (the register editor's list) and the map they come from (for the export).
    void setRegisters(const QList<QSharedPointer<Register>>& registers, const QString& mapPath);
    const QList<QSharedPointer<Register>>& registers() const { return m_registers; }

    // Reads every register but those that a read clears (unless "clearing" asks for them too), as the register
    // editor's Load All; false at the first failure (its reason in lastError()).
    bool loadAll();
    QCheckBox* clearingChoice() const { return m_clearing; }
    // The dump document of the values shown; registers without a value are left out (named in "skipped").
    QJsonObject dumpDocument() const;
    // Writes dumpDocument() to the file, whole or not at all; false with the reason in lastError().
    bool exportTo(const QString& path);
    // Puts the dump file's values into the Dump column and marks the registers whose writable fields differ from
    // the values shown (the Compare button reads the dongle first, as Load All);
    // false (nothing changed) with the reason in lastError() when the file cannot be read.
    bool compareWith(const QString& path);
    // The registers whose writable fields differ from the dump compared with last.
    QStringList differingFromDump() const { return m_dumpDiffers; }
    const QString& lastError() const { return m_error; }

    // Watches the selected registers and fields (a field's register with it) and the counter chosen, at the
    // interval set; their values update the table as they come, and the item chosen for the plot is drawn.
    // False with the reason in lastError() when nothing is chosen or the watch cannot start.
    bool startWatch();
    void stopWatch();
    RegisterWatch* watch() const { return m_watch; }
    PlotWidget* plot() const { return m_plot; }
    QComboBox* counterChoice() const { return m_counter; }
    QComboBox* plotChoice() const { return m_plotChoice; }
    QSpinBox* interval() const { return m_interval; }
    QLabel* watchState() const { return m_watchState; }

    QTreeView* view() const { return m_view; }
    QStandardItemModel* model() const { return m_model; }
    QSortFilterProxyModel* proxy() const { return m_proxy; }
    QLineEdit* searchBox() const { return m_search; }
    // The menu of a register row (actions "Load", "Save", "Copy"), for the row of `reg`.
    QMenu* contextMenuFor(const QSharedPointer<Register>& reg);
    // Gives a field of the register's value (held, not yet written: Save writes it) the value chosen; false when
    // the register has no value yet or the value does not fit the field. A field with named values is edited in
    // the table by choosing one of its names.
    bool setFieldValue(const QSharedPointer<Register>& reg, const QString& field, quint32 value);

    // The row's text as "Copy" puts it on the clipboard: name, address, value, then a line per named field.
    QString rowText(const QSharedPointer<Register>& reg) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refresh(int row);
    void markRead(int row);
    int rowOf(const Register* reg) const;
    void showContextMenu(const QPoint& position);
    void exportClicked();
    void compareClicked();
    void loadAllClicked();
    void watchChanged(int item, quint32 value);
    void watchRound();

    QList<QSharedPointer<Register>> m_registers;
    QString m_mapPath;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QTreeView* m_view = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_loadAll = nullptr;
    QCheckBox* m_clearing = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_watchButton = nullptr;
    QSpinBox* m_interval = nullptr;
    QComboBox* m_counter = nullptr;
    QComboBox* m_plotChoice = nullptr;
    QLabel* m_watchState = nullptr;
    PlotWidget* m_plot = nullptr;
    RegisterWatch* m_watch = nullptr;
    QHash<const Register*, std::optional<quint32>> m_shown;  // the value each row shows
    QHash<const Register*, QDateTime> m_readAt;
    QStringList m_dumpDiffers;
    QString m_error;
    bool m_built = false;
};
