/*
 * Fills the generated form with the program's name, version, build time, author and libraries,
 * then freezes its size. All of this happens once in the constructor; afterwards the dialog only
 * waits to be closed.
 */
#include "app/aboutwindow.h"

#include <QPixmap>

#include "app/startup.h"
#include "app/theme.h"
#include "ui_aboutwindow.h"
#include "version.h"

namespace {

constexpr const char* kLogo = ":/corvane_big.png";
constexpr int kLogoHeight = 24;

QString authorText(const QString& name, const QString& mail)
{
    // Escaped because the result is HTML: an ampersand or angle bracket in a name would otherwise
    // be read as markup.
    return QStringLiteral("%1 (<a href=\"mailto:%2\">%2</a>)").arg(name.toHtmlEscaped(), mail.toHtmlEscaped());
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AboutWindow>())
{
    ui->setupUi(this);

    ui->nameLabel->setText(tr("Tarvik"));
    ui->nameLabel->setStyleSheet(
        QStringLiteral("QLabel#nameLabel { background: %1; color: white; font-weight: 600; font-size: 20pt; "
                       "padding: 12px 16px; border-radius: 4px; }")
            .arg(QLatin1String(theme::kNavy)));
    ui->versionLabel->setText(QStringLiteral(TARVIK_VERSION_STRING));
    ui->buildLabel->setText(getBuildTime());
    ui->descriptionLabel->setText(tr("Solution for controlling PHY using USB to 10BASE-T1S convertor"));

    ui->authorLabel->setText(authorText(QStringLiteral("Tarvik developers"), QStringLiteral("tarvik@example.org")));
    // One author only: the second author line stays empty and out of sight.
    ui->secondAuthorLabel->clear();
    ui->secondAuthorLabel->hide();

    const QPixmap logo{QString::fromLatin1(kLogo)};
    // The width follows the height: a 96 x 48 image becomes 48 x 24.
    if (!logo.isNull())
        ui->footerLogoLabel->setPixmap(logo.scaledToHeight(kLogoHeight, Qt::SmoothTransformation));

    ui->librariesView->setPlainText(QStringLiteral("Qt %1 (Widgets, Network)").arg(QLatin1String(qVersion())));

    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Has to come after the texts and the logo are set, because the frozen size is computed from
    // them.
    adjustSize();
    setFixedSize(size());
}

AboutWindow::~AboutWindow() = default;

QString AboutWindow::getBuildTime()
{
    return startup::buildTimeText();
}
