#pragma once
// An embeddable print preview: shows the PDF its owner builds, with a bar of print,
// share, paper ("A4", "Letter") and orientation. Every change of paper or orientation,
// and every rebuild(), asks the owner for new bytes; when the owner cannot build the
// document the error view takes the place of the pages.

#include "platform/pdf/pdf_document.h"

#include <QBuffer>
#include <QByteArray>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedWidget;
class QToolButton;

namespace docui {

struct PreviewResult {
    std::optional<QByteArray> bytes;
    QString error; // shown when there are no bytes
};

class PdfPreview : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<PreviewResult(const pdf::PageFormat &)>;

    explicit PdfPreview(QWidget *parent = nullptr);
    ~PdfPreview() override;

    // The owner's document builder; the preview builds at once.
    void setBuilder(Builder builder);
    void setJobName(const QString &name) { m_jobName = name; }
    void setShareFileName(const QString &name) { m_shareName = name; }

    // The format asked of the builder: A4 with 2 cm margins or Letter with 1 in margins,
    // in the chosen orientation.
    pdf::PageFormat pageFormat() const;
    bool isLetter() const;
    bool isLandscape() const;
    void setLetter(bool letter);
    void setLandscape(bool landscape);

    void rebuild();

    const QByteArray &bytes() const { return m_bytes; }
    bool showsError() const;
    QString errorText() const;
    QPdfDocument *document() const { return m_doc; }

    QToolButton *printButton() const { return m_print; }
    QToolButton *shareButton() const { return m_share; }
    QComboBox *paperBox() const { return m_paper; }
    QToolButton *orientationButton() const { return m_orientation; }

    // Letter first in the United States, Canada and Mexico.
    static bool letterByDefault();

signals:
    void rebuilt();
    void printed(bool ok);
    void shared(const QString &path);

private:
    void print();
    void share();

    Builder m_builder;
    QString m_jobName = QStringLiteral("document");
    QString m_shareName = QStringLiteral("document.pdf");
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument *m_doc;
    QPdfView *m_view;
    QLabel *m_error;
    QStackedWidget *m_stack;
    QToolButton *m_print, *m_share, *m_orientation;
    QComboBox *m_paper;
};

} // namespace docui
