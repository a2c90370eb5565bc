#include "app/fontscaling.h"

#include "regedit/registerbitswidget.h"
#include "settings/config.h"

#include <QApplication>
#include <QFont>

namespace {

void applyFontScale(const Configuration& configuration)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    // The bit button size applies at once, like the font.
    RegisterBitsWidget::applyBitButtonSize();
    if (configuration.baseFontPointSize() <= 0)
        return;
    QFont font = QApplication::font();
    const double pointSize =
        configuration.baseFontPointSize() * Configuration::clampedFontFactor(configuration.font_scale());
    if (font.pointSizeF() == pointSize)
        return;
    font.setPointSizeF(pointSize);
    QApplication::setFont(font);
    // With an application style sheet, the widgets already polished keep the font the style sheet gave
    // them; setting the sheet again polishes them anew with the new size.
    if (!application->styleSheet().isEmpty())
        application->setStyleSheet(application->styleSheet());
}

}  // namespace

void enableFontScaling(Configuration& configuration, double basePointSize)
{
    Configuration::setUiApplier(&applyFontScale);
    configuration.setBaseFontPointSize(basePointSize);
}
