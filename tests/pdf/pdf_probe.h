#pragma once
// Reads PDF bytes back with poppler-utils: text, words with their boxes, fonts, pages.

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

struct PdfWord {
    int page = 0; // from 1
    QString text;
    QRectF box; // points, y from the page's top
};

struct PdfFont {
    QString name;
    QString type;
    bool embedded = false;
};

class PdfProbe {
public:
    explicit PdfProbe(const QByteArray &pdf);
    ~PdfProbe();

    bool valid() const { return m_valid; }
    int pageCount() const { return m_pageCount; }
    QSizeF pageSize() const { return m_pageSize; } // of the first page
    // All text in reading order (pdftotext -raw), lines joined with "\n".
    QString text() const;
    QString pageText(int page) const;
    QList<PdfWord> words() const { return m_words; }
    QList<PdfWord> wordsOn(int page) const;
    // First word equal to `w` (on `page`, or any page when 0); box empty when absent.
    PdfWord find(const QString &w, int page = 0, int skip = 0) const;
    int count(const QString &w) const;
    QList<PdfFont> fonts() const { return m_fonts; }
    QStringList fontNames() const;
    int imageCount() const;
    // What poppler complains of while reading the whole document (empty when nothing).
    QString readerWarnings() const;

private:
    QString run(const QString &program, const QStringList &args) const;
    QString m_path;
    bool m_valid = false;
    int m_pageCount = 0;
    QSizeF m_pageSize;
    QList<PdfWord> m_words;
    QList<PdfFont> m_fonts;
};

// "a b c" found in this order in `haystack`.
bool inOrder(const QString &haystack, const QStringList &needles);
