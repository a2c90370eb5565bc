/*
 * Builds the settings dialog in code, one group box per section, with each editor filled from the
 * Configuration singleton. A change travels from the editor's signal through a lambda to a
 * Configuration setter, which applies and saves it. Spin boxes report each new value, while the
 * path fields report only when editing ends. The editors are connected after their first value is
 * set, so opening the dialog writes nothing. Each editor carries its configuration key as object
 * name.
 */
#include "app/settingswindow.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "settings/config.h"
#include "widgets/decimaldoublespinbox.h"

namespace {

// Fits in an int, which QSpinBox uses, although the settings themselves are unsigned.
constexpr int kMaxSpinValue = 1000000000;

QString sectionTitle(const QString& name)
{
    if (name == QLatin1String(Configuration::GROUP_FILES))
        return SettingsWindow::tr("Files");
    if (name == QLatin1String(Configuration::GROUP_UI))
        return SettingsWindow::tr("User interface");
    if (name == QLatin1String(Configuration::GROUP_NETWORK))
        return SettingsWindow::tr("Network");
    // A group without a title of its own is shown under its name in the configuration file.
    return name;
}

// One labelled integer row; every change of the spin box, also each arrow step and each typed
// digit, is handed to the setter.
QSpinBox* addSettingRow(QFormLayout* form, QWidget* parent, const QString& label, const QString& toolTip,
                        unsigned value, const std::function<void(unsigned)>& setter)
{
    auto* spinBox = new QSpinBox(parent);
    spinBox->setRange(0, kMaxSpinValue);
    // Limited before the cast: a stored 4294967295 shows as 1000000000, where a plain cast would
    // give -1. The stored value stays as it is until the user changes the box.
    spinBox->setValue(static_cast<int>(std::min<unsigned>(value, kMaxSpinValue)));
    spinBox->setToolTip(toolTip);
    QObject::connect(spinBox, &QSpinBox::valueChanged, parent,
                     [setter](int newValue) { setter(static_cast<unsigned>(std::max(newValue, 0))); });

    auto* caption = new QLabel(label, parent);
    caption->setToolTip(toolTip);
    form->addRow(caption, spinBox);
    return spinBox;
}

// Appends a titled box to the layout and points form at the new box's own form layout, so rows
// added afterwards land in this section. The box is owned by parent, the form by the box.
QGroupBox* addSection(QVBoxLayout* layout, QWidget* parent, const char* group, QFormLayout*& form)
{
    auto* box = new QGroupBox(sectionTitle(QLatin1String(group)), parent);
    box->setObjectName(QLatin1String(group));
    // The fixed vertical policy keeps the box at its natural height; the stretch at the end of the
    // window takes the spare space.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form = new QFormLayout(box);
    layout->addWidget(box);
    return box;
}

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent)
    : QDialog(parent)
{
    Configuration& configuration = Configuration::get();

    setWindowTitle(tr("Settings"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);

    // Files
    QFormLayout* form = nullptr;
    QGroupBox* files = addSection(layout, this, Configuration::GROUP_FILES, form);
    {
        const QString toolTip = tr("File the macros are loaded from and saved to.\n"
                                   "Applied the next time the macros are loaded or saved.");
        auto* edit = new QLineEdit(configuration.macro_file(), files);
        edit->setObjectName(QLatin1String(Configuration::KEY_MACRO_FILE));
        edit->setToolTip(toolTip);
        // editingFinished comes on Enter or when the field loses focus, so a half-typed path is
        // not written to the file at each key.
        connect(edit, &QLineEdit::editingFinished, this, [edit] { Configuration::get().set_macro_file(edit->text()); });
        auto* caption = new QLabel(tr("Macro file"), files);
        caption->setToolTip(toolTip);
        form->addRow(caption, edit);
    }
    {
        const QString toolTip = tr("Register map the register editors load; empty: the map built into the program.\n"
                                   "Applied to register editors opened afterwards and at the next start.");
        auto* edit = new QLineEdit(configuration.register_map(), files);
        edit->setObjectName(QLatin1String(Configuration::KEY_REGISTER_MAP));
        edit->setToolTip(toolTip);
        // Shown only while the field is empty, which is when the built-in map is used.
        edit->setPlaceholderText(QLatin1String(Configuration::kBuiltInRegisterMap));
        connect(edit, &QLineEdit::editingFinished, this,
                [edit] { Configuration::get().set_register_map(edit->text()); });

        auto* browse = new QToolButton(files);
        browse->setObjectName(QStringLiteral("register_map_browse"));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(tr("Choose the register map file"));
        connect(browse, &QToolButton::clicked, this, [this, edit] {
            // A leading colon marks a Qt resource path such as :/register_map.dev, which is no
            // folder on disk to start from; the file dialog then gets an empty start path.
            const QString start = edit->text().startsWith(QLatin1Char(':')) ? QString() : edit->text();
            const QString chosen = QFileDialog::getOpenFileName(this, tr("Register map"), start,
                                                                tr("Register maps (*.dev *.xml);;All files (*)"));
            // The dialog returns an empty text when it is cancelled; the setting then stays as it
            // was.
            if (chosen.isEmpty())
                return;
            edit->setText(chosen);
            // setText does not emit editingFinished, so the chosen path has to be stored here.
            Configuration::get().set_register_map(edit->text());
        });

        // The form takes a whole layout as the field of a row; without margins the line edit lines
        // up with the one above.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(edit);
        row->addWidget(browse);
        auto* caption = new QLabel(tr("Register map"), files);
        caption->setToolTip(toolTip);
        form->addRow(caption, row);
    }

    // User interface
    QGroupBox* ui = addSection(layout, this, Configuration::GROUP_UI, form);
    addSettingRow(form, ui, tr("Register bit button size [px]"),
                  tr("Size of the bit buttons in the register editors.\n"
                     "Applied to register views opened afterwards."),
                  configuration.bit_button_size(),
                  [](unsigned value) { Configuration::get().set_bit_button_size(value); })
        ->setObjectName(QLatin1String(Configuration::KEY_BIT_BUTTON_SIZE));
    {
        const QString toolTip = tr("Multiplier of the size of the text in the application (0.5 - 3).\n"
                                   "Applied immediately.");
        auto* spinBox = new DecimalDoubleSpinBox(ui);
        spinBox->setObjectName(QLatin1String(Configuration::KEY_FONT_SCALE));
        // The range is set before the value, so a stored 5.0 is shown as 3.0. As the signal is not
        // connected yet, the 5.0 stays in the configuration until the user changes the box.
        spinBox->setRange(Configuration::kMinFontFactor, Configuration::kMaxFontFactor);
        spinBox->setSingleStep(0.1);
        spinBox->setValue(configuration.font_scale());
        spinBox->setToolTip(toolTip);
        // Each step goes through Configuration's apply(), so the application font can follow while
        // the dialog is open.
        connect(spinBox, &QDoubleSpinBox::valueChanged, this,
                [](double value) { Configuration::get().set_font_scale(value); });
        auto* caption = new QLabel(tr("Font size multiplier"), ui);
        caption->setToolTip(toolTip);
        form->addRow(caption, spinBox);
    }

    // Network
    QGroupBox* network = addSection(layout, this, Configuration::GROUP_NETWORK, form);
    addSettingRow(form, network, tr("Command timeout [ms]"),
                  tr("Time a network configuration command (netsh, ip, nmcli) may run before it is killed.\n"
                     "Process starts can take seconds on PCs with security software."),
                  configuration.command_timeout_ms(),
                  [](unsigned value) { Configuration::get().set_command_timeout_ms(value); })
        ->setObjectName(QLatin1String(Configuration::KEY_COMMAND_TIMEOUT));

    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected. Nothing is lost by that, as
    // the values were stored when they changed.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
