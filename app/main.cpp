/*
 * Starts the desktop application, or answers a version or help request and exits without creating
 * a window. The start-up order matters: process-wide set-up comes first, then the QApplication,
 * then translations, theme, key handling and the company certificate, and only then the providers
 * and the main window. From there the Qt event loop runs, and its result is the exit code.
 */
#include "platform/allocator.h"
#include "platform/settings.h"
#include "platform/widgets/buttons.h"
#include "providers/provider_container.h"
#include "screens/my_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Nothing ties this text to the code that reads the settings, so a change to a variable, key or
// path there has to be repeated here by hand.
const char kHelp[] =
    "Utilisation : ovra [--version] [--help] [options de Qt]\n"
    "Ovra, le guichet des colis et des voyageurs.\n"
    "\n"
    "Réglages : variable d'environnement, sinon fichier de l'utilisateur, sinon fichier\n"
    "du poste. Sans adresse de serveur, le premier démarrage la demande.\n"
    "  variable             clé du fichier\n"
    "  OVRA_BASE_URL        server_url      adresse du serveur (http:// seulement en local)\n"
    "  OVRA_SUPPORT_PHONE   support_phone   téléphone de l'assistance\n"
    "  OVRA_PROBE_HOST      probe_host      hôte interrogé pour tester la connexion\n"
    "  OVRA_CA_FILE         ca_file         certificat d'autorité du serveur\n"
    "  OVRA_RECEIPT_FORMAT  receipt_format  papier des reçus : a5, 80 ou 58\n"
    "  OVRA_SCAN_GAP_MS                     écart le plus long entre deux touches d'un lecteur\n"
    "                                       (10 à 500)\n"
    "  OVRA_CONFIG_DIR                      dossier de la session, des préférences et du\n"
    "                                       fichier de l'utilisateur\n"
    "  OVRA_SYSTEM_CONFIG                   chemin du fichier du poste\n"
    "\n"
    "Fichiers (format INI : « clé = valeur », commentaires en # ou ;) :\n"
    "  du poste                /etc/ovra/ovra.conf (ou OVRA_SYSTEM_CONFIG)\n"
    "  de l'utilisateur        ovra.conf dans OVRA_CONFIG_DIR, sinon ~/.config/ovra/ovra.conf\n";

} // namespace

int main(int argc, char *argv[]) {
    // Answered before any window system is needed: these work on a bare terminal.
    for (int i = 1; i < argc; ++i) {
        // The first recognised argument wins, so "-v --help" prints the version. Other arguments
        // are left for QApplication, which takes out the options it knows.
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("ovra %s\n", OVRA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // Stays ahead of QApplication, whose constructor already allocates memory.
    platform::tuneAllocator();
    QApplication app(argc, argv);
    // Qt builds the default QSettings and QStandardPaths locations from these two names, so they
    // are set before the providers and the window exist.
    QApplication::setApplicationName(QStringLiteral("ovra"));
    QApplication::setOrganizationName(QStringLiteral("ovra"));
    // The menu entry's name: desktops match the window to it (and its icon) by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("ci.ovra.Ovra"));
    // Dates and amounts are formatted with Qt's built-in French locale data.
    MyApp::installTranslations();
    MyApp::applyTheme();
    buttons::installEnterPressesButtons();
    settings::installCompanyCa();
    // Declared before the window, so it is destroyed after it: locals go in reverse order, and the
    // application object goes last.
    ProviderContainer container;
    MyApp window;
    // A direct quit() before exec() would have no effect. Queued, a cancellation signalled while
    // show() runs waits for the event loop and ends it then.
    QObject::connect(&window, &MyApp::startCancelled, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}
