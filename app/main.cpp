#include "platform/allocator.h"
#include "platform/settings.h"
#include "platform/widgets/buttons.h"
#include "providers/provider_container.h"
#include "screens/my_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    platform::tuneAllocator();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ovra"));
    QApplication::setOrganizationName(QStringLiteral("ovra"));
    // Dates and amounts are formatted with Qt's built-in French locale data.
    MyApp::installTranslations();
    MyApp::applyTheme();
    buttons::installEnterPressesButtons();
    settings::installCompanyCa();
    ProviderContainer container;
    MyApp window;
    window.show();
    return app.exec();
}
