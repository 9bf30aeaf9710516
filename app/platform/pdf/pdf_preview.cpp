/*
 * Keeps a PDF made by a callback in step with the paper and orientation controls. The combo box,
 * the orientation button and setBuilder() all lead to rebuild(), which asks the callback for
 * bytes, loads them and switches the stack between the pages and the error label. The bytes stay
 * in m_bytes, where print() and share() take them for a dialog that runs on as a coroutine. Such a
 * coroutine may outlive the widget, so it holds its own copies and a guarded pointer.
 */
#include "platform/pdf/pdf_preview.h"

#include "platform/pdf/print_service.h"
#include "platform/pdf/share_service.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace docui {

bool PdfPreview::letterByDefault() {
    const auto t = QLocale::system().territory();
    return t == QLocale::UnitedStates || t == QLocale::Canada || t == QLocale::Mexico;
}

PdfPreview::PdfPreview(QWidget *parent) : QWidget(parent) {
    m_doc = new QPdfDocument(this);
    m_view = new QPdfView(this);
    m_view->setDocument(m_doc);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitInView);
    m_error = new QLabel(this);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_error);

    m_print = new QToolButton(this);
    m_print->setIcon(QIcon::fromTheme(QStringLiteral("document-print")));
    m_print->setText(tr("Imprimer"));
    m_print->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_share = new QToolButton(this);
    m_share->setIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
    m_share->setText(tr("Partager"));
    m_share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_paper = new QComboBox(this);
    m_paper->addItem(QStringLiteral("A4"));
    m_paper->addItem(QStringLiteral("Letter"));
    m_paper->setCurrentIndex(letterByDefault() ? 1 : 0);
    m_orientation = new QToolButton(this);
    m_orientation->setCheckable(true);
    m_orientation->setText(tr("Portrait"));
    m_orientation->setToolTip(tr("Orientation"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_print);
    bar->addWidget(m_share);
    bar->addStretch(1);
    bar->addWidget(m_paper);
    bar->addWidget(m_orientation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack, 1);
    layout->addLayout(bar);

    connect(m_print, &QToolButton::clicked, this, &PdfPreview::print);
    connect(m_share, &QToolButton::clicked, this, &PdfPreview::share);
    // Connected only after the default paper is set, so choosing it in the constructor starts no
    // build.
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(m_orientation, &QToolButton::toggled, this, [this](bool landscape) {
        m_orientation->setText(landscape ? tr("Paysage") : tr("Portrait"));
        rebuild();
    });
}

// The document is a child, deleted by the base class after the member m_buffer is already gone.
// Closing it here, with the view detached first, keeps it from reading a dead buffer.
PdfPreview::~PdfPreview() {
    m_view->setDocument(nullptr);
    m_doc->close();
}

void PdfPreview::setBuilder(Builder builder) {
    m_builder = std::move(builder);
    rebuild();
}

bool PdfPreview::isLetter() const {
    return m_paper->currentIndex() == 1;
}
bool PdfPreview::isLandscape() const {
    return m_orientation->isChecked();
}
// An unchanged index emits no signal, so asking for the paper already chosen does not build again.
void PdfPreview::setLetter(bool letter) {
    m_paper->setCurrentIndex(letter ? 1 : 0);
}
void PdfPreview::setLandscape(bool landscape) {
    m_orientation->setChecked(landscape);
}

pdf::PageFormat PdfPreview::pageFormat() const {
    const pdf::PageFormat f = isLetter() ? pdf::PageFormat::letter() : pdf::PageFormat::a4();
    return isLandscape() ? f.landscape() : f.portrait();
}

bool PdfPreview::showsError() const {
    return m_stack->currentWidget() == m_error;
}
QString PdfPreview::errorText() const {
    return m_error->text();
}

void PdfPreview::rebuild() {
    if (!m_builder) return;
    PreviewResult r = m_builder(pageFormat());
    // The document reads from m_buffer, so it closes first; the buffer must be closed too, because
    // QBuffer ignores setData() while open.
    m_doc->close();
    m_buffer.close();
    if (r.bytes) {
        m_bytes = *r.bytes;
        m_buffer.setData(m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_doc->load(&m_buffer);
    } else {
        m_bytes.clear();
    }
    // Bytes that do not load count as a failure too: the error label shows and both buttons go
    // off, though m_bytes still holds them.
    const bool ok = r.bytes && m_doc->status() == QPdfDocument::Status::Ready;
    if (!ok)
        m_error->setText(r.error.isEmpty() ? tr("Le document n'a pas pu être créé.") : r.error);
    m_stack->setCurrentWidget(ok ? static_cast<QWidget *>(m_view) : m_error);
    m_print->setEnabled(ok);
    m_share->setEnabled(ok);
    emit rebuilt();
}

void PdfPreview::print() {
    if (m_bytes.isEmpty()) return;
    QPointer<PdfPreview> self(this);
    // The lambda captures nothing: its object dies when print() returns, while parameters are
    // copied into the coroutine and live as long as it does.
    auto task = [](QPointer<PdfPreview> self, QByteArray bytes, QString job) -> QCoro::Task<void> {
        const bool ok = co_await printPdf(bytes, job, self);
        if (self) emit self->printed(ok);
    };
    task(self, m_bytes, m_jobName);
}

void PdfPreview::share() {
    if (m_bytes.isEmpty()) return;
    QPointer<PdfPreview> self(this);
    auto task = [](QPointer<PdfPreview> self, QByteArray bytes, QString name) -> QCoro::Task<void> {
        // Cancelling and a failed write look the same here, and neither emits a signal; print()
        // reports false instead.
        const auto path = co_await sharePdf(bytes, name, self);
        if (self && path) emit self->shared(*path);
    };
    task(self, m_bytes, m_shareName);
}

} // namespace docui
