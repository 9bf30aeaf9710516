#pragma once

#include <QString>
#include <QUrl>

// Opening an address with the system's default handler, and a file with its
// default application.
class Opener {
public:
    virtual ~Opener() = default;
    virtual bool canOpenUrl(const QUrl &url) = 0;
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openFile(const QString &path) = 0;
};

class DesktopOpener : public Opener {
public:
    bool canOpenUrl(const QUrl &url) override;
    bool openUrl(const QUrl &url) override;
    bool openFile(const QString &path) override;
};
