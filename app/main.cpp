#include "platform/allocator.h"
#include "platform/settings.h"
#include "platform/widgets/buttons.h"
#include "providers/provider_container.h"
#include "screens/my_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] =
    "Utilisation : ovra [--version] [--help] [options de Qt]\n"
    "Ovra, le guichet des colis et des voyageurs.\n"
    "\n"
    "Réglages (variables d'environnement) :\n"
    "  OVRA_BASE_URL        adresse du serveur (http:// seulement en local)\n"
    "  OVRA_SUPPORT_PHONE   téléphone de l'assistance\n"
    "  OVRA_PROBE_HOST      hôte interrogé pour tester la connexion\n"
    "  OVRA_CA_FILE         certificat d'autorité du serveur\n"
    "  OVRA_CONFIG_DIR      dossier de la session et des préférences\n"
    "  OVRA_SCAN_GAP_MS     écart le plus long entre deux touches d'un lecteur (10 à 500)\n"
    "  OVRA_RECEIPT_FORMAT  papier des reçus : a5, 80 ou 58\n";

} // namespace

int main(int argc, char *argv[]) {
    // Answered before any window system is needed: these work on a bare terminal.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("ovra %s\n", OVRA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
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
